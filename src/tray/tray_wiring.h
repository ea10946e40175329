// The tray's rules joined to the window shell: the icon "main-tray" that setup builds, the operations
// its handlers and the commands draw it with, starting with the session, and the origin switch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/port.h"
#include "platform/core/runtime.h"
#include "tray/tray_events.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace wendro {

inline constexpr std::string_view kTrayId = "main-tray";

std::vector<port::TrayMenuItem> port_menu(const TrayMenu& menu);
port::Image port_image(const RgbaImage& image);

// The autostart entry "Wendro" for the running program, without arguments, through the app's port.
// Any thread.
Result<bool> autostart_is_enabled(const AppHandle& app);
Result<void> autostart_enable(const AppHandle& app);
Result<void> autostart_disable(const AppHandle& app);

// "file://" + the path, its bytes outside the unreserved set and "/" percent-encoded.
std::string file_uri(std::string_view path);

// For a worker that holds the tray state: each operation waits for the main thread's answer.
TrayOps tray_ops(const AppHandle& app);
// For the handlers, on the main thread.
TrayHandlerOps tray_handler_ops(const AppHandle& app);

// Setup's tray: the menu for no call on the current origin, the picture, the tooltip "Wendro" and
// both handlers. Main thread.
Result<void> build_main_tray(const AppHandle& app);

// Stores the origin, moves the main window to its page and redraws the menu, one lock at a time.
Task<void> switch_origin(AppHandle app, std::string url);

}  // namespace wendro
