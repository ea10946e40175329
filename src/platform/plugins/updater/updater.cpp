/*
 * Reads the updater's settings and its servers' manifests, decides whether a newer version is
 * offered, and downloads and verifies its package. check_for_update fills each configured
 * endpoint's placeholders, fetches it, parses the manifest, and compares versions. When the
 * manifest is newer, it picks the manifest entry for this target through the fallback platform
 * keys. verify_package checks the signature with the configured public key before deciding the
 * package kind from its first bytes. The remaining functions build Windows command lines for an
 * NSIS installer or msiexec, quoting each argument.
 */
#include "platform/plugins/updater/updater.h"

#include "platform/core/shell_config.h"
#include "platform/plugins/updater/minisign.h"
#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace wendro::updater {
namespace {

using json = nlohmann::json;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not expanded again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool is_https_or_allowed(const url::Url& u, bool insecure) {
  return u.scheme() == "https" || (insecure && u.scheme() == "http");
}

// A missing key and a JSON null both count as absent. Any other non-string value is an error
// naming the key.
Result<std::optional<std::string>> optional_text(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("invalid type: the `") + key + "` field is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Both url and signature must be present as strings, and the url is kept in its normalised href
// form. `where` names the platform in error messages and is empty for a top-level entry.
Result<ManifestPlatformEntry> read_entry(const json& obj, std::string_view where) {
  auto url = optional_text(obj, "url");
  if (!url) return Error{url.error()};
  auto signature = optional_text(obj, "signature");
  if (!signature) return Error{signature.error()};
  if (!*url) return fail("the `url` field was not set on the updater response" + std::string(where));
  if (!*signature)
    return fail("the `signature` field was not set on the updater response" + std::string(where));
  auto parsed = url::parse_url(**url);
  if (!parsed) return fail("the `url` field of the updater response is not a URL: " + parsed.error());
  return ManifestPlatformEntry{parsed->href(), std::move(**signature)};
}

std::string quoted_keys(const std::vector<std::string>& keys) {
  std::string out = "[";
  // For example {"a", "b"} gives ["a", "b"].
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

Result<Update> make_update(const UpdateManifest& manifest, const UpdateContext& context) {
  // The target's keys are tried from most to least specific.
  auto entry = platform_entry(manifest, fallback_platform_keys(context.target));
  if (!entry) return Error{entry.error()};
  return Update{manifest.version,  context.current_version, manifest.notes,
                manifest.pub_date, std::move(entry->url),   std::move(entry->signature)};
}

}  // namespace

Result<UpdaterConfig> read_updater_config(const nlohmann::json& entry) {
  if (!entry.is_object()) return fail("the updater settings are not an object");
  UpdaterConfig config;
  // The insecure flag is read before the endpoints because each endpoint's scheme check depends on
  // it.
  if (auto it = entry.find("dangerousInsecureTransportProtocol"); it != entry.end()) {
    if (!it->is_boolean())
      return fail("the updater setting `dangerousInsecureTransportProtocol` is not a flag");
    config.insecure_transport = it->get<bool>();
  }
  auto pubkey = entry.find("pubkey");
  if (pubkey == entry.end() || !pubkey->is_string()) return fail("the updater setting `pubkey` is not set");
  config.pubkey = pubkey->get<std::string>();
  // Endpoints may be missing, which leaves the list empty. check_for_update then tries nothing and
  // fails with its default message.
  auto endpoints = entry.find("endpoints");
  if (endpoints != entry.end()) {
    if (!endpoints->is_array()) return fail("the updater setting `endpoints` is not a list");
    for (const json& e : *endpoints) {
      if (!e.is_string()) return fail("an updater endpoint is not a text");
      auto parsed = url::parse_url(e.get<std::string>());
      if (!parsed) return fail("an updater endpoint is not a URL: " + parsed.error());
      // Only https passes unless the insecure flag allows plain http; any other scheme is always
      // refused.
      if (!is_https_or_allowed(*parsed, config.insecure_transport)) {
        return fail("the updater endpoint " + parsed->href() + " does not use https");
      }
      config.endpoints.push_back(parsed->href());
    }
  }
  return config;
}

UpdateTarget windows_update_target() {
  return {"windows", "x86_64", "nsis"};
}
UpdateTarget linux_update_target() {
  return {"linux", "x86_64", "elf"};
}

std::string template_endpoint(std::string_view endpoint, std::string_view current_version,
                              const UpdateTarget& target) {
  std::string version;
  // The current version is percent-encoded with the component set before it goes into the address.
  url::detail::percent_encode_append(version, current_version, url::detail::kComponentSet);
  // The version goes in last: its encoded text could otherwise be taken for another placeholder.
  const std::pair<std::string_view, const std::string*> fields[] = {{"target", &target.target},
                                                                    {"arch", &target.arch},
                                                                    {"bundle_type", &target.bundle_type},
                                                                    {"current_version", &version}};
  std::string out(endpoint);
  for (const auto& [name, value] : fields) {
    replace_all(out, "{{" + std::string(name) + "}}", *value);
    replace_all(out, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  return out;
}

std::vector<std::string> fallback_platform_keys(const UpdateTarget& target) {
  // For the Windows target this gives {"windows-x86_64-nsis", "windows-x86_64"}.
  std::string base = target.target + "-" + target.arch;
  return {base + "-" + target.bundle_type, base};
}

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  // Parsing without exceptions marks bad input as discarded instead of throwing.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) return fail("the updater response is not valid JSON");
  if (!doc.is_object()) return fail("the updater response is not a JSON object");

  UpdateManifest m;
  auto version = optional_text(doc, "version");
  if (!version) return Error{version.error()};
  // "name" is consulted only when "version" is missing or null; a non-string "version" is already
  // an error above.
  if (!*version) {
    version = optional_text(doc, "name");
    if (!version) return Error{version.error()};
  }
  if (!*version) return fail("the `version` field was not set on the updater response");
  std::string_view v = **version;
  // Strips every leading 'v': "v1.2.0" becomes "1.2.0". An all-'v' text becomes empty, since the
  // min with the size turns npos into the whole length.
  v.remove_prefix(std::min(v.find_first_not_of('v'), v.size()));
  m.version = std::string(v);

  auto notes = optional_text(doc, "notes");
  if (!notes) return Error{notes.error()};
  m.notes = std::move(*notes);
  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return Error{pub_date.error()};
  m.pub_date = std::move(*pub_date);

  auto platforms = doc.find("platforms");
  // A platforms object gives one entry per platform key, each needing its own url and signature.
  // Without it, the top-level url and signature form the single entry.
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type: the `platforms` field is not an object");
    std::map<std::string, ManifestPlatformEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) return fail("invalid type: the platform `" + key + "` is not an object");
      auto entry = read_entry(value, " for the platform `" + key + "`");
      if (!entry) return Error{entry.error()};
      entries.emplace(key, std::move(entry).value());
    }
    m.platforms = std::move(entries);
  } else {
    auto entry = read_entry(doc, "");
    if (!entry) return Error{entry.error()};
    m.single = std::move(entry).value();
  }
  return m;
}

