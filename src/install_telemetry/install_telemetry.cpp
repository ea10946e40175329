/*
 * Supplies the pieces of the install telemetry event: a random version-4 UUID kept in the store as
 * the install id, the event kind from the last version seen, the compact JSON body, the post URL,
 * log texts, and labels for the operating system and locale. The Linux label is parsed from
 * os-release text and the uname kernel release; the locale comes from environment variables and
 * then the C library. Store access, UUID generation and environment lookup come in as callbacks,
 * so the rules run without real files or variables.
 */
#include "install_telemetry/install_telemetry.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "platform/core/http.h"
#include "platform/url/url_internal.h"

namespace wendro {

std::string uuid_v4_text(const std::array<std::uint8_t, 16>& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<std::uint8_t, 16> b = random;
  // Keeping the low nibble and setting 0x40 puts 4 in the high nibble, so 0xFF becomes 0x4F; byte
  // 8 likewise gets binary 10 in its top two bits, so 0xFF becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits, 36 characters in
    // all, the length load_install_id accepts.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    // getrandom may return fewer bytes than asked or be interrupted; the loop keeps filling from
    // where it stopped and retries on EINTR.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < bytes.size()) {
    // Only a kernel without getrandom gets here; the library's device reads the same source.
    std::random_device device;
    // All sixteen bytes are drawn again, so any bytes a partial read already filled are
    // overwritten.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return uuid_v4_text(bytes);
}

std::string load_install_id(TelemetryStore& store, const std::function<std::string()>& new_uuid_v4) {
  if (auto stored = store.get("install_id"); stored && stored->is_string()) {
    const auto& text = stored->get_ref<const std::string&>();
    // Only the length is checked: any 36-byte text is kept, and anything else (absent, not a
    // string, another length) is replaced by a new id.
    if (text.size() == 36) return text;
  }
  std::string id = new_uuid_v4();
  store.set("install_id", id);
  (void)store.save();
  return id;
}

std::string_view event_kind(const std::optional<nlohmann::json>& last_seen, std::string_view version) {
  if (!last_seen || !last_seen->is_string()) return "install";
  // Any stored version that differs counts as an upgrade, an older one included.
  return last_seen->get_ref<const std::string&>() == version ? "launch" : "upgrade";
}

std::string write_telemetry_event(const TelemetryEvent& event) {
  nlohmann::ordered_json doc;
  doc["installId"] = event.install_id;
  doc["platform"] = event.platform;
  doc["shellVersion"] = event.shell_version;
  doc["eventKind"] = event.event_kind;
  if (event.os_label) doc["osLabel"] = *event.os_label;
  if (event.locale) doc["locale"] = *event.locale;
  // A label read from a file may hold bytes that are not UTF-8; they become U+FFFD rather than an exception.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string telemetry_url(std::string_view origin) {
  while (origin.ends_with('/')) origin.remove_suffix(1);
  return std::string(origin) + "/api/shell/events";
}

std::string telemetry_kind_line(std::string_view kind, std::string_view id, std::string_view version) {
  return "install_telemetry: kind=" + std::string(kind) + " install_id=" + std::string(id) +
         " version=" + std::string(version);
}

std::string telemetry_posted_line(int status) {
  return "install_telemetry: posted (" + http_status_text(status) + ")";
}

std::string telemetry_skipped_line(std::string_view reason) {
  return "install_telemetry: skipped: " + std::string(reason);
}

std::string store_open_reason(std::string_view error) {
  return "store open: " + std::string(error);
}
std::string client_build_reason(std::string_view error) {
  return "client build: " + std::string(error);
}
std::string post_failed_reason(std::string_view error) {
  return "post failed: " + std::string(error);
}
std::string post_non_2xx_reason(int status) {
  return "post non-2xx: " + http_status_text(status);
}

std::string windows_os_label(const std::optional<WindowsVersion>& version) {
  if (!version) return "Windows";
  std::string build = " (build " + std::to_string(version->build) + ")";
  if (version->major == 10) return (version->build > 21999 ? "Windows 11" : "Windows 10") + build;
  return "Windows " + std::to_string(version->major) + "." + std::to_string(version->minor) + build;
}

namespace {

// One os-release value: unquoted, or in single or double quotes (inside double quotes a backslash takes
// the next character as it is).
std::string os_release_value(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    char quote = raw.front();
    raw = raw.substr(1, raw.size() - 2);
    if (quote == '\'') return std::string(raw);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Inside double quotes a backslash is dropped and the next character kept, so "a\"b" becomes
      // a"b; a lone backslash at the end stays.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out += raw[i];
    }
    return out;
  }
  return std::string(raw);
}

std::map<std::string, std::string, std::less<>> os_release_fields(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    std::size_t eq = line.find('=');
    // Comments, blank lines and lines with no key before "=" are skipped, and a repeated key keeps
    // its last value. Only trailing blanks are trimmed, so leading ones stay part of the key.
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos || eq == 0) continue;
    fields.insert_or_assign(std::string(line.substr(0, eq)), os_release_value(line.substr(eq + 1)));
  }
  return fields;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  // os-release is a few hundred bytes; a larger file is not one.
  constexpr std::size_t kMax = 64 * 1024;
  // A missing or unreadable file reads zero bytes and gives empty text; a longer file is cut to
  // its first 64 KiB.
  text.resize(kMax);
  in.read(text.data(), kMax);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::string linux_os_label(std::string_view os_release, std::string_view kernel_release) {
  auto fields = os_release_fields(os_release);
  auto field = [&](std::string_view key) -> std::string {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };
  // For NAME="Foo" and VERSION_ID="2" without PRETTY_NAME, and kernel "6.1", the label is "Foo 2
  // (kernel 6.1)"; NAME without VERSION_ID stays alone.
  std::string name = field("PRETTY_NAME");
  if (name.empty()) {
    name = field("NAME");
    std::string version = field("VERSION_ID");
    if (!name.empty() && !version.empty()) name += " " + version;
  }
  if (name.empty()) name = "Linux";
  if (!kernel_release.empty()) name += " (kernel " + std::string(kernel_release) + ")";
  return name;
}

std::string os_label() {
  std::string os_release = read_file("/etc/os-release");
  // When /etc/os-release is missing or empty, the copy under /usr/lib is read; a failed uname
  // leaves the kernel part out.
  if (os_release.empty()) os_release = read_file("/usr/lib/os-release");
  struct utsname uts {};
  std::string kernel = ::uname(&uts) == 0 ? std::string(uts.release) : std::string();
  return linux_os_label(os_release, kernel);
}

std::optional<std::string> detect_locale(
    const std::function<std::optional<std::string>(std::string_view name)>& env_var,
    const std::function<std::optional<std::string>()>& user_locale) {
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_var(name);
    // An empty value is skipped, so LC_ALL set to "" does not hide LANG.
    if (value && !value->empty() && url::detail::is_valid_utf8(*value)) return value;
  }
  return user_locale();
}

std::optional<std::string> c_library_user_locale() {
  locale_t loc = ::newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return std::nullopt;
  // The name is copied into a std::string before freelocale, since the returned text may belong to
  // the locale object.
  std::string name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_MESSAGES), loc);
  ::freelocale(loc);
  if (name.empty() || name == "C" || name == "POSIX" || !url::detail::is_valid_utf8(name))
    return std::nullopt;
  return name;
}

}  // namespace wendro
