// The voice commands' records and rules: the armed key name, the status the page is told after an
// arming attempt, and the commands' decisions once the caller holds the ptt_state lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "ptt/ptt_hook.h"

namespace wendro::ptt {

// The key name register_ptt last armed, exactly as the page passed it.
struct PttState {
  std::optional<std::string> active_key;
};

// Payload of "shell:ptt-status".
struct PttStatus {
  bool ok = false;
  std::string key;
  std::optional<std::string> error;
};

inline constexpr std::string_view kPttStatusEvent = "shell:ptt-status";

// Compact JSON with the keys in the order ok, key, error.
std::string write_ptt_status(const PttStatus& status);

std::string set_ptt_key_log_line(std::string_view key);
std::string enter_voice_log_line(const std::optional<std::string>& channel_name,
                                 std::optional<bool> ptt_enabled, const std::optional<std::string>& ptt_key);
std::string enter_voice_register_failed_line(std::string_view error);
inline constexpr std::string_view kEnterVoiceNoShortcutLine =
    "wendro_enter_voice: ptt_enabled=false, no shortcut registered";
inline constexpr std::string_view kLeaveVoiceLine = "wendro_leave_voice";

// The commands' bodies between taking and releasing the lock. `emit_status` gets the status JSON.
Result<void> set_ptt_key_locked(PttState& state, std::string_view key, const LogLine& log);
Result<void> enter_voice_locked(PttState& state, std::optional<bool> ptt_enabled,
                                const std::optional<std::string>& ptt_key, const LogLine& log,
                                const std::function<void(const std::string& status_json)>& emit_status);
void leave_voice_locked(PttState& state, const LogLine& log);

}  // namespace wendro::ptt
