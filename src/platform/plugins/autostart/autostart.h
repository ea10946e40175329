// Starting with the user's session: the XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop.
// A session turns an entry off with Hidden=true or X-GNOME-Autostart-enabled=false (the user's own
// "not at login"); such an entry does not count as enabled.
//
// The entry's name, place and text are decided here; the port's autostart service reads, writes and
// removes the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/app.h"

namespace wendro::autostart {

// The answer of every call on an application whose port has no autostart service.
inline constexpr std::string_view kNotAvailable = "starting with the session is not available here";

// One argument of an Exec line: quoted when it needs to be, with the quoting rules of desktop entries
// ('"', '`', '$' and '\' escaped inside quotes) and '%' doubled so no field code appears.
std::string exec_argument(std::string_view arg, bool always_quote = false);
// The entry's text: the program, always quoted, then the arguments.
std::string entry_text(std::string_view name, const std::string& program,
                       const std::vector<std::string>& args);

// The entry's path: config home (XDG rules) + "/autostart/" + name + ".desktop".
Result<std::filesystem::path> entry_path(std::string_view name);

// False when the entry's [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false.
bool approved(std::string_view entry_text);

// The application's entry `name` through its port. Any thread: from a worker each call waits for the
// main thread, where the port is reached.
// The entry exists and no session switch turns it off.
Result<bool> is_enabled(const AppHandle& app, std::string_view name);
// Writes the entry for the running program with `args`, switched on.
Result<void> enable(const AppHandle& app, std::string_view name, const std::vector<std::string>& args);
// Removes the entry; none is no error.
Result<void> disable(const AppHandle& app, std::string_view name);

}  // namespace wendro::autostart
