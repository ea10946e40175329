/*
 * Push-to-talk commands. Each checks its arguments in order and rejects on the first error. It
 * writes its log line before taking the ptt_state lock, then runs the matching ptt routine on the
 * locked state. All three pass the same diagnostic LogLine, which forwards to write_log.
 */
#include "commands/voice_commands.h"

#include <string>

#include "commands/command_args.h"
#include "log/log.h"
#include "platform/bridge/events.h"
#include "ptt/ptt_voice.h"

namespace wendro {
namespace {

// A function-local static, built once even if the first calls come at the same time, and kept for
// the program's life. Every call therefore gets a reference to the same object.
const ptt::LogLine& diagnostic_log() {
  static const ptt::LogLine log(&write_log);
  return log;
}

}  // namespace

Task<void> wendro_set_ptt_key(InvokeCall call) {
  auto key = text_arg(call.args, call.name, "key");
  if (!key) {
    call.resolver.reject(key.error());
    co_return;
  }
  auto state = state_arg<Locked<ptt::PttState>>(call);
  if (!state) {
    call.resolver.reject(state.error());
    co_return;
  }
  // Logged before the lock is taken, so the line is written even while another voice command holds
  // the state.
  write_log(ptt::set_ptt_key_log_line(*key));
  Result<void> outcome;
  {
    auto ptt_state = co_await (*state)->lock();
    outcome = ptt::set_ptt_key_locked(*ptt_state, *key, diagnostic_log());
  }  // released before the answer
  call.resolver.answer(outcome);
}

Task<void> wendro_enter_voice(InvokeCall call) {
  auto channel_name = optional_text_arg(call.args, call.name, "channel_name");
  if (!channel_name) {
    call.resolver.reject(channel_name.error());
    co_return;
  }
  auto ptt_enabled = optional_flag_arg(call.args, call.name, "ptt_enabled");
  if (!ptt_enabled) {
    call.resolver.reject(ptt_enabled.error());
    co_return;
  }
  auto ptt_key = optional_text_arg(call.args, call.name, "ptt_key");
  if (!ptt_key) {
    call.resolver.reject(ptt_key.error());
    co_return;
  }
  auto state = state_arg<Locked<ptt::PttState>>(call);
  if (!state) {
    call.resolver.reject(state.error());
    co_return;
  }
  // channel_name is only logged; it is not passed to enter_voice_locked.
  write_log(ptt::enter_voice_log_line(*channel_name, *ptt_enabled, *ptt_key));
  Result<void> outcome;
  {
    auto ptt_state = co_await (*state)->lock();
    outcome = ptt::enter_voice_locked(
        *ptt_state, *ptt_enabled, *ptt_key, diagnostic_log(), [](const std::string& status_json) {
          // Sent as written, so the keys keep their order; a failure to deliver does not change the answer.
          (void)emit_event_text(ptt::kPttStatusEvent, status_json);
        });
  }
  call.resolver.answer(outcome);
}

Task<void> wendro_leave_voice(InvokeCall call) {
  auto state = state_arg<Locked<ptt::PttState>>(call);
  if (!state) {
    call.resolver.reject(state.error());
    co_return;
  }
  write_log(ptt::kLeaveVoiceLine);
  {
    auto ptt_state = co_await (*state)->lock();
    ptt::leave_voice_locked(*ptt_state, diagnostic_log());
  }
  // leave_voice_locked returns nothing, so this command always answers null once the lock is
  // released.
  call.resolver.resolve(nullptr);
}

}  // namespace wendro
