// The window commands: the page's own title bar drives the frameless window "main" through them.
// Worker threads; the window operations run on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/core/app.h"

namespace wendro {

Result<bool> wendro_window_is_maximized(const WindowHandle& window);
// Answers the state it asked for, without reading it again.
Result<bool> wendro_window_toggle_max(const WindowHandle& window);
Result<void> wendro_window_minimize(const WindowHandle& window);
Result<void> wendro_window_start_drag(const WindowHandle& window);
Result<void> wendro_window_close(const WindowHandle& window);

}  // namespace wendro
