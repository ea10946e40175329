// Install telemetry's rules and records: the installation id, the event kind, the event's JSON, the
// operating-system label, the locale and the log texts. The store, random bytes and the environment come
// in as parameters; the task that posts the event is built on these.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

inline constexpr std::string_view kTelemetryStoreFile = "install-telemetry.json";

// The members of the store file that telemetry reads and writes.
struct TelemetryStore {
  std::function<std::optional<nlohmann::json>(std::string_view key)> get;
  std::function<void(std::string_view key, nlohmann::json value)> set;
  std::function<Result<void>()> save;
};

// A version-4 UUID in lower-case hexadecimal with hyphens, from 16 random bytes.
std::string uuid_v4_text(const std::array<std::uint8_t, 16>& random);

// A new version-4 UUID from the system's random generator.
std::string new_uuid_v4();

// The stored id when it is a text of 36 bytes; otherwise a new one, stored and saved (a failed save is
// not an error).
std::string load_install_id(TelemetryStore& store, const std::function<std::string()>& new_uuid_v4);

// "install", "launch" or "upgrade" from the stored "last_seen_version".
std::string_view event_kind(const std::optional<nlohmann::json>& last_seen, std::string_view version);

struct TelemetryEvent {
  std::string install_id;
  std::string platform;
  std::string shell_version;
  std::string event_kind;
  std::optional<std::string> os_label;
  std::optional<std::string> locale;
};

// Compact JSON with the members in the event's order; an absent member is left out.
std::string write_telemetry_event(const TelemetryEvent& event);

// The origin without trailing "/" + "/api/shell/events".
std::string telemetry_url(std::string_view origin);

// Log lines.
std::string telemetry_kind_line(std::string_view kind, std::string_view id, std::string_view version);
std::string telemetry_posted_line(int status);
std::string telemetry_skipped_line(std::string_view reason);
// Reasons for the skipped line.
std::string store_open_reason(std::string_view error);
std::string client_build_reason(std::string_view error);
std::string post_failed_reason(std::string_view error);
std::string post_non_2xx_reason(int status);

// Windows' label from its real major, minor and build numbers; nothing known: "Windows".
struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};
std::string windows_os_label(const std::optional<WindowsVersion>& version);

// The Linux label from the text of /etc/os-release and the kernel release (uname's release field):
// PRETTY_NAME (else NAME and VERSION_ID, else "Linux") and " (kernel <release>)" when one is known.
std::string linux_os_label(std::string_view os_release, std::string_view kernel_release);

// This machine's label.
std::string os_label();

// The first of LC_ALL, LC_MESSAGES and LANG that is set, valid UTF-8 and not empty, unchanged; else the
// user locale.
std::optional<std::string> detect_locale(
    const std::function<std::optional<std::string>(std::string_view name)>& env_var,
    const std::function<std::optional<std::string>()>& user_locale);

// The C library's locale for messages as the environment sets it; nothing for "C" and "POSIX".
std::optional<std::string> c_library_user_locale();

}  // namespace wendro
