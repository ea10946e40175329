#include "app/setup.h"

#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/run.h"
#include "config/app_config.h"
#include "config/origins.h"
#include "deep_link/deep_link_app.h"
#include "install_telemetry/telemetry_task.h"
#include "log/log.h"
#include "origin/origin_state.h"
#include "platform/core/runtime.h"
#include "platform/url/url.h"
#include "ptt/ptt_hook.h"
#include "tray/tray_wiring.h"
#include "updater_loop/updater_loop.h"
#include "webview_hooks/page_scripts.h"
#include "webview_hooks/webview_hooks.h"

namespace wendro {
namespace {

// Step 5: the window goes to the persisted origin's page unless that is the production origin.
void navigate_to_persisted_origin(const AppHandle& app, std::string_view active) {
  while (!active.empty() && active.back() == '/') active.remove_suffix(1);
  if (active == PRODUCTION_ORIGIN) return;  // the window was created on its page
  auto window = main_window(app);
  if (!window) return;
  const std::string page = std::string(active) + "/app";
  auto url = url::parse_url(page);
  if (!url) {
    write_log("setup: bad persisted origin " + page + ": " + url.error());
    return;
  }
  auto moved = navigate(*window, *url);
  if (!moved) {
    write_log("setup: navigate to " + page + " failed: " + moved.error());
    return;
  }
  write_log("setup: navigated to persisted origin " + page);
}

BackgroundTasks& background_tasks() {
  static BackgroundTasks start = [](const AppHandle& app) {
    spawn_task(install_telemetry(app));
    spawn_task(updater_loop(app));
  };
  return start;
}

}  // namespace

void set_background_tasks(BackgroundTasks start) {
  background_tasks() = std::move(start);
}

std::string start_banner(std::string_view version) {
  return "--- wendro shell start (v" + std::string(version) + " build " + std::string(BUILD_NUMBER) + ") ---";
}

Result<void> setup(AppHandle& app) {
  // The banner.
  write_log(start_banner(version_text()));

  // The origin state; setup keeps its own copy of the active origin to navigate to below.
  remove_interrupted_origin_writes();
  auto loaded = load_origin_state();
  if (!loaded) return fail(loaded.error());
  const std::string persisted = loaded->active;

  // The application state, in member order, registered before any task can ask for it.
  manage_app_state(app, make_app_state(std::move(loaded).value()));

  // Background tasks, each with its own handle clone, never awaited.
  background_tasks()(app);

  // The persisted origin.
  navigate_to_persisted_origin(app, persisted);

  // The tray icon "main-tray": menu for no call on current_origin(), image, tooltip "Wendro",
  // icon and menu handlers; an error in any of them ends setup.
  if (auto tray = build_main_tray(app); !tray) return tray;

  // The deep links (never fails in practice).
  deep_link::setup_deep_links(app, run_options().args);

  // The push-to-talk key watch, once per process.
  ptt::start_ptt_hook(app);

  // The webview hooks, title-bar script first; only a refusal to run them ends setup.
  if (auto window = main_window(app)) {
    auto hooked = with_platform_webview(
        app, *window, {std::string(assets::title_bar_script), std::string(assets::mic_hook_script)},
        webview2_setup);
    if (!hooked) return hooked;
  }

  return {};
}

std::optional<WindowHandle> main_window(const AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return std::nullopt;
  // The port gives every window one webview under the window's label; on the main thread the
  // native side can confirm it is there.
  if (on_main_thread()) {
    port::Window* native = app.window("main");
    if (native == nullptr || native->webview().label() != "main") return std::nullopt;
  }
  return window;
}

}  // namespace wendro
