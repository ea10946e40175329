// The Linux port: GTK 3 windows holding WebKitGTK webviews, on the GLib main loop.
#pragma once

#include <memory>

#include "platform/core/port.h"

namespace wendro::gtk {

std::unique_ptr<port::Port> make_gtk_port();

}  // namespace wendro::gtk
