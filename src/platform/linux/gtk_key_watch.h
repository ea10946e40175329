// The desktop-wide key watch on X11: XInput2 raw key events of the root window on a thread and X
// connection of its own. Raw events are only observed, never grabbed, so every key still reaches
// the focused window. Under Wayland only the keys of XWayland clients reach it.
//
// Threads: prepare_x_threads in main before GTK starts; the watch runs on the thread that calls
// KeyWatch::run and calls its handler there.
#pragma once

#include "platform/core/port.h"

namespace wendro::gtk {

// Xlib's own locks, so that the watch's connection may live beside GTK's: must come before any
// other Xlib call of the process.
void prepare_x_threads();

// The one watch of the process, never destroyed (its thread outlives the port).
port::KeyWatch& x_key_watch();

}  // namespace wendro::gtk
