/*
 * Thin wrappers over the platform window operations; toggle_max is built from one read followed by
 * a maximize or an unmaximize.
 */
#include "commands/window_commands.h"

namespace wendro {

Result<bool> wendro_window_is_maximized(const WindowHandle& window) { return window_is_maximized(window); }

Result<bool> wendro_window_toggle_max(const WindowHandle& window) {
  auto maximized = window_is_maximized(window);
  if (!maximized) return fail(maximized.error());
  // A maximized window is unmaximized and false is returned; otherwise it is maximized and true is
  // returned. A failed read or change returns its error instead of a state.
  auto changed = *maximized ? window_unmaximize(window) : window_maximize(window);
  if (!changed) return fail(changed.error());
  return !*maximized;
}

Result<void> wendro_window_minimize(const WindowHandle& window) { return window_minimize(window); }

Result<void> wendro_window_start_drag(const WindowHandle& window) { return window_start_drag(window); }

Result<void> wendro_window_close(const WindowHandle& window) { return window_close(window); }

}  // namespace wendro