Result<ManifestPlatformEntry> platform_entry(const UpdateManifest& manifest,
                                             const std::vector<std::string>& keys) {
  // Without platforms, parse_update_manifest always filled single, so this always holds a value
  // for a parsed manifest.
  if (!manifest.platforms) return *manifest.single;
  // The first key found wins, so the bundle-specific key beats the bare target-arch key.
  for (const std::string& key : keys) {
    if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  }
  return fail("None of the fallback platforms " + quoted_keys(keys) +
              " were found in the response `platforms` object");
}

Result<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_semver(a);
  if (!va) return Error{va.error()};
  auto vb = parse_semver(b);
  if (!vb) return Error{vb.error()};
  return *va <=> *vb;
}

Result<std::optional<Update>> check_for_update(const UpdaterConfig& config, const UpdateContext& context) {
  const HttpHeaders headers = {{"Accept", "application/json"},
                               {"User-Agent", std::string(kUpdaterUserAgent)}};
  std::optional<std::string> remembered;
  // Endpoints are tried in order. A fetch, parse or version error is remembered and the next
  // endpoint is tried, and a later error replaces an earlier one.
  for (const std::string& endpoint : config.endpoints) {
    std::string address = template_endpoint(endpoint, context.current_version, context.target);
    auto response = context.http.get(address, headers, context.check_limits);
    if (!response) {
      remembered = response.error();
      continue;
    }
    // 204 means no update, answered at once without trying other endpoints.
    if (response->status == 204) return std::optional<Update>();
    // Any other non-2xx status moves on to the next endpoint without being remembered as the
    // error.
    if (response->status < 200 || response->status > 299) continue;
    auto manifest = parse_update_manifest(response->body);
    if (!manifest) {
      remembered = manifest.error();
      continue;
    }
    auto order = compare_versions(manifest->version, context.current_version);
    if (!order) {
      remembered = order.error();
      continue;
    }
    // An equal or older version is no update.
    if (*order != std::strong_ordering::greater) return std::optional<Update>();
    auto update = make_update(*manifest, context);
    // A manifest without an entry for this target fails the whole check, without trying further
    // endpoints.
    if (!update) return Error{update.error()};
    return std::optional<Update>(std::move(update).value());
  }
  // With every endpoint failed or skipped, the last remembered error is reported, or the default
  // text when only statuses were skipped.
  return fail(remembered.value_or("Could not fetch a valid release JSON from the remote"));
}

