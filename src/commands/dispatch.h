// The shell's own command set and its dispatcher, the command handler of the window shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/bridge/bridge.h"

namespace wendro {

enum class ShellCommand : std::uint8_t {
  diag,
  enter_voice,
  leave_voice,
  set_ptt_key,
  begin_login,
  window_close,
  apply_update,
  open_external,
  set_badge_count,
  window_minimize,
  show_notification,
  set_active_origin,
  get_shell_version,
  window_toggle_max,
  window_start_drag,
  set_tray_call_state,
  window_is_maximized,
};

// The command of that exact name: by length first, then byte for byte; no allocation.
std::optional<ShellCommand> match_command(std::string_view name);

// Main thread. True when the name is one of the seventeen and its body is built (the call is then
// answered by the command); false leaves the call untouched.
bool dispatch_command(InvokeCall& call);

}  // namespace wendro
