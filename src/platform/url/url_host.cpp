// The host parser: IPv6, opaque hosts, domains (UTS #46 through ICU) and IPv4.
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/url/url_internal.h"

namespace wendro::url::detail {
namespace {

// Reports the bytes that no host may contain. Opaque hosts are checked against this set alone.
// Domains also refuse the extra bytes that the table below adds.
constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Built at compile time. It marks the forbidden host bytes plus every C0 control (0x00 to 0x1F),
// '%' and DEL (0x7F), so testing a domain byte takes one array index.
struct DomainTable {
  bool forbidden[256]{};
  constexpr DomainTable() {
    for (int c = 0; c < 256; ++c)
      forbidden[c] = is_forbidden_host(static_cast<unsigned char>(c)) || c <= 0x1F || c == '%' || c == 0x7F;
  }
};
constexpr DomainTable kDomain{};

// The unsigned char parameter keeps the index within 0..255, the size of the table.
bool is_forbidden_domain(unsigned char c) {
  return kDomain.forbidden[c];
}

// ---- IPv6 ----

const char* parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
  // The address starts zero-filled, so the pieces that "::" stands for are still zero after the
  // pieces are shifted at the end.
  address.fill(0);
  int piece = 0;
  // compress holds the piece index where "::" stood, or -1 when no "::" has been seen.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  // at() returns -1 past the end, so each lookahead stays in bounds without its own size check.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  // A leading colon must begin "::", so ":1::" fails here. For "::1", p becomes 2 and both piece
  // and compress become 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return kInvalidIpv6;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    // Text left after eight pieces cannot fit in the address.
    if (piece == 8) return kInvalidIpv6;
    if (at(p) == ':') {
      // A second "::" is refused.
      if (compress != -1) return kInvalidIpv6;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read. A fifth digit is left in place and then fails as an
    // unexpected character.
    while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    // A dot after the digits means they began an embedded IPv4 tail. p steps back by length so the
    // same digits are read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return kInvalidIpv6;
      p -= static_cast<std::size_t>(length);
      // The dotted tail fills two pieces, so it must begin at piece 6 or earlier.
      if (piece > 6) return kInvalidIpv6;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return kInvalidIpv6;
        }
        if (at(p) < '0' || at(p) > '9') return kInvalidIpv6;
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          // A zero followed by another digit is refused, so "0" passes but "01" fails.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return kInvalidIpv6;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return kInvalidIpv6;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return kInvalidIpv6;
      // The tail has consumed the rest of the input and advanced piece itself, so the plain store
      // of value below is skipped.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end of the input, as in "1:", is refused.
      if (at(p) == -1) return kInvalidIpv6;
    } else if (at(p) != -1) {
      return kInvalidIpv6;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces that follow "::" to the end of the address. For "1::2", piece ends at 3 and
  // compress is 2, so swaps is 1. The single swap moves 2 from address[2] to address[7], giving
  // 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return kInvalidIpv6;
  }
  return nullptr;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& a, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // At index 0 both colons are written. Elsewhere the previous piece has already written one
      // colon. For {1,0,0,0,0,0,0,2} the output is "[1::2]", and a run that reaches index 7 ends
      // as "1::".
      out.append(i == 0 ? "::" : ":");
      i += best - 1;
      continue;
    }
    std::uint16_t v = a[i];
    bool started = false;
    // Hex digits are written without leading zeros, but the last digit is always written, so 0
    // prints as "0" and 0x0abc prints as "abc".
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 15;
      if (d || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- IPv4 ----

// Answers the value (saturated above 2^32 + 1) or -1 on failure.
std::int64_t parse_ipv4_number(std::string_view in) {
  if (in.empty()) return -1;
  int radix = 10;
  // A "0x" or "0X" prefix selects hex. Any other leading 0 followed by more characters selects
  // octal. A lone "0" stays decimal.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  // A bare "0x" has no digits left and counts as zero.
  if (in.empty()) return 0;
  std::int64_t value = 0;
  for (char ch : in) {
    unsigned char c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16) {
      d = hex_value(c);
    } else {
      d = (c >= '0' && c <= '9') ? c - '0' : -1;
      if (radix == 8 && d >= 8) d = -1;
    }
    if (d < 0) return -1;
    // Values stop growing once they pass 2^32, so the result fits in int64 and still exceeds every
    // limit the caller checks. "4294967297" and any longer number both give 2^32 + 1.
    if (value <= (std::int64_t{1} << 32)) value = value * radix + d;
    if (value > (std::int64_t{1} << 32)) value = (std::int64_t{1} << 32) + 1;
  }
  return value;
}

