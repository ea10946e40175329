/*
 * Builds the voice commands' log lines and status JSON, and runs the command bodies once the
 * caller holds the lock. All arming and disarming goes through register_ptt and unregister_ptt,
 * which keep PttState::active_key. set_ptt_key_locked re-arms only while a key is armed.
 * enter_voice_locked arms on request and reports the outcome through emit_status.
 * leave_voice_locked disarms.
 */
#include "ptt/ptt_voice.h"

#include <nlohmann/json.hpp>

#include "log/log.h"

namespace wendro::ptt {

std::string write_ptt_status(const PttStatus& status) {
  nlohmann::ordered_json j;
  j["ok"] = status.ok;
  j["key"] = status.key;
  // An absent error is written as JSON null, so the page always sees all three keys.
  j["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr);
  // A key name from the page may hold broken UTF-8; the page still gets an answer.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string set_ptt_key_log_line(std::string_view key) {
  return "wendro_set_ptt_key: key=" + quoted_form(key);
}

std::string enter_voice_log_line(const std::optional<std::string>& channel_name,
                                 std::optional<bool> ptt_enabled, const std::optional<std::string>& ptt_key) {
  // Example: true gives "Some(true)", and nullopt gives "None".
  std::string flag = ptt_enabled ? std::string("Some(") + (*ptt_enabled ? "true" : "false") + ")" : "None";
  return "wendro_enter_voice: channel=" + optional_quoted_form(channel_name) + " ptt_enabled=" + flag +
         " ptt_key=" + optional_quoted_form(ptt_key);
}

std::string enter_voice_register_failed_line(std::string_view error) {
  return "wendro_enter_voice: register failed: " + std::string(error);
}

Result<void> set_ptt_key_locked(PttState& state, std::string_view key, const LogLine& log) {
  // A key given while nothing is armed is not kept.
  if (!state.active_key) return {};
  return register_ptt(state.active_key, key, log);
}

Result<void> enter_voice_locked(PttState& state, std::optional<bool> ptt_enabled,
                                const std::optional<std::string>& ptt_key, const LogLine& log,
                                const std::function<void(const std::string& status_json)>& emit_status) {
  // A missing flag counts as false: nothing is armed, no status is emitted, and a key armed
  // earlier stays armed.
  if (!ptt_enabled.value_or(false)) {
    log(kEnterVoiceNoShortcutLine);
    return {};
  }
  const std::string key = ptt_key.value_or("");
  auto armed = register_ptt(state.active_key, key, log);
  if (armed) {
    emit_status(write_ptt_status({.ok = true, .key = key, .error = std::nullopt}));
    return {};
  }
  // register_ptt changes nothing on an unknown name, so any earlier key stays armed. The error is
  // logged, sent to the page and returned.
  log(enter_voice_register_failed_line(armed.error()));
  emit_status(write_ptt_status({.ok = false, .key = key, .error = armed.error()}));
  return armed;
}

void leave_voice_locked(PttState& state, const LogLine& log) {
  unregister_ptt(state.active_key, log);
}

}  // namespace wendro::ptt
