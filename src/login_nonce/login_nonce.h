// Desktop login: one-time nonces that the shell issues for the browser's login page and accepts back
// once, within their lifetime, in a "wendro://open" link.
//
// Threads: any. The list's mutex is held for one append-and-prune or prune-and-search and never
// together with another lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro::login_nonce {

using Clock = std::chrono::steady_clock;

struct LoginNonce {
  std::string nonce;  // 32 lower-case hexadecimal characters
  Clock::time_point created;
};

// An entry is valid while its age in whole seconds is below this.
inline constexpr std::chrono::seconds kNonceLifetime{600};

// The list in the order of issue. A holder that fails while holding the lock poisons it: the next
// user ends the program with "nonce store poisoned".
struct LoginNonces {
  std::mutex mutex;
  std::vector<LoginNonce> entries;
  bool poisoned = false;
};

using Now = std::function<Clock::time_point()>;
// Fills the buffer with random bytes; false when the source fails.
using RandomFill = std::function<bool(std::span<std::uint8_t> out)>;

// getrandom(2), retried when interrupted.
bool system_random(std::span<std::uint8_t> out);

// 16 random bytes as 32 lower-case hexadecimal digits; when `fill` fails, bytes hashed from the time,
// the thread and the process instead.
std::string generate_nonce(const RandomFill& fill = system_random);

// Each byte as two lower-case hexadecimal digits, high half first.
std::string nonce_hex(std::span<const std::uint8_t> bytes);

void remember_nonce(LoginNonces& list, std::string nonce, const Now& now = Clock::now);
// Keeps, in order, the entries younger than the lifetime at `now`. The caller holds the lock.
void prune_nonces(std::vector<LoginNonce>& entries, Clock::time_point now);
// True once for an issued, unexpired nonce equal byte for byte; it leaves the list.
bool consume_nonce(LoginNonces& list, std::string_view candidate, const Now& now = Clock::now);

// The login page of `origin` (its trailing slashes removed) for `nonce`.
std::string desktop_login_url(std::string_view origin, std::string_view nonce);

// The begin-login command after its arguments are read: a nonce is made and remembered, then the active
// origin is read and its login page opened. Answers the nonce, or the opener's error text.
Result<std::string> begin_login(LoginNonces& list, const std::function<std::string()>& active_origin,
                                const std::function<Result<void>(const std::string& url)>& open_in_browser,
                                const RandomFill& fill = system_random, const Now& now = Clock::now);

}  // namespace wendro::login_nonce
