/*
 * Builds the tray menu rows, the tooltip and the call-state log line, and applies a call update to
 * the tray. apply_tray_call_state stores the update and builds the menu from it. It then sets the
 * menu, icon and tooltip in that order, stopping at the first failure. The row ids match those
 * that tray_menu_action looks up.
 */
#include "tray/tray_menu.h"

#include <utility>

#include "config/origins.h"
#include "log/log.h"

namespace wendro {
namespace {

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string flag_text(bool b) {
  return b ? "true" : "false";
}

std::string optional_flag_text(const std::optional<bool>& b) {
  return b ? "Some(" + flag_text(*b) + ")" : "None";
}

TrayMenuRow item(std::string_view id, std::string text, bool marked = false) {
  return TrayMenuRow{std::string(id), std::move(text), true, false, marked};
}

TrayMenuRow separator() {
  return TrayMenuRow{{}, {}, true, true, false};
}

}  // namespace

std::string tray_call_log_line(const TrayCallArgs& args) {
  return "wendro_set_tray_call_state: in_call=" + flag_text(args.in_call) +
         " muted=" + optional_flag_text(args.muted) + " deafened=" + optional_flag_text(args.deafened) +
         " ch=" + optional_quoted_form(args.channel_name);
}

TrayCallUpdate tray_call_update(const TrayCallArgs& args) {
  // An absent muted or deafened flag becomes false. The channel name is passed as given, absent
  // included.
  return TrayCallUpdate{args.channel_name, args.in_call, args.muted.value_or(false),
                        args.deafened.value_or(false)};
}

TrayMenu build_tray_menu(bool in_call, const std::optional<std::string>& channel, std::string_view origin,
                         const std::function<Result<bool>()>& autostart_is_enabled) {
  TrayMenu menu;
  if (in_call) {
    // A call without a channel name shows a generic label. The label row is disabled so it cannot
    // be clicked.
    TrayMenuRow label = item("tray_channel_label", "🔊  " + channel.value_or("В голосовом канале"));
    label.enabled = false;
    menu.push_back(std::move(label));
    menu.push_back(separator());
    menu.push_back(item("tray_toggle_mute", "Включить / выключить микрофон"));
    menu.push_back(item("tray_toggle_deafen", "Оглушить / включить звук"));
    menu.push_back(item("tray_leave_call", "Покинуть голосовой канал"));
    menu.push_back(separator());
  }
  menu.push_back(item("tray_open", "Открыть Wendro"));
  menu.push_back(item("tray_open_logs", "Открыть логи"));
  menu.push_back(separator());
  const auto autostart = autostart_is_enabled();
  // A failing autostart query shows the item unchecked.
  const bool autostart_on = autostart.ok() && *autostart;
  menu.push_back(item("tray_toggle_autostart",
                      (autostart_on ? "✓  " : "") + std::string("Запускать при старте Windows"),
                      autostart_on));
  menu.push_back(separator());
  const std::string_view active = without_trailing_slashes(origin);
  for (const TrayOrigin& row : tray_origins) {
    const bool on = without_trailing_slashes(row.url) == active;
    menu.push_back(item(row.id, (on ? "●  " : "○  ") + std::string(row.label), on));
  }
  menu.push_back(separator());
  menu.push_back(item("tray_quit", "Выйти"));
  return menu;
}

std::string tray_tooltip(const TrayCallState& state) {
  std::string tip = "Wendro";
  const auto add = [&tip](std::string_view part) {
    tip += " · ";
    tip += part;
  };
  if (state.in_call) {
    add(state.channel_name ? "В голосовом канале: " + *state.channel_name : "В голосовом канале");
    if (state.muted) add("Микрофон отключён");
  }
  // Example: in a call on channel "General", muted, with 3 unread, the tooltip is "Wendro · В
  // голосовом канале: General · Микрофон отключён · Непрочитано: 3". Deafened is never shown.
  if (state.unread_count != 0) add("Непрочитано: " + std::to_string(state.unread_count));
  return tip;
}

Result<void> apply_tray_call_state(TrayCallState& state, const TrayCallUpdate& update, const TrayOps& ops) {
  state.in_call = update.in_call;
  state.muted = update.muted;
  state.deafened = update.deafened;
  state.channel_name = update.channel_name;
  // The state is stored and the menu built before the tray check, so the update is kept even when
  // there is no tray.
  const TrayMenu menu =
      build_tray_menu(state.in_call, state.channel_name, ops.current_origin(), ops.autostart_is_enabled);
  if (!ops.tray_exists()) return {};
  if (auto set = ops.set_tray_menu(menu); !set) return set;
  // A failed menu or icon step returns early and leaves the later steps undone.
  auto image = ops.tray_icon_image();
  if (!image) return fail(image.error());
  if (auto set = ops.set_tray_icon(*image); !set) return set;
  return ops.set_tray_tooltip(tray_tooltip(state));
}

}  // namespace wendro
