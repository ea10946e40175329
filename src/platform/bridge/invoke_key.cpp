/*
 * Makes the process's invoke key once, from the kernel's random generator and Z85-encoded. It also
 * compares a key a page presents with it, in time that does not depend on where the two first
 * differ.
 */
#include "platform/bridge/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/bridge/z85.h"

namespace wendro {
namespace {

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted by a signal (EINTR), so the loop
  // repeats until all 16 bytes are set.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the system's generator the bridge cannot be secured; starting without it would be worse.
      std::fputs("bridge: getrandom failed, cannot make the invoke key\n", stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  return *z85_encode(bytes);
}

}  // namespace

const std::string& invoke_key() {
  static const std::string key = make_invoke_key();
  return key;
}

bool invoke_key_matches(std::string_view given) {
  const std::string& key = invoke_key();
  if (given.size() != key.size()) return false;
  unsigned char diff = 0;
  // Every byte's difference is ORed in and the loop always runs the full length, so only the
  // length check exits early.
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

}  // namespace wendro
