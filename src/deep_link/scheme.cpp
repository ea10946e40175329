/*
 * Builds the texts that register a URL scheme with the desktop: registry values for the Windows
 * class keys, desktop-entry lines for Linux, and a rewritten mimeapps.list. The mimeapps rewrite
 * walks the file line by line and tracks whether it is inside [Default Applications], so it can
 * insert our default once and drop earlier defaults for the same MIME type.
 */
#include "deep_link/scheme.h"

#include "platform/plugins/autostart/autostart.h"

namespace wendro::deep_link {
namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A final line feed ends the last line rather than starting an empty one: "a\nb\n" gives
// {"a","b"}, and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

std::string plain_windows_path(std::string_view path) {
  // Of "\\?\UNC\srv\share" the first eight characters are dropped and two backslashes put back,
  // giving "\\srv\share".
  if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(path.substr(8));
  if (path.starts_with("\\\\?\\")) return std::string(path.substr(4));
  return std::string(path);
}

std::vector<RegistryValue> scheme_registry_values(std::string_view scheme, std::string_view app_id,
                                                  std::string_view exe_path) {
  const std::string exe = plain_windows_path(exe_path);
  const std::string key = "Software\\Classes\\" + std::string(scheme);
  return {
      {key, "", "URL:" + std::string(app_id) + " protocol"},
      {key, "URL Protocol", ""},
      {key + "\\DefaultIcon", "", exe + ",0"},
      {key + "\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""},
  };
}

std::string scheme_mime_type(std::string_view scheme) {
  return "x-scheme-handler/" + std::string(scheme);
}

std::string scheme_desktop_entry_lines(std::string_view scheme, std::string_view exe_path) {
  std::string exec = autostart::exec_argument(exe_path, true);
  // Line breaks in the path would start new keys of the entry; the value escapes keep them inside.
  std::string value;
  for (char c : exec) {
    if (c == '\n') {
      value += "\\n";
    } else if (c == '\r') {
      value += "\\r";
    } else {
      value += c;
    }
  }
  // %u has the desktop substitute one URL, so a link reaches the program as a single argument
  // after the executable.
  return "MimeType=" + scheme_mime_type(scheme) + ";\nExec=" + value + " %u\n";
}

std::string mimeapps_with_default(std::string_view mimeapps, std::string_view scheme,
                                  std::string_view desktop_file) {
  const std::string mime = scheme_mime_type(scheme);
  const std::string ours = mime + "=" + std::string(desktop_file) + ";";
  std::string out;
  bool in_default = false;
  bool written = false;
  for (std::string_view line : lines_of(mimeapps)) {
    const std::string_view t = trim(line);
    if (t.starts_with("[")) {
      in_default = t == kDefaultGroup;
      out += line;
      out += '\n';
      // Our line goes right after the first [Default Applications] header; written stops a second
      // copy of the group from getting it again.
      if (in_default && !written) {
        out += ours + "\n";
        written = true;
      }
      continue;
    }
    // An earlier choice for the scheme, in any copy of the group, gives way to ours.
    if (in_default) {
      const auto eq = t.find('=');
      if (eq != std::string_view::npos && trim(t.substr(0, eq)) == mime) continue;
    }
    out += line;
    out += '\n';
  }
  if (!written) {
    // With no such group, the group is appended at the end behind one blank line, unless the
    // output is empty or already ends with a blank line.
    if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
    out += std::string(kDefaultGroup) + "\n" + ours + "\n";
  }
  return out;
}

}  // namespace wendro::deep_link
