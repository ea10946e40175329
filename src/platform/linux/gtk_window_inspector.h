// The Linux port's window inspector: geometry, states, monitors and the pointer from GTK and GDK.
#pragma once

#include <memory>

#include "platform/core/window_inspector.h"

namespace wendro::gtk {

// Used on the main thread after the display is open.
std::unique_ptr<WindowInspector> make_window_inspector();

}  // namespace wendro::gtk
