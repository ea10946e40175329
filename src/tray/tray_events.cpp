/*
 * Turns tray menu ids and icon clicks into actions carried out through the caller's callbacks.
 * tray_menu_action looks an id up first in the fixed action table, then in the configured origins.
 * on_tray_menu_event dispatches on the result; toggle_autostart and refresh_tray_menu rebuild the
 * menu afterwards. An origin switch only spawns a worker here, and that worker later calls
 * navigate_to_origin to load the origin's app page. Most callback failures are ignored; open_logs,
 * autostart and navigation failures are logged.
 */
#include "tray/tray_events.h"

#include <array>
#include <utility>

#include "config/origins.h"
#include "platform/url/url.h"
#include "platform/url/utf8.h"

namespace wendro {
namespace {

struct ActionRow {
  std::string_view id;
  TrayMenuAction action;
};

// Ids are matched whole. An id found neither here nor in tray_origins maps to TrayAction::none and
// does nothing beyond the log line.
constexpr std::array<ActionRow, 7> kActions = {{
    {"tray_open", {TrayAction::open_window, {}, {}}},
    {"tray_quit", {TrayAction::quit, {}, {}}},
    {"tray_open_logs", {TrayAction::open_logs, {}, {}}},
    {"tray_leave_call", {TrayAction::emit_event, "tray:leave-call", {}}},
    {"tray_toggle_mute", {TrayAction::emit_event, "tray:toggle-mute", {}}},
    {"tray_toggle_deafen", {TrayAction::emit_event, "tray:toggle-deafen", {}}},
    {"tray_toggle_autostart", {TrayAction::toggle_autostart, {}, {}}},
}};

// A path's bytes as UTF-8 text; bytes that are no UTF-8 show as U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  return url::encode_utf8(url::decode_utf8(path.native()));
}

}  // namespace

TrayMenuAction tray_menu_action(std::string_view id) {
  for (const ActionRow& row : kActions)
    if (row.id == id) return row.action;
  // The fixed ids are checked first, so an origin whose id equals one of them is never reached.
  for (const TrayOrigin& row : tray_origins)
    if (row.id == id) return {TrayAction::switch_origin, {}, row.url};
  return {};
}

void on_tray_menu_event(std::string_view id, const TrayHandlerOps& ops) {
  ops.log("tray: menu item " + std::string(id));
  const TrayMenuAction what = tray_menu_action(id);
  switch (what.action) {
    case TrayAction::open_window:
      // Show and focus only: a minimized window stays minimized.
      if (!ops.main_window_exists()) return;
      (void)ops.window_show();
      (void)ops.window_focus();
      return;
    case TrayAction::quit:
      ops.exit_app(0);
      return;
    case TrayAction::open_logs:
      open_logs(ops);
      return;
    case TrayAction::emit_event:
      (void)ops.emit_event(what.event);
      return;
    case TrayAction::toggle_autostart:
      toggle_autostart(ops);
      return;
    case TrayAction::switch_origin:
      ops.log("tray: switch_origin -> " + std::string(what.origin));
      ops.spawn_switch_origin(std::string(what.origin));
      return;
    case TrayAction::none:
      return;
  }
}

void open_logs(const TrayHandlerOps& ops) {
  const std::filesystem::path path = ops.logs_dir();
  const std::string text = path_text(path);
  ops.log("tray: open_logs -> " + text);
  (void)ops.create_dir_all(path);
  if (auto opened = ops.open_path(text); !opened) ops.log("tray: open_logs failed: " + opened.error());
}

void toggle_autostart(const TrayHandlerOps& ops) {
  const auto enabled = ops.autostart_is_enabled();
  // A failing query counts as off, so the toggle then tries to switch it on.
  const bool disable = enabled.ok() && *enabled;
  const Result<void> done = disable ? ops.autostart_disable() : ops.autostart_enable();
  if (done)
    ops.log(std::string("tray: autostart -> ") + (disable ? "disabled" : "enabled"));
  else
    ops.log("tray: autostart toggle failed: " + done.error());
  // The menu is redrawn even after a failed toggle. It reads the enabled state afresh, so its mark
  // shows what holds now.
  refresh_tray_menu(ops);
}

void refresh_tray_menu(const TrayHandlerOps& ops) {
  if (!ops.tray_exists()) return;
  const std::string origin = ops.current_origin();
  const TrayCallSnapshot call = ops.try_snapshot_call_state().value_or(TrayCallSnapshot{});
  (void)ops.set_tray_menu(build_tray_menu(call.in_call, call.channel_name, origin, ops.autostart_is_enabled));
}

void on_tray_icon_event(const TrayIconEvent& event, const TrayHandlerOps& ops) {
  if (event.kind != TrayIconEvent::Kind::click || event.button != TrayIconEvent::Button::left ||
      event.state != TrayIconEvent::State::up)
    return;
  if (!ops.main_window_exists()) return;
  const auto visible = ops.window_is_visible();
  // A failing visibility query counts as hidden, so the click shows and focuses the window.
  if (visible.ok() && *visible) {
    ops.log("tray: left-click — hiding window");
    (void)ops.window_hide();
    return;
  }
  ops.log("tray: left-click — showing window");
  (void)ops.window_show();
  (void)ops.window_focus();
}

std::string switch_origin_page(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url) + "/app";
}

void navigate_to_origin(std::string_view url, const NavigateOps& ops) {
  if (!ops.main_window_exists()) return;
  const std::string page = switch_origin_page(url);
  auto parsed = url::parse_url(page);
  if (!parsed) {
    ops.log("tray: bad url " + page + ": " + parsed.error());
    return;
  }
  // The window loads the parsed href, while the success line logs the unparsed page text.
  if (auto moved = ops.navigate(parsed->href()); !moved) {
    ops.log("tray: navigate failed: " + moved.error());
    return;
  }
  ops.log("tray: navigated to " + page);
}

std::string switch_origin_set_active_failed_line(std::string_view error) {
  return "tray: set_active failed: " + std::string(error);
}

}  // namespace wendro
