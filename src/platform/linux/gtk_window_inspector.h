// The Linux port's window inspector: geometry, states, monitors and the pointer from GTK and GDK.
#pragma once

namespace wendro::gtk {

// Main thread, after the display is open: installs the inspector the window plugin reads.
void install_window_inspector();

}  // namespace wendro::gtk
