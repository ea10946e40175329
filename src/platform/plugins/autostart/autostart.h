// Starting with the user's session: the XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop.
// A session turns an entry off with Hidden=true or X-GNOME-Autostart-enabled=false (the user's own
// "not at login"); such an entry does not count as enabled.
//
// Threads: any; each call reads or writes the file once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro::autostart {

// One argument of an Exec line: quoted when it needs to be, with the quoting rules of desktop entries
// ('"', '`', '$' and '\' escaped inside quotes) and '%' doubled so no field code appears.
std::string exec_argument(std::string_view arg, bool always_quote = false);
// The entry's text: the program, always quoted, then the arguments.
std::string entry_text(std::string_view name, const std::string& program,
                       const std::vector<std::string>& args);

// The entry's path: config home (XDG rules) + "/autostart/" + name + ".desktop".
Result<std::filesystem::path> entry_path(std::string_view name);

// Writes the entry (its folder too), switched on.
Result<void> enable(const std::filesystem::path& entry, std::string_view name, const std::string& program,
                    const std::vector<std::string>& args);
// Removes the entry; none is no error.
Result<void> disable(const std::filesystem::path& entry);
// False when the entry's [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false.
bool approved(std::string_view entry_text);
// The entry exists and no session switch turns it off.
Result<bool> is_enabled(const std::filesystem::path& entry);

}  // namespace wendro::autostart
