// The tray's call state and what is drawn from it: the menu rows, the tooltip, and their update.
// Everything here is plain data and rules; the tray itself, the origin file and the autostart entry
// are reached through the callbacks the caller hands in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "tray/tray_icon.h"

namespace wendro {

// What the tray menu, tooltip and badge are drawn from.
struct TrayCallState {
  std::optional<std::string> channel_name;
  std::uint32_t unread_count = 0;
  bool in_call = false;
  bool muted = false;
  bool deafened = false;
};

// The page's report of its call; it replaces the four fields of the same names, not the count.
struct TrayCallUpdate {
  std::optional<std::string> channel_name;
  bool in_call = false;
  bool muted = false;
  bool deafened = false;
};

// The arguments of wendro_set_tray_call_state as the page sent them (absent flags stay absent).
struct TrayCallArgs {
  bool in_call = false;
  std::optional<bool> muted;
  std::optional<bool> deafened;
  std::optional<std::string> channel_name;
};

// "wendro_set_tray_call_state: in_call=... muted=... deafened=... ch=...", texts in quoted form.
std::string tray_call_log_line(const TrayCallArgs& args);
// Absent flags count as false.
TrayCallUpdate tray_call_update(const TrayCallArgs& args);

// One row of the flat tray menu. The mark of the autostart and origin rows is part of the text;
// `marked` only says that it is set, for a port or a test that wants to know without parsing.
struct TrayMenuRow {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
  bool marked = false;
};
using TrayMenu = std::vector<TrayMenuRow>;

// The whole menu for a call state and the active origin. A failing autostart query counts as off.
TrayMenu build_tray_menu(bool in_call, const std::optional<std::string>& channel, std::string_view origin,
                         const std::function<Result<bool>()>& autostart_is_enabled);

// "Wendro", then the call, the muted microphone and the unread count where they apply, joined by " · ".
std::string tray_tooltip(const TrayCallState& state);

// What the menu needs of the call state.
struct TrayCallSnapshot {
  bool in_call = false;
  std::optional<std::string> channel_name;
};

// Copies what the menu needs and releases the lock before answering: the caller is the main thread,
// which must not keep the tray state while it talks to the tray.
template <class Guard>
TrayCallSnapshot snapshot_call_state(Guard guard) {
  TrayCallSnapshot copy{(*guard).in_call, (*guard).channel_name};
  guard.unlock();
  return copy;
}

// The tray and the things the menu is drawn from, as the worker that holds the tray state sees them.
struct TrayOps {
  std::function<std::string()> current_origin;
  std::function<Result<bool>()> autostart_is_enabled;
  std::function<bool()> tray_exists;
  std::function<Result<void>(const TrayMenu&)> set_tray_menu;
  std::function<Result<RgbaImage>()> tray_icon_image;
  std::function<Result<void>(const RgbaImage&)> set_tray_icon;
  std::function<Result<void>(const std::string&)> set_tray_tooltip;
};

// Stores the update, then redraws menu, image and tooltip, in that order, stopping at the first error.
// The state stays updated whatever fails; a missing tray icon is no error.
Result<void> apply_tray_call_state(TrayCallState& state, const TrayCallUpdate& update, const TrayOps& ops);

}  // namespace wendro
