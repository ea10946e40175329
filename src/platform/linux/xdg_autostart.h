// Starting with the session on this port: XDG autostart entries are plain desktop-entry files, and
// the program's own file is read from /proc.
#pragma once

#include <memory>

#include "platform/core/port.h"

namespace wendro::gtk {

// Needs no display: usable before init and from any thread.
std::unique_ptr<port::Autostart> make_xdg_autostart();

}  // namespace wendro::gtk
