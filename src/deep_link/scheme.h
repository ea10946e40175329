// Registering the "wendro" scheme so that the desktop hands its links to this program: the Windows
// registry values under HKEY_CURRENT_USER, and the desktop entry and mimeapps.list lines on Linux.
// Rewritten at every start with the running executable's path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendro::deep_link {

// One REG_SZ value under HKEY_CURRENT_USER; an empty name is the key's default value.
struct RegistryValue {
  std::string key;
  std::string name;
  std::string data;
};

// The executable's path as the command line shows it: without the "\\?\" prefix of a long path
// ("\\?\UNC\server\share" becomes "\\server\share").
std::string plain_windows_path(std::string_view path);

// The class keys of `scheme`, in the order they are written.
std::vector<RegistryValue> scheme_registry_values(std::string_view scheme, std::string_view app_id,
                                                  std::string_view exe_path);

// "x-scheme-handler/" + scheme
std::string scheme_mime_type(std::string_view scheme);

// The desktop entry's lines that make it the scheme's handler: MimeType and an Exec line that passes
// the link as the program's one argument.
std::string scheme_desktop_entry_lines(std::string_view scheme, std::string_view exe_path);

// `mimeapps` (the current mimeapps.list, possibly empty or damaged) with `desktop_file` as the
// scheme's default under [Default Applications]; every other line kept as it was.
std::string mimeapps_with_default(std::string_view mimeapps, std::string_view scheme,
                                  std::string_view desktop_file);

}  // namespace wendro::deep_link
