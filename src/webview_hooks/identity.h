// The process's desktop identity, set first at every start: the application id and the desktop entry
// that names it (the desktop's counterpart of an application user model id and its display name).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/core/port.h"

namespace wendro {

// $XDG_DATA_HOME/applications/<application id>.desktop
Result<std::filesystem::path> desktop_entry_path();
// The lines that start the program from the entry (Exec, and what goes with it such as the link
// types it opens), for the running executable.
using ExecLines = std::function<std::string(const std::filesystem::path& exe)>;

// The entry's whole text: Name=Wendro and a command line that starts `exe` (`exec_lines` when given).
std::string desktop_entry_text(const std::filesystem::path& exe, const ExecLines& exec_lines = {});

// Never fails; logs each step. `identity` is the port's (null when it has none). The entry is
// rewritten whole when its content differs.
void notification_setup(port::Identity* identity, const ExecLines& exec_lines = {});

}  // namespace wendro