// Decides whether a host goes to the IPv4 parser. After one trailing dot is dropped, the last
// label must be all digits or parse as an IPv4 number. "a.0x1f" and "a.1" qualify, while "a.com"
// and "a.." do not, since an empty label returns -1.
bool ends_in_number(std::string_view s) {
  if (s.empty()) return false;
  std::string_view body =
      s.back() == '.' ? s.substr(0, s.size() - 1) : s;  // a trailing empty part is dropped
  std::size_t dot = body.rfind('.');
  std::string_view last = dot == std::string_view::npos ? body : body.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last)
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
    if (digits) return true;
  }
  return parse_ipv4_number(last) >= 0;
}

const char* parse_ipv4(std::string_view s, std::uint32_t& out) {
  std::array<std::int64_t, 4> numbers{};
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);  // a trailing empty part is dropped
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = s.find('.', pos);
    std::string_view part = s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    // The count is checked before parsing, so a fifth part fails even when it is a valid number.
    if (count == 4) return kInvalidIpv4;
    std::int64_t v = parse_ipv4_number(part);
    if (v < 0) return kInvalidIpv4;
    numbers[count++] = v;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // Every part except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return kInvalidIpv4;
  // The last part fills the bytes that remain, which number 5 - count. "1.2.65535" has three
  // parts, so the limit is 2^16 and the result is 1.2.255.255. A single part may use all 32 bits.
  if (numbers[count - 1] >= (std::int64_t{1} << (8 * (5 - count)))) return kInvalidIpv4;
  std::uint64_t ipv4 = static_cast<std::uint64_t>(numbers[count - 1]);
  // Each earlier part is placed in its own byte, starting from the top byte.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += static_cast<std::uint64_t>(numbers[i]) << (8 * (3 - i));
  out = static_cast<std::uint32_t>(ipv4);
  return nullptr;
}

void serialize_ipv4(std::uint32_t v, std::string& out) {
  // Bytes are written most significant first, as decimal without leading zeros.
  for (int i = 3; i >= 0; --i) {
    out.append(std::to_string((v >> (8 * i)) & 255));
    if (i) out.push_back('.');
  }
}

// ---- domains ----

