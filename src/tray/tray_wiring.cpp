/*
 * Joins the tray's plain rules to the window shell through operation tables whose lambdas capture
 * the app handle by value and look up the tray "main-tray" or the window "main" again at each
 * call, so a tray or window that is gone yields a failed Result instead of a stale handle.
 * build_main_tray draws the first menu, picture and tooltip and installs handlers that build a
 * fresh handler table per event. switch_origin stores the origin under one lock, releases it,
 * navigates, and only then takes the tray-state lock to redraw the menu, so the two locks are
 * never held together.
 */
#include "tray/tray_wiring.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "config/app_config.h"
#include "log/log.h"
#include "origin/origin_state.h"
#include "platform/bridge/events.h"
#include "platform/core/desktop.h"
#include "platform/core/tray.h"
#include "platform/plugins/autostart/autostart.h"
#include "platform/url/url.h"

namespace wendro {
namespace {

// Shared by both operation tables and switch_origin; the error names the tray id when the tray is
// not found.
Result<void> set_main_tray_menu(const AppHandle& app, const TrayMenu& menu) {
  auto tray = find_tray(app, kTrayId);
  if (!tray) return fail("no tray icon " + std::string(kTrayId));
  return set_tray_menu(*tray, port_menu(menu));
}

}  // namespace

// The port item has no `marked` field, so a mark reaches the tray only through the row text.
std::vector<port::TrayMenuItem> port_menu(const TrayMenu& menu) {
  std::vector<port::TrayMenuItem> items;
  items.reserve(menu.size());
  for (const TrayMenuRow& row : menu) items.push_back({row.id, row.text, row.enabled, row.separator});
  return items;
}

port::Image port_image(const RgbaImage& image) {
  return {image.width, image.height, image.rgba};
}

Result<bool> autostart_is_enabled(const AppHandle& app) {
  return autostart::is_enabled(app, PRODUCT_NAME);
}

Result<void> autostart_enable(const AppHandle& app) {
  return autostart::enable(app, PRODUCT_NAME, {});
}

Result<void> autostart_disable(const AppHandle& app) {
  return autostart::disable(app, PRODUCT_NAME);
}

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low nibble; iterating as unsigned char keeps both indexes within 0..15.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Every lambda copies the handle, so the table can outlive this call and be used from another
// thread.
TrayOps tray_ops(const AppHandle& app) {
  TrayOps ops;
  ops.current_origin = current_origin;
  ops.autostart_is_enabled = [app] { return autostart_is_enabled(app); };
  ops.tray_exists = [app] { return find_tray(app, kTrayId).has_value(); };
  ops.set_tray_menu = [app](const TrayMenu& menu) { return set_main_tray_menu(app, menu); };
  ops.tray_icon_image = [] { return tray_icon_image(); };
  ops.set_tray_icon = [app](const RgbaImage& image) -> Result<void> {
    auto tray = find_tray(app, kTrayId);
    if (!tray) return fail("no tray icon " + std::string(kTrayId));
    return set_tray_icon(*tray, port_image(image));
  };
  ops.set_tray_tooltip = [app](const std::string& text) -> Result<void> {
    auto tray = find_tray(app, kTrayId);
    if (!tray) return fail("no tray icon " + std::string(kTrayId));
    return set_tray_tooltip(*tray, text);
  };
  return ops;
}

TrayHandlerOps tray_handler_ops(const AppHandle& app) {
  TrayHandlerOps ops;
  ops.log = write_log;
  ops.main_window_exists = [app] { return app.get_window("main").has_value(); };
  // Turns a window request into a thunk that finds "main" only when called and fails with "no
  // window main" when it is absent.
  auto on_window = [app](auto request) {
    return [app, request]() -> Result<void> {
      auto window = app.get_window("main");
      if (!window) return fail("no window main");
      return request(*window);
    };
  };
  ops.window_is_visible = [app]() -> Result<bool> {
    auto window = app.get_window("main");
    if (!window) return fail("no window main");
    return window_is_visible(*window);
  };
  ops.window_show = on_window([](const WindowHandle& w) { return window_show(w); });
  ops.window_hide = on_window([](const WindowHandle& w) { return window_hide(w); });
  ops.window_focus = on_window([](const WindowHandle& w) { return window_focus(w); });
  ops.exit_app = [app](int code) { app.request_exit(code); };
  ops.emit_event = [](std::string_view name) { return emit_event(name, nullptr); };
  ops.logs_dir = logs_dir;
  ops.create_dir_all = [](const std::filesystem::path& path) -> Result<void> {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return fail(error.message());
    return {};
  };
  ops.open_path = [app](const std::string& path) { return desktop::open_uri(app, file_uri(path)); };
  ops.autostart_is_enabled = [app] { return autostart_is_enabled(app); };
  ops.autostart_enable = [app] { return autostart_enable(app); };
  ops.autostart_disable = [app] { return autostart_disable(app); };
  ops.tray_exists = [app] { return find_tray(app, kTrayId).has_value(); };
  ops.current_origin = current_origin;
  // try_lock, not lock: this runs on the main thread, and a worker holding the tray state may
  // itself be waiting on the main thread, so the snapshot gives up with nullopt instead of
  // waiting; nullopt also when the state is not managed.
  ops.try_snapshot_call_state = [app]() -> std::optional<TrayCallSnapshot> {
    auto state = app.managed_state<Locked<TrayCallState>>();
    if (!state) return std::nullopt;
    auto guard = state->try_lock();
    if (!guard) return std::nullopt;
    return snapshot_call_state(std::move(*guard));
  };
  ops.set_tray_menu = [app](const TrayMenu& menu) { return set_main_tray_menu(app, menu); };
  // The task receives its own copies of the handle and URL, since spawn_task lets it run after
  // this lambda returns.
  ops.spawn_switch_origin = [app](std::string url) { spawn_task(switch_origin(app, std::move(url))); };
  return ops;
}

Result<void> build_main_tray(const AppHandle& app) {
  const std::string origin = current_origin();
  // No call state exists yet at setup, so the menu is drawn for no call and no channel.
  const TrayMenu menu =
      build_tray_menu(false, std::nullopt, origin, [&app] { return autostart_is_enabled(app); });
  auto image = tray_icon_image();
  if (!image) return fail(image.error());
  TrayOptions options;
  options.id = std::string(kTrayId);
  options.tooltip = "Wendro";
  options.icon = port_image(*image);
  options.menu = port_menu(menu);
  // Each event builds a new handler table instead of keeping one across events.
  options.handlers.on_menu_item = [app](const std::string& id) {
    on_tray_menu_event(id, tray_handler_ops(app));
  };
  // Activation is reported as a left-button release click so it follows the same rules as a
  // clicked icon.
  options.handlers.on_activate = [app] {
    on_tray_icon_event({TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::State::up},
                       tray_handler_ops(app));
  };
  auto built = build_tray(app, std::move(options));
  if (!built) return fail(built.error());
  return {};
}

// Parameters are taken by value because the coroutine frame outlives the caller's arguments.
Task<void> switch_origin(AppHandle app, std::string url) {
  auto origin = app.managed_state<Locked<OriginState>>();
  if (!origin) co_return;
  {
    auto guard = co_await origin->lock();
    // A failed store is logged and ends the switch before navigating, so the window and menu keep
    // the old origin.
    if (auto stored = set_active(*guard, url); !stored) {
      write_log(switch_origin_set_active_failed_line(stored.error()));
      co_return;
    }
  }  // released before navigating

  NavigateOps nav;
  nav.log = write_log;
  // Capturing `app` by reference holds because navigate_to_origin uses these callbacks before it
  // returns, while the frame is alive.
  nav.main_window_exists = [&app] { return app.get_window("main").has_value(); };
  nav.navigate = [&app](const std::string& href) -> Result<void> {
    auto window = app.get_window("main");
    if (!window) return fail("no window main");
    auto parsed = url::parse_url(href);
    if (!parsed) return fail(parsed.error());
    return navigate(*window, *parsed);
  };
  navigate_to_origin(url, nav);

  // Without the tray there is no menu to redraw.
  if (!find_tray(app, kTrayId)) co_return;
  auto tray_state = app.managed_state<Locked<TrayCallState>>();
  if (!tray_state) co_return;
  // The menu is rebuilt while the guard is held, from the new URL and the current call fields; a
  // failed redraw is discarded.
  auto guard = co_await tray_state->lock();
  (void)set_main_tray_menu(app, build_tray_menu(guard->in_call, guard->channel_name, url,
                                                [&app] { return autostart_is_enabled(app); }));
}

}  // namespace wendro
