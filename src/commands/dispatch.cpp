/*
 * Turns an invoke call's name into a ShellCommand and starts that command. match_command picks
 * candidates by the name's length and then compares whole texts. dispatch_command answers diag and
 * get_shell_version directly on the calling thread. Every other command gets the call moved into a
 * spawned task, which answers through the call's resolver. The five window commands share one
 * task, run_window_command, which reads the window argument once and turns each Result into JSON
 * with as_json.
 */
#include "commands/dispatch.h"

#include "commands/apply_update.h"
#include "commands/begin_login.h"
#include "commands/command_args.h"
#include "commands/diag.h"
#include "commands/set_active_origin.h"
#include "commands/tray_commands.h"
#include "commands/voice_commands.h"
#include "commands/window_commands.h"
#include "platform/core/runtime.h"

namespace wendro {

// Switching on the size means a name is compared only with the names of its own length. For
// example, a 19-byte name is checked against just two texts. A name of any other length, or one
// that differs in case, gives nullopt.
std::optional<ShellCommand> match_command(std::string_view n) {
  using C = ShellCommand;
  switch (n.size()) {
    case 11:
      if (n == "wendro_diag") return C::diag;
      break;
    case 18:
      if (n == "wendro_enter_voice") return C::enter_voice;
      if (n == "wendro_leave_voice") return C::leave_voice;
      if (n == "wendro_set_ptt_key") return C::set_ptt_key;
      if (n == "wendro_begin_login") return C::begin_login;
      break;
    case 19:
      if (n == "wendro_window_close") return C::window_close;
      if (n == "wendro_apply_update") return C::apply_update;
      break;
    case 20:
      if (n == "wendro_open_external") return C::open_external;
      break;
    case 22:
      if (n == "wendro_set_badge_count") return C::set_badge_count;
      if (n == "wendro_window_minimize") return C::window_minimize;
      break;
    case 24:
      if (n == "wendro_show_notification") return C::show_notification;
      if (n == "wendro_set_active_origin") return C::set_active_origin;
      if (n == "wendro_get_shell_version") return C::get_shell_version;
      if (n == "wendro_window_toggle_max") return C::window_toggle_max;
      if (n == "wendro_window_start_drag") return C::window_start_drag;
      break;
    case 26:
      if (n == "wendro_set_tray_call_state") return C::set_tray_call_state;
      if (n == "wendro_window_is_maximized") return C::window_is_maximized;
      break;
    default:
      break;
  }
  return std::nullopt;
}

namespace {

// The only payload type as_json hands on here; the window commands produce either bool or void.
nlohmann::json to_json(bool v) {
  return v;
}

// An error passes through unchanged. A void success becomes JSON null, and a value goes through
// to_json, so a Result<bool> answers true or false.
template <class T>
Result<nlohmann::json> as_json(const Result<T>& r) {
  if (!r) return fail(r.error());
  if constexpr (std::is_void_v<T>) {
    return nlohmann::json(nullptr);
  } else {
    return to_json(*r);
  }
}

// Owns the moved call. A missing or bad window argument rejects with its error before any window
// operation runs.
Task<void> run_window_command(ShellCommand command, InvokeCall call) {
  auto window = window_arg(call);
  if (!window) {
    call.resolver.reject(window.error());
    co_return;
  }
  switch (command) {
    case ShellCommand::window_is_maximized:
      call.resolver.answer(as_json(wendro_window_is_maximized(*window)));
      break;
    case ShellCommand::window_toggle_max:
      call.resolver.answer(as_json(wendro_window_toggle_max(*window)));
      break;
    case ShellCommand::window_minimize:
      call.resolver.answer(as_json(wendro_window_minimize(*window)));
      break;
    case ShellCommand::window_start_drag:
      call.resolver.answer(as_json(wendro_window_start_drag(*window)));
      break;
    case ShellCommand::window_close:
      // The answer first: both go through the main loop in order, and once the window has closed
      // nothing reaches the page. A close that cannot be posted means the loop, and the page, are gone.
      call.resolver.resolve(nullptr);
      (void)wendro_window_close(*window);
      break;
    default:
      // Reached only for a command that is not a window command; dispatch_command passes only the
      // five window commands here.
      call.resolver.reject(command_not_found_text(call.name));
      break;
  }
}

}  // namespace

// After true, the call may have been moved into a task, so the caller must not answer it again.
// The task owns it from then on.
bool dispatch_command(InvokeCall& call) {
  auto command = match_command(call.name);
  if (!command) return false;
  switch (*command) {
    case ShellCommand::diag: {
      // diag needs a "status" value; without one the call is rejected with value_arg's error text.
      auto status = value_arg(call.args, call.name, "status");
      if (!status) {
        call.resolver.reject(status.error());
        return true;
      }
      call.resolver.answer(wendro_diag(*status));
      return true;
    }
    case ShellCommand::get_shell_version: {
      auto app = app_handle_arg(call);
      if (!app) {
        call.resolver.reject(app.error());
        return true;
      }
      call.resolver.resolve(wendro_get_shell_version(*app));
      return true;
    }
    case ShellCommand::window_is_maximized:
    case ShellCommand::window_toggle_max:
    case ShellCommand::window_minimize:
    case ShellCommand::window_start_drag:
    case ShellCommand::window_close:
      // The call is moved into the task, so the task, not this frame, is the one that answers it.
      spawn_task(run_window_command(*command, std::move(call)));
      return true;
    case ShellCommand::set_active_origin:
      spawn_task(wendro_set_active_origin(std::move(call)));
      return true;
    case ShellCommand::apply_update:
      spawn_task(wendro_apply_update(std::move(call)));
      return true;
    case ShellCommand::open_external:
      spawn_task(wendro_open_external(std::move(call)));
      return true;
    case ShellCommand::set_badge_count:
      spawn_task(wendro_set_badge_count(std::move(call)));
      return true;
    case ShellCommand::show_notification:
      spawn_task(wendro_show_notification(std::move(call)));
      return true;
    case ShellCommand::set_tray_call_state:
      spawn_task(wendro_set_tray_call_state(std::move(call)));
      return true;
    case ShellCommand::begin_login:
      spawn_task(wendro_begin_login(std::move(call)));
      return true;
    case ShellCommand::enter_voice:
      spawn_task(wendro_enter_voice(std::move(call)));
      return true;
    case ShellCommand::leave_voice:
      spawn_task(wendro_leave_voice(std::move(call)));
      return true;
    case ShellCommand::set_ptt_key:
      spawn_task(wendro_set_ptt_key(std::move(call)));
      return true;
  }
  // Reached only for a value outside the enum's listed members, since every listed member returns
  // above.
  return false;
}

}  // namespace wendro
