// The push-to-talk key watch on X11: XInput2 raw key events of the root window on a thread and X
// connection of its own, fed to the portable hook procedure. Raw events are only observed, never
// grabbed, so every key still reaches the focused window.
//
// Threads: start_xinput_key_watch from the main thread; the watch runs on its own thread for the
// life of the process and calls back there.
#pragma once

#include "ptt/ptt_hook.h"

namespace wendro::gtk {

// The watch's body: opens its own connection, selects raw key press and release on the root
// window and feeds each keystroke of a mapped key to ptt_hook_proc. Without a display or XInput2
// it logs why and returns.
void xinput_hook_thread(const ptt::LogLine& log);

// Starts the watch once per process (start_ptt_hook); `emit` delivers the watch's events to the pages.
void start_xinput_key_watch(ptt::EmitEvent emit);

}  // namespace wendro::gtk
