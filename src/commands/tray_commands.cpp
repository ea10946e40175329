/*
 * Page commands for the tray call state, the unread badge, external links and desktop
 * notifications. Each task reads its arguments and rejects with the first error it finds. The tray
 * and badge commands then run their logic under the TrayCallState lock and answer the Result once
 * the lock is released. The badge and link logic receive bundles of functions (BadgeOps,
 * OpenExternalOps) built from the app handle, so that logic never reaches the window or the
 * desktop itself. Opening links and showing notifications is handed to the main thread.
 */
#include "commands/tray_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "badge/badge.h"
#include "commands/command_args.h"
#include "config/app_config.h"
#include "log/log.h"
#include "platform/core/desktop.h"
#include "platform/core/tray.h"
#include "tray/external_links.h"
#include "tray/tray_menu.h"
#include "tray/tray_wiring.h"

namespace wendro {
namespace {

// The entry docks know the program by: its desktop file.
std::string launcher_uri() {
  return "application://" + std::string(APP_IDENTIFIER) + ".desktop";
}

}  // namespace

Task<void> wendro_set_tray_call_state(InvokeCall call) {
  TrayCallArgs args;
  auto in_call = flag_arg(call.args, call.name, "in_call");
  auto muted = optional_flag_arg(call.args, call.name, "muted");
  auto deafened = optional_flag_arg(call.args, call.name, "deafened");
  auto channel = optional_text_arg(call.args, call.name, "channel_name");
  auto app = app_handle_arg(call);
  auto state = state_arg<Locked<TrayCallState>>(call);
  // All six arguments are read before any is checked. The first failure then rejects, in this
  // fixed order: in_call, muted, deafened, channel_name, app, state. A null pointer in the braced
  // list marks a success.
  for (const std::string* error :
       {in_call ? nullptr : &in_call.error(), muted ? nullptr : &muted.error(),
        deafened ? nullptr : &deafened.error(), channel ? nullptr : &channel.error(),
        app ? nullptr : &app.error(), state ? nullptr : &state.error()}) {
    if (error != nullptr) {
      call.resolver.reject(*error);
      co_return;
    }
  }
  // Every Result holds a value here, because the loop has returned on any failure.
  args = {*in_call, *muted, *deafened, *channel};
  write_log(tray_call_log_line(args));
  Result<void> outcome;
  {
    auto guard = co_await (*state)->lock();
    // Holding the guard for the whole apply keeps tray calls that run at the same time from
    // interleaving their updates.
    outcome = apply_tray_call_state(*guard, tray_call_update(args), tray_ops(*app));
  }  // released before the answer
  call.resolver.answer(outcome);
}

// Checks count, app and state in that order; each failure rejects and returns before anything is
// logged.
Task<void> wendro_set_badge_count(InvokeCall call) {
  auto count = count_arg(call.args, call.name, "count");
  if (!count) {
    call.resolver.reject(count.error());
    co_return;
  }
  auto app = app_handle_arg(call);
  if (!app) {
    call.resolver.reject(app.error());
    co_return;
  }
  auto state = state_arg<Locked<TrayCallState>>(call);
  if (!state) {
    call.resolver.reject(state.error());
    co_return;
  }
  write_log(badge_count_log_line(*count));
  // The tray functions are copied into BadgeOps, so set_unread_badge uses the same tray operations
  // as the call-state command.
  const TrayOps tray = tray_ops(*app);
  BadgeOps ops;
  ops.log = write_log;
  ops.tray_exists = tray.tray_exists;
  ops.set_tray_tooltip = tray.set_tray_tooltip;
  ops.tray_icon_image = tray.tray_icon_image;
  ops.set_tray_icon = tray.set_tray_icon;
  // Both window lambdas capture the app handle by value and look up "main" each time they run, not
  // once.
  ops.main_window_exists = [app = *app] { return app.get_window("main").has_value(); };
  // n captures this call's count for the launcher. A null badge passes no image to the window. An
  // overlay failure returns before the launcher is told, while a launcher failure is ignored.
  ops.set_overlay_icon = [app = *app, n = *count](const std::optional<RgbaImage>& badge) -> Result<void> {
    auto window = app.get_window("main");
    if (!window) return fail("no window main");
    std::optional<port::Image> overlay;
    if (badge) overlay = port_image(*badge);
    if (auto set = window_set_overlay_icon(*window, std::move(overlay)); !set) return set;
    // Docks that show a count of their own learn it too; they are not asked whether they listen.
    (void)set_launcher_count(app, launcher_uri(), n);
    return {};
  };
  Result<void> outcome;
  {
    auto guard = co_await (*state)->lock();
    outcome = set_unread_badge(*guard, *count, ops);
  }  // released before the answer
  call.resolver.answer(outcome);
}

Task<void> wendro_open_external(InvokeCall call) {
  auto url = text_arg(call.args, call.name, "url");
  if (!url) {
    call.resolver.reject(url.error());
    co_return;
  }
  auto app = app_handle_arg(call);
  if (!app) {
    call.resolver.reject(app.error());
    co_return;
  }
  OpenExternalOps ops;
  ops.log = write_log;
  ops.open_in_browser = [app = *app](const std::string& target) -> Result<void> {
    // The URI is opened on the main thread. A failure to reach the main thread becomes fail, and
    // otherwise open_uri's own Result is returned as it is.
    auto opened = ask_main([&] { return desktop::open_uri(app, target); });
    if (!opened) return fail(opened.error());
    return *opened;
  };
  call.resolver.answer(open_external(*url, ops));
  co_return;
}

Task<void> wendro_show_notification(InvokeCall call) {
  auto title = text_arg(call.args, call.name, "title");
  auto body = text_arg(call.args, call.name, "body");
  auto target = optional_text_arg(call.args, call.name, "target_url");  // checked, not used
  for (const std::string* error : {title ? nullptr : &title.error(), body ? nullptr : &body.error(),
                                   target ? nullptr : &target.error()}) {
    if (error != nullptr) {
      call.resolver.reject(*error);
      co_return;
    }
  }
  auto app = app_handle_arg(call);
  if (!app) {
    call.resolver.reject(app.error());
    co_return;
  }
  write_log(show_notification_log_line(*title));
  desktop::Notification n;
  n.app_name = std::string(PRODUCT_NAME);
  n.title = *title;
  n.body = *body;
  // The desktop entry is the same identifier that launcher_uri builds on.
  n.desktop_entry = std::string(APP_IDENTIFIER);
  // Queued for the main thread; whether the server then shows it is not waited for.
  call.resolver.answer(
      run_main([app = *app, n = std::move(n)] { desktop::notify(app, n, [](Result<std::uint32_t>) {}); }));
  co_return;
}

}  // namespace wendro
