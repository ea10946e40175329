// The updater's engine: its settings, the check against the release server, the download, the package
// verification and the texts of the installer hand-over. Side effects (HTTP) come in
// through `UpdateContext`, so every rule here runs without a network.
//
// Threads: any; the HTTP calls block the calling thread.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/http.h"

namespace wendro::updater {

inline constexpr std::string_view kUpdaterUserAgent = "shell-updater/2.10.1";

// The plugin entry "updater" as the updater reads it; keys it does not know are skipped.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;               // Base64 of a whole minisign public-key file
  bool insecure_transport = false;  // "dangerousInsecureTransportProtocol": http endpoints allowed
};

Result<UpdaterConfig> read_updater_config(const nlohmann::json& entry);

// What the running program is, as the endpoint placeholders and the platform keys name it.
struct UpdateTarget {
  std::string target;
  std::string arch;
  std::string bundle_type;
};

UpdateTarget windows_update_target();
UpdateTarget linux_update_target();

// "{{current_version}}" (percent-encoded), "{{target}}", "{{arch}}" and "{{bundle_type}}", also in their
// percent-encoded forms, replaced in an endpoint's text.
std::string template_endpoint(std::string_view endpoint, std::string_view current_version,
                              const UpdateTarget& target);

// target-arch-bundle first, then target-arch.
std::vector<std::string> fallback_platform_keys(const UpdateTarget& target);

struct ManifestPlatformEntry {
  std::string url;
  std::string signature;  // Base64 of a whole minisign signature file
};

// The release server's answer. Exactly one of `platforms` and `single` holds the downloads.
struct UpdateManifest {
  std::string version;  // leading "v" characters dropped
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, ManifestPlatformEntry>> platforms;
  std::optional<ManifestPlatformEntry> single;  // top-level "url" and "signature" when "platforms" is absent
};

Result<UpdateManifest> parse_update_manifest(std::string_view body);

// The manifest's download for the first key found; a manifest without "platforms" has one for all.
Result<ManifestPlatformEntry> platform_entry(const UpdateManifest& manifest,
                                             const std::vector<std::string>& keys);

// Semantic-version precedence of two version texts; an error when either is not a version.
Result<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

struct UpdateContext {
  std::string current_version;
  UpdateTarget target;
  HttpClient http;
  HttpLimits check_limits{.max_body = 1024 * 1024, .stall_timeout = std::chrono::seconds(30)};
  HttpLimits download_limits{.max_body = 512 * 1024 * 1024, .stall_timeout = std::chrono::seconds(30)};
};

// An update on offer.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
};

// Asks each endpoint in turn; nothing when the server has no newer version.
Result<std::optional<Update>> check_for_update(const UpdaterConfig& config, const UpdateContext& context);

// The package's bytes, held in memory.
Result<std::string> download_update(const Update& update, const UpdateContext& context);

enum class PackageKind { zip, exe, msi, elf };

// The package's kind by its first bytes: zip, "MZ" and the compound-file signature on Windows, an ELF
// executable on Linux.
Result<PackageKind> package_kind(std::string_view bytes, const UpdateTarget& target);

// The signature first, then the kind; the bytes are still only in memory either way.
Result<PackageKind> verify_package(std::string_view bytes, const Update& update, const UpdaterConfig& config,
                                   const UpdateTarget& target);

// One argument as the Windows command-line parser reads it back unchanged.
std::string windows_quote_argument(std::string_view arg);

// What ShellExecuteW is handed: the file to open and its parameter text.
struct WindowsLaunch {
  std::string file;
  std::string parameters;
};

// The executable installer, with the running program's arguments (the executable path left out).
WindowsLaunch nsis_launch(std::string_view installer_path, const std::vector<std::string>& args);

// A Windows Installer package through msiexec.exe of SYSTEMROOT's System32 folder.
WindowsLaunch msiexec_launch(std::string_view system_root, std::string_view package_path,
                             const std::vector<std::string>& args);

}  // namespace wendro::updater
