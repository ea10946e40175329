// Helpers shared by the URL parser's files: percent-encode sets, UTF-8 decoding, host parsing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace wendro::url::detail {

// Failure texts; nullptr means success inside the parser.
inline constexpr const char* kEmptyHost = "empty host";
inline constexpr const char* kInvalidIdn = "invalid international domain name";
inline constexpr const char* kInvalidPort = "invalid port number";
inline constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
inline constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
inline constexpr const char* kInvalidDomainChar = "invalid domain character";
inline constexpr const char* kNoBase = "relative URL without a base";
inline constexpr const char* kTooLong = "URLs more than 4 GB are not supported";

// Percent-encode sets as bits; each set includes the ones before it.
enum EncodeSet : std::uint8_t {
  kC0Control = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
  kComponentSet = 64,
  kFormSet = 128,
};

struct EncodeTable {
  std::array<std::uint8_t, 256> bits{};
  constexpr EncodeTable() {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t b = 0;
      if (c < 0x20 || c > 0x7E) b |= kC0Control;
      if (b || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`') b |= kFragmentSet;
      if ((b & kC0Control) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') b |= kQuerySet;
      if ((b & kQuerySet) || c == '\'') b |= kSpecialQuerySet;
      if ((b & kQuerySet) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}') b |= kPathSet;
      if ((b & kPathSet) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
          (c >= '[' && c <= '^') || c == '|')
        b |= kUserinfoSet;
      if ((b & kUserinfoSet) || (c >= '$' && c <= '&') || c == '+' || c == ',') b |= kComponentSet;
      if ((b & kComponentSet) || c == '!' || (c >= '\'' && c <= ')') || c == '~') b |= kFormSet;
      bits[c] = b;
    }
  }
};
inline constexpr EncodeTable kEncode{};

inline bool in_set(unsigned char c, std::uint8_t set) {
  return (kEncode.bits[c] & set) != 0;
}

inline void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[3] = {'%', kHex[c >> 4], kHex[c & 15]};
  out.append(buf, 3);
}

inline void percent_encode_append(std::string& out, unsigned char c, std::uint8_t set) {
  if (in_set(c, set))
    percent_encode_byte(out, c);
  else
    out.push_back(static_cast<char>(c));
}

// Appends in, percent-encoding the bytes of the set; runs of plain bytes are copied at once.
void percent_encode_append(std::string& out, std::string_view in, std::uint8_t set);

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 decode with replacement: every ill-formed subsequence becomes U+FFFD as the Encoding Standard
// decides.
void utf8_decode_replacing(std::string_view in, std::string& out);
bool is_valid_utf8(std::string_view in);

// The host parser: sets type and the serialised host (IPv6 in brackets), or answers a failure text.
const char* parse_host(std::string_view input, bool is_opaque, HostType& type, std::string& out);

}  // namespace wendro::url::detail
