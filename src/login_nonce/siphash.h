// SipHash with a 128-bit key, 64-bit output: the fallback source of login nonces.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace wendro::login_nonce {

using SipKey = std::array<std::uint8_t, 16>;

// SipHash-1-3 (one compression round, three finalisation rounds).
std::uint64_t siphash13(const SipKey& key, std::span<const std::uint8_t> data);
// SipHash-2-4, the published variant; kept so the shared rounds are checked against its vectors.
std::uint64_t siphash24(const SipKey& key, std::span<const std::uint8_t> data);

}  // namespace wendro::login_nonce