Result<std::string> download_update(const Update& update, const UpdateContext& context) {
  const HttpHeaders headers = {{"Accept", "application/octet-stream"},
                               {"User-Agent", std::string(kUpdaterUserAgent)}};
  auto response = context.http.get(update.download_url, headers, context.download_limits);
  if (!response) return Error{response.error()};
  // Only a 2xx answer counts as a download; other statuses fail with the status text.
  if (response->status < 200 || response->status > 299) {
    return fail("Download request failed with status: " + http_status_text(response->status));
  }
  return std::move(response->body);
}

Result<PackageKind> package_kind(std::string_view bytes, const UpdateTarget& target) {
  // A Windows target accepts the zip, exe and msi signatures in this order, and any other target
  // accepts only ELF.
  if (target.target == "windows") {
    for (std::string_view zip : {std::string_view("PK\x03\x04", 4), std::string_view("PK\x05\x06", 4),
                                 std::string_view("PK\x07\x08", 4), std::string_view("PK00PK\x03\x04", 8)}) {
      if (bytes.starts_with(zip)) return PackageKind::zip;
    }
    if (bytes.starts_with("MZ")) return PackageKind::exe;
    if (bytes.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) return PackageKind::msi;
  } else if (bytes.starts_with("\x7F"
                               "ELF")) {
    return PackageKind::elf;
  }
  return fail("invalid updater binary format");
}

Result<PackageKind> verify_package(std::string_view bytes, const Update& update, const UpdaterConfig& config,
                                   const UpdateTarget& target) {
  // The signature is checked over the exact downloaded bytes before their kind is looked at.
  auto verified = verify_minisign_base64(bytes, config.pubkey, update.signature);
  if (!verified) return Error{verified.error()};
  return package_kind(bytes, target);
}

std::string windows_quote_argument(std::string_view arg) {
  // A non-empty argument without blanks or quotes is passed as it stands. An empty one becomes a
  // quoted empty pair.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand as they are.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

namespace {

std::string joined_arguments(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += windows_quote_argument(args[i]);
  }
  return out;
}

}  // namespace

WindowsLaunch nsis_launch(std::string_view installer_path, const std::vector<std::string>& args) {
  // Each extra argument is quoted separately and appended after the fixed switches.
  std::string parameters = "/P /R /UPDATE /ARGS";
  for (const std::string& a : args) parameters += " " + windows_quote_argument(a);
  return {std::string(installer_path), std::move(parameters)};
}

WindowsLaunch msiexec_launch(std::string_view system_root, std::string_view package_path,
                             const std::vector<std::string>& args) {
  // A property value stands in double quotes, and msiexec reads a doubled quote inside as one.
  std::string launch_args = joined_arguments(args);
  std::string property;
  // For example the argument a b is quoted to "a b" and then becomes ""a b"" inside
  // LAUNCHAPPARGS="…".
  for (char c : launch_args) property += c == '"' ? std::string("\"\"") : std::string(1, c);
  std::string parameters = "/i " + windows_quote_argument(package_path) +
                           " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" + property + "\"";
  // msiexec is addressed by its full path beneath the given system root instead of being looked
  // up.
  return {std::string(system_root) + "\\System32\\msiexec.exe", std::move(parameters)};
}

}  // namespace wendro::updater
