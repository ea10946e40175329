#include "lib/setup.h"

#include <string>

#include "config/app_config.h"
#include "lib/log.h"

namespace wendro {

std::string start_banner(std::string_view version) {
  return "--- wendro shell start (v" + std::string(version) + " build " + std::string(BUILD_NUMBER) + ") ---";
}

Result<void> setup(AppHandle& app) {
  (void)app;
  // 1. The banner.
  write_log(start_banner(version_text()));
  // FIXME: the remaining steps, in this order, as their parts land:
  //  2. load_origin_state (an error ends setup), keeping a copy of the active origin;
  //  3. AppState (origin_state, ptt_state, tray_state, login_nonces), then manage_state;
  //  4. spawn_task install_telemetry, then updater_loop, each with its own handle clone;
  //  5. navigate main_window to the persisted origin + "/app" unless it is the production origin;
  //  6. the tray icon "main-tray" (menu, image, tooltip "Wendro", handlers; errors end setup);
  //  7. setup_deep_links;
  //  8. start_ptt_hook;
  //  9. the webview hooks on main_window with the title-bar and microphone scripts;
  // 10. success.
  return {};
}

std::optional<WindowHandle> main_window(const AppHandle& app) {
  // One webview per window in this port, so the window of the webview "main" is the window "main".
  return app.get_window("main");
}

}  // namespace wendro
