// Push-to-talk: the key-name table, the flags the key watch reads, the watch's transition rule and
// the arming and disarming of one key.
//
// Threads: the key watch calls ptt_hook_proc on its own thread and takes no lock; register_ptt and
// unregister_ptt run on a worker under the caller's lock of the armed key name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {
class AppHandle;
}

namespace wendro::ptt {

// Shared with the key watch: every access is a sequentially consistent load, store or exchange.
inline std::atomic<bool> ptt_enabled{false};       // armed
inline std::atomic<bool> ptt_key_down{false};      // "ptt:down" sent, no "ptt:up" yet
inline std::atomic<std::uint32_t> ptt_vk{0};       // Windows virtual-key code of the armed key
inline std::atomic<bool> ptt_hook_started{false};  // never cleared

// The virtual-key code of a key name: trimmed of Unicode white space, ASCII upper-cased, then
// matched whole. Nothing for any other name (digits, F13 and above, side-less modifiers, ...).
std::optional<std::uint32_t> key_code_for_name(std::string_view name);

// "unsupported ptt key: " + the name exactly as the page passed it.
std::string unsupported_key_error(std::string_view key);

enum class KeyAction : std::uint8_t { down, up };

// The action of a Windows keyboard message: key-down and system key-down, key-up and system key-up.
std::optional<KeyAction> key_action_for_message(std::uint32_t message);

using LogLine = std::function<void(std::string_view line)>;
// Delivers an event with a null payload to every page; failures are the callee's to drop.
using EmitEvent = std::function<void(std::string_view name)>;

// Logs "handle_ptt_event: " + name, then emits it when there is an emitter.
void handle_ptt_event(std::string_view name, const LogLine& log, const EmitEvent* emit);

// The transition one keystroke causes: "ptt:down", "ptt:up" or nothing. For a key that does not
// match it does two atomic loads and nothing else.
const char* ptt_transition(std::uint32_t vk, KeyAction action);

// The hook procedure's rule, with its side effects given.
void ptt_hook_proc(std::uint32_t vk, KeyAction action, const LogLine& log, const EmitEvent* emit);
// The same through the diagnostic log and the emitter that start_ptt_hook stored.
void ptt_hook_proc(std::uint32_t vk, KeyAction action);

// The emitter start_ptt_hook stored, or null before it ran.
const EmitEvent* ptt_app();

// Stores `emit` unless an emitter is already stored, then runs `hook_thread` on a new detached
// thread unless one was started before. A thread that cannot be created ends the program.
void start_ptt_hook(EmitEvent emit, std::function<void()> hook_thread);
// The same with the port's key watch, whose keystrokes go to ptt_hook_proc, and events to every
// page. Main thread (the port is asked there).
void start_ptt_hook(const AppHandle& app);

// Arms `key` and records it, exactly as passed, in `active_key`; on an unknown name answers
// unsupported_key_error and changes nothing.
Result<void> register_ptt(std::optional<std::string>& active_key, std::string_view key, const LogLine& log);
// Disarms and forgets the armed name; the last code stays in ptt_vk.
void unregister_ptt(std::optional<std::string>& active_key, const LogLine& log);

}  // namespace wendro::ptt