const UIDNA* uts46() {
  // The function-local static is initialised once, even under concurrent first calls. A failed
  // open is cached as null, so later calls report an invalid IDN without retrying.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                         UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                     &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

// ICU reports these although the URL Standard turns CheckHyphens and VerifyDnsLength off.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Without CheckHyphens a label must still not begin with "xn--" once decoded, a rule ICU's data predates.
bool decodes_to_ace_prefix(const UIDNA* idna, const std::string& ascii) {
  // The buffer gets four bytes per ASCII byte plus slack for the decoded UTF-8. An ICU failure
  // counts as decoding to the prefix, so the caller refuses the domain.
  std::string unicode(ascii.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len = uidna_nameToUnicodeUTF8(idna, ascii.data(), static_cast<int32_t>(ascii.size()),
                                        unicode.data(), static_cast<int32_t>(unicode.size()), &info, &status);
  if (U_FAILURE(status)) return true;
  unicode.resize(static_cast<std::size_t>(len));
  std::size_t start = 0;
  // The loop runs up to and including the position after the last dot, so the final label is
  // checked too.
  while (start <= unicode.size()) {
    std::size_t dot = unicode.find('.', start);
    if (dot == std::string::npos) dot = unicode.size();
    // A label matches only if it begins with "xn--" and has at least four code units before its
    // dot.
    if (unicode.compare(start, 4, "xn--") == 0 && dot - start >= 4) return true;
    start = dot + 1;
  }
  return false;
}

bool has_ace_label(std::string_view d) {
  for (std::size_t i = 0; i + 4 <= d.size(); ++i) {
    // The `| 0x20` lowers ASCII letters, so "XN--" and "xN--" at the start of any label count as
    // well.
    if ((i == 0 || d[i - 1] == '.') && (d[i] | 0x20) == 'x' && (d[i + 1] | 0x20) == 'n' && d[i + 2] == '-' &&
        d[i + 3] == '-')
      return true;
  }
  return false;
}

const char* domain_to_ascii(std::string_view domain, std::string& out) {
  bool ascii = true;
  for (char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Only ASCII input with no punycode label skips ICU. Anything else goes through full UTS #46
  // processing.
  if (ascii && !has_ace_label(domain)) {
    // UTS #46 maps plain ASCII to its lower case and nothing else when no label is punycode.
    out.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
      char c = domain[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return kInvalidIdn;
    // Keeps the length within the int32_t that the ICU call takes.
    if (domain.size() > 0x7FFFFFF) return kInvalidIdn;
    // This first buffer is a guess. On overflow ICU reports the length it needs, and the second
    // attempt uses that length.
    out.resize(domain.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                           out.data(), static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.resize(static_cast<std::size_t>(len) + 1);
        continue;
      }
      // Any ICU error outside the ignored set refuses the domain.
      if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return kInvalidIdn;
      out.resize(static_cast<std::size_t>(len));
      // The decode-back check runs only when ICU flagged hyphens in the third and fourth
      // positions, which is the one case where a decoded label can begin with "xn--".
      if ((info.errors & UIDNA_ERROR_HYPHEN_3_4) && decodes_to_ace_prefix(idna, out)) return kInvalidIdn;
      break;
    }
  }
  // A conversion that produces no bytes is reported as an empty host.
  if (out.empty()) return kEmptyHost;
  return nullptr;
}

}  // namespace

const char* parse_host(std::string_view input, bool is_opaque, HostType& type, std::string& out) {
  out.clear();
  if (!input.empty() && input[0] == '[') {
    // The size check also refuses the lone "[", which cannot close itself.
    if (input.back() != ']' || input.size() < 2) return kInvalidIpv6;
    std::array<std::uint16_t, 8> address;
    if (const char* err = parse_ipv6(input.substr(1, input.size() - 2), address)) return err;
    serialize_ipv6(address, out);
    type = HostType::ipv6;
    return nullptr;
  }
  // Opaque hosts are checked only for forbidden host bytes. Controls and bytes above 0x7E are then
  // percent-encoded, and case is kept.
  if (is_opaque) {
    for (char c : input)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return kInvalidDomainChar;
    percent_encode_append(out, input, kC0Control);
    type = out.empty() ? HostType::empty : HostType::opaque;
    return nullptr;
  }
  std::string ascii;
  bool plain = false;
  // Without '%' the input needs no decoding. This loop lower-cases into ascii while it records any
  // non-ASCII byte and any forbidden domain byte.
  if (input.find('%') == std::string_view::npos) {
    // One pass for the common host: lower-case ASCII, no forbidden byte, no punycode label.
    ascii.resize(input.size());
    bool high = false, forbidden = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(input[i]);
      high |= c >= 0x80;
      forbidden |= kDomain.forbidden[c];
      ascii[i] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    // The lowered copy is final only for ASCII with no punycode label. Otherwise the original
    // input, not the lowered copy, goes through IDNA, and forbidden bytes are checked afterwards
    // on the IDNA output.
    if (!high && !has_ace_label(ascii)) {
      if (forbidden) return kInvalidDomainChar;
      plain = true;
    } else if (const char* err = domain_to_ascii(input, ascii)) {
      return err;
    }
  } else {
    // Percent-escapes are decoded to bytes first. Ill-formed UTF-8 then becomes U+FFFD before IDNA
    // sees it.
    std::string bytes = percent_decode(input);
    std::string domain;
    domain.reserve(bytes.size());
    utf8_decode_replacing(bytes, domain);
    if (const char* err = domain_to_ascii(domain, ascii)) return err;
  }
  // The fast path has already refused forbidden bytes, so only IDNA output is scanned here.
  if (!plain)
    for (char c : ascii)
      if (is_forbidden_domain(static_cast<unsigned char>(c))) return kInvalidDomainChar;
  if (ends_in_number(ascii)) {
    std::uint32_t v = 0;
    if (const char* err = parse_ipv4(ascii, v)) return err;
    serialize_ipv4(v, out);
    type = HostType::ipv4;
    return nullptr;
  }
  out = std::move(ascii);
  type = HostType::domain;
  return nullptr;
}

}  // namespace wendro::url::detail
