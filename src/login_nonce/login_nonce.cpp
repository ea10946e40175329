/*
 * Issues and checks one-time login nonces. generate_nonce fills 16 bytes from a RandomFill source,
 * or from two SipHash-1-3 digests when that fails, and spells them in hex. remember_nonce and
 * consume_nonce each hold the list's lock through a Guard for one append-and-prune or
 * prune-and-search, so expired entries are dropped on every use. begin_login chains making,
 * remembering and opening.
 */
#include "login_nonce/login_nonce.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <thread>

#include "login_nonce/siphash.h"

namespace wendro::login_nonce {
namespace {

// Not a secret: the fallback's output is only as unpredictable as its inputs.
constexpr SipKey kFallbackKey{0x57, 0x65, 0x6e, 0x64, 0x72, 0x6f, 0x2d, 0x6e,
                              0x6f, 0x6e, 0x63, 0x65, 0x2d, 0x6b, 0x65, 0x79};

void put_le64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The first half hashes nanoseconds since the epoch, the thread id's hash and the process id,
// eight bytes each. The second half hashes the first half together with this buffer's address.
void fill_from_hashes(std::array<std::uint8_t, 16>& bytes) {
  std::array<std::uint8_t, 24> first{};
  const auto time = std::chrono::system_clock::now().time_since_epoch();
  put_le64(first.data(),
           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(time).count()));
  put_le64(first.data() + 8, std::hash<std::thread::id>{}(std::this_thread::get_id()));
  put_le64(first.data() + 16, static_cast<std::uint64_t>(::getpid()));
  put_le64(bytes.data(), siphash13(kFallbackKey, first));

  std::array<std::uint8_t, 16> second{};
  std::copy_n(bytes.begin(), 8, second.begin());
  put_le64(second.data() + 8, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes.data())));
  put_le64(bytes.data() + 8, siphash13(kFallbackKey, second));
}

[[noreturn]] void nonce_store_poisoned() {
  std::fputs("nonce store poisoned\n", stderr);
  std::abort();
}

// The list's lock; an exception leaving the holder's scope marks the list poisoned.
class Guard {
 public:
  explicit Guard(LoginNonces& list)
      : list_(list), lock_(list.mutex), exceptions_(std::uncaught_exceptions()) {
    // lock_ is built before this body runs, so the poisoned flag is read under the lock; a
    // poisoned list ends the program rather than returning.
    if (list_.poisoned) nonce_store_poisoned();
  }
  ~Guard() {
    // This runs before lock_ is destroyed, so the flag is set while the lock is still held.
    // Comparing counts means an exception already in flight when the Guard was made does not
    // poison the list.
    if (std::uncaught_exceptions() > exceptions_) list_.poisoned = true;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  LoginNonces& list_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

}  // namespace

bool system_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A short read only advances done, and the loop asks for the rest.
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string generate_nonce(const RandomFill& fill) {
  std::array<std::uint8_t, 16> bytes{};
  // An empty fill and a failing fill both take the hash fallback.
  if (!fill || !fill(bytes)) fill_from_hashes(bytes);
  return nonce_hex(bytes);
}

std::string nonce_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // For example, 0x3c gives 0x3c >> 4 = 3, which is '3', and 0x3c & 0xF = 12, which is 'c'.
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

void remember_nonce(LoginNonces& list, std::string nonce, const Now& now) {
  Guard guard(list);
  list.entries.push_back({std::move(nonce), now()});
  prune_nonces(list.entries, now());
}

void prune_nonces(std::vector<LoginNonce>& entries, Clock::time_point now) {
  // duration_cast truncates: an age of 599.9 s counts as 599 and stays, while 600.0 s is removed;
  // erase_if keeps the order of the survivors.
  std::erase_if(entries, [now](const LoginNonce& e) {
    // Whole seconds, the fraction dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(now - e.created) >= kNonceLifetime;
  });
}

bool consume_nonce(LoginNonces& list, std::string_view candidate, const Now& now) {
  Guard guard(list);
  prune_nonces(list.entries, now());
  auto it = std::find_if(list.entries.begin(), list.entries.end(), [candidate](const LoginNonce& e) {
    return !candidate.empty() && e.nonce == candidate;
  });
  if (it == list.entries.end()) return false;
  // Erasing makes the nonce single-use: a second consume of the same text answers false.
  list.entries.erase(it);
  return true;
}

std::string desktop_login_url(std::string_view origin, std::string_view nonce) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin) + "/desktop-login?nonce=" + std::string(nonce);
}

Result<std::string> begin_login(LoginNonces& list, const std::function<std::string()>& active_origin,
                                const std::function<Result<void>(const std::string& url)>& open_in_browser,
                                const RandomFill& fill, const Now& now) {
  std::string nonce = generate_nonce(fill);
  // Remembered before the browser opens, so the nonce is listed when the link returns; if opening
  // fails it stays until it expires.
  remember_nonce(list, nonce, now);
  // Read after the list's lock is released: the two locks are never held together.
  const std::string url = desktop_login_url(active_origin(), nonce);
  auto opened = open_in_browser(url);
  if (!opened) return fail(opened.error());
  return nonce;
}

}  // namespace wendro::login_nonce
