/*
 * Maps push-to-talk key names to key codes and turns raw key-down and key-up notifications into
 * "ptt:down" and "ptt:up" events. register_ptt stores the code in ptt_vk, clears ptt_key_down and
 * only then sets ptt_enabled. The watch thread then calls ptt_hook_proc for each key, which
 * filters through ptt_transition and emits through the emitter held in app_cell. start_ptt_hook
 * installs that emitter once and spawns the watch thread at most once, guarded by
 * ptt_hook_started.
 */
#include "ptt/ptt_hook.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "log/log.h"
#include "platform/bridge/events.h"
#include "platform/core/app.h"
#include "platform/core/port.h"

namespace wendro::ptt {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint32_t code;
};

// Letters are matched apart; modifiers exist only in their left and right forms.
constexpr NamedKey kNamedKeys[] = {
    {"`", 0xC0},          {"BACKQUOTE", 0xC0}, {"F1", 0x70},       {"F2", 0x71},        {"F3", 0x72},
    {"F4", 0x73},         {"F5", 0x74},        {"F6", 0x75},       {"F7", 0x76},        {"F8", 0x77},
    {"F9", 0x78},         {"F10", 0x79},       {"F11", 0x7A},      {"F12", 0x7B},       {"TAB", 0x09},
    {"ESC", 0x1B},        {"ESCAPE", 0x1B},    {"SPACE", 0x20},    {"ENTER", 0x0D},     {"LALT", 0xA4},
    {"LEFTALT", 0xA4},    {"RALT", 0xA5},      {"RIGHTALT", 0xA5}, {"LCTRL", 0xA2},     {"LEFTCTRL", 0xA2},
    {"RCTRL", 0xA3},      {"RIGHTCTRL", 0xA3}, {"LSHIFT", 0xA0},   {"LEFTSHIFT", 0xA0}, {"RSHIFT", 0xA1},
    {"RIGHTSHIFT", 0xA1},
};

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of a well-formed sequence at the start of `s` and its length; 0 length when the
// bytes there are not one (such a byte is no white space, so trimming stops at it).
std::pair<char32_t, std::size_t> decode_at(std::string_view s) {
  // s must be non-empty, and both callers in this file check that first.
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t len = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 0;
  if (len == 0 || len > s.size()) return {0, 0};
  // The lead byte's payload mask is 0x7F >> len. For example, len 3 gives 0x0F, keeping the low
  // four bits of an E_ byte.
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {cp, len};
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    auto [cp, len] = decode_at(s);
    if (len == 0 || !is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Steps back over at most three continuation bytes to reach the lead byte of the final
    // sequence.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    auto [cp, len] = decode_at(s.substr(start));
    // A final sequence that is malformed, or shorter than the bytes stepped over, stops trimming.
    if (len != s.size() - start || !is_white_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

// Null until the first start_ptt_hook call. After that it holds the emitter for the rest of the
// process.
std::atomic<const EmitEvent*> app_cell{nullptr};

}  // namespace

std::optional<std::uint32_t> key_code_for_name(std::string_view name) {
  // Only ASCII letters are uppercased after trimming, so " a " becomes "A" and maps to code 65.
  std::string upper(trim_white_space(name));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') return static_cast<std::uint32_t>(upper[0]);
  for (const auto& k : kNamedKeys) {
    if (k.name == upper) return k.code;
  }
  return std::nullopt;
}

std::string unsupported_key_error(std::string_view key) {
  return "unsupported ptt key: " + std::string(key);
}

std::optional<KeyAction> key_action_for_message(std::uint32_t message) {
  switch (message) {
    case 0x100:  // WM_KEYDOWN
    case 0x104:  // WM_SYSKEYDOWN
      return KeyAction::down;
    case 0x101:  // WM_KEYUP
    case 0x105:  // WM_SYSKEYUP
      return KeyAction::up;
    default:
      return std::nullopt;
  }
}

void handle_ptt_event(std::string_view name, const LogLine& log, const EmitEvent* emit) {
  log("handle_ptt_event: " + std::string(name));
  // Nothing is emitted when the emitter pointer is null or holds no callable.
  if (emit != nullptr && *emit) (*emit)(name);
}

const char* ptt_transition(std::uint32_t vk, KeyAction action) {
  // Returns an event name only for the registered key while it is enabled. A down is reported only
  // when the key is not already down, and an up only when a down was recorded, so an up without a
  // prior down emits nothing.
  if (!ptt_enabled.load(std::memory_order_seq_cst)) return nullptr;
  if (vk != ptt_vk.load(std::memory_order_seq_cst)) return nullptr;
  if (action == KeyAction::down) {
    // An auto-repeat finds the flag already set.
    return ptt_key_down.exchange(true, std::memory_order_seq_cst) ? nullptr : "ptt:down";
  }
  return ptt_key_down.exchange(false, std::memory_order_seq_cst) ? "ptt:up" : nullptr;
}

void ptt_hook_proc(std::uint32_t vk, KeyAction action, const LogLine& log, const EmitEvent* emit) {
  if (const char* event = ptt_transition(vk, action)) handle_ptt_event(event, log, emit);
}

void ptt_hook_proc(std::uint32_t vk, KeyAction action) {
  if (const char* event = ptt_transition(vk, action)) {
    // Logs to write_log and uses the installed emitter. Before start_ptt_hook, ptt_app() is null
    // and nothing is emitted.
    handle_ptt_event(event, LogLine(&write_log), ptt_app());
  }
}

const EmitEvent* ptt_app() {
  return app_cell.load(std::memory_order_acquire);
}

void start_ptt_hook(EmitEvent emit, std::function<void()> hook_thread) {
  // The first emitter stays; it lives as long as the process, since the watch may read it at exit.
  auto* fresh = new EmitEvent(std::move(emit));
  const EmitEvent* expected = nullptr;
  // Another emitter is already installed, so the new one is discarded.
  if (!app_cell.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
  // Later calls return here, so at most one watch thread runs.
  if (ptt_hook_started.exchange(true, std::memory_order_seq_cst)) return;
  try {
    // Failing to create the thread is treated as fatal, and the process aborts.
    std::thread(std::move(hook_thread)).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::abort();
  }
}

void start_ptt_hook(const AppHandle& app) {
  port::Port* platform = app.port();
  // The watch may be null, in which case the thread only logs and exits.
  port::KeyWatch* watch = platform != nullptr ? platform->key_watch() : nullptr;
  start_ptt_hook([](std::string_view name) { (void)emit_event(name, nullptr); },
                 [watch] {
                   if (watch == nullptr) {
                     write_log("hook_thread: no key watch on this platform");
                     return;
                   }
                   watch->run([](std::uint32_t vk, bool down) {
                     ptt_hook_proc(vk, down ? KeyAction::down : KeyAction::up);
                   });
                 });
}

Result<void> register_ptt(std::optional<std::string>& active_key, std::string_view key, const LogLine& log) {
  log("register_ptt(hook): requested key=" + quoted_form(key));
  const auto code = key_code_for_name(key);
  // An unknown name returns before any shared state changes, so the previous registration stays in
  // force.
  if (!code) return fail(unsupported_key_error(key));
  // The watch sees the new code before it sees the key armed.
  ptt_vk.store(*code, std::memory_order_seq_cst);
  ptt_key_down.store(false, std::memory_order_seq_cst);
  ptt_enabled.store(true, std::memory_order_seq_cst);
  // The key is stored as given, untrimmed, while the code came from the trimmed and uppercased
  // form.
  active_key = std::string(key);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = "register_ptt(hook): active vk=0x";
  // Only the low eight bits of the code are printed, as two hex digits.
  line += kHex[(*code >> 4) & 0xF];
  line += kHex[*code & 0xF];
  log(line);
  return {};
}

void unregister_ptt(std::optional<std::string>& active_key, const LogLine& log) {
  if (!active_key) {
    log("unregister_ptt(hook): no active key");
    return;
  }
  log("unregister_ptt(hook): disabling");
  // Disabling comes first so ptt_transition ignores keys before the down flag is cleared.
  ptt_enabled.store(false, std::memory_order_seq_cst);
  ptt_key_down.store(false, std::memory_order_seq_cst);
  active_key.reset();
}

}  // namespace wendro::ptt
