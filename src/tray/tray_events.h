// What the tray's menu items and a click on its icon do. The handlers run on the main thread and
// reach the window, the tray, the autostart entry and the pages through the callbacks they are given;
// they never wait for the tray state (a worker holding it may be waiting for the main thread).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "tray/tray_menu.h"

namespace wendro {

enum class TrayAction {
  none,
  open_window,
  quit,
  open_logs,
  emit_event,
  toggle_autostart,
  switch_origin,
};

// The action of a menu item; `event` is set for the call items, `origin` for the origin items.
struct TrayMenuAction {
  TrayAction action = TrayAction::none;
  std::string_view event;
  std::string_view origin;
};
TrayMenuAction tray_menu_action(std::string_view id);

struct TrayHandlerOps {
  std::function<void(std::string_view)> log;

  std::function<bool()> main_window_exists;
  std::function<Result<bool>()> window_is_visible;
  std::function<Result<void>()> window_show;
  std::function<Result<void>()> window_hide;
  std::function<Result<void>()> window_focus;
  std::function<void(int code)> exit_app;
  std::function<Result<void>(std::string_view name)> emit_event;  // payload null

  std::function<std::filesystem::path()> logs_dir;
  std::function<Result<void>(const std::filesystem::path&)> create_dir_all;
  std::function<Result<void>(const std::string&)> open_path;

  std::function<Result<bool>()> autostart_is_enabled;
  std::function<Result<void>()> autostart_enable;
  std::function<Result<void>()> autostart_disable;

  std::function<bool()> tray_exists;
  std::function<std::string()> current_origin;
  // Takes the tray state only if it is free at once; nothing while a task holds it.
  std::function<std::optional<TrayCallSnapshot>()> try_snapshot_call_state;
  std::function<Result<void>(const TrayMenu&)> set_tray_menu;

  // Starts switch_origin on a worker and returns at once.
  std::function<void(std::string url)> spawn_switch_origin;
};

void on_tray_menu_event(std::string_view id, const TrayHandlerOps& ops);

// Opens the log folder (made first if missing) in the desktop's file browser.
void open_logs(const TrayHandlerOps& ops);

// Switches starting with the session on or off, then redraws the menu so its mark follows.
void toggle_autostart(const TrayHandlerOps& ops);

// Redraws the menu for the current origin; a busy tray state draws it as for no call.
void refresh_tray_menu(const TrayHandlerOps& ops);

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { down, up };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::up;
};

// A left click, at its release, hides a visible main window and shows and focuses a hidden one.
void on_tray_icon_event(const TrayIconEvent& event, const TrayHandlerOps& ops);

// The page an origin switch navigates to: the origin without trailing "/" + "/app".
std::string switch_origin_page(std::string_view url);

struct NavigateOps {
  std::function<void(std::string_view)> log;
  std::function<bool()> main_window_exists;
  std::function<Result<void>(const std::string& href)> navigate;
};

// The navigation step of switch_origin, after the new origin is stored: parses the page and moves
// the main window there, logging the outcome. Without a main window nothing is logged.
void navigate_to_origin(std::string_view url, const NavigateOps& ops);

// The log line of a failed set_active inside switch_origin.
std::string switch_origin_set_active_failed_line(std::string_view error);

}  // namespace wendro
