// Percent-encoding, percent-decoding, UTF-8 decoding and the application/x-www-form-urlencoded parser.
#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace wendro::url {
namespace detail {

// Appends to out without clearing it: runs of bytes for which in_set is false are copied whole,
// and each other byte goes through percent_encode_byte.
void percent_encode_append(std::string& out, std::string_view in, std::uint8_t set) {
  const char* p = in.data();
  const char* end = p + in.size();
  out.reserve(out.size() + in.size());
  while (p < end) {
    const char* run = p;
    while (p < end && !in_set(static_cast<unsigned char>(*p), set)) ++p;
    out.append(run, p);
    if (p == end) break;
    percent_encode_byte(out, static_cast<unsigned char>(*p));
    ++p;
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at in[i], or 0 when it is ill-formed (Encoding Standard bounds).
// On failure, *consumed is how many bytes the decoder swallows before emitting U+FFFD (the maximal subpart).
std::size_t utf8_sequence(std::string_view in, std::size_t i, std::size_t* consumed) {
  unsigned char c = static_cast<unsigned char>(in[i]);
  std::size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  if (c < 0x80) return 1;
  // Lead bytes 80–C1 and F5–FF reach the last branch and are ill-formed, with one byte consumed.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    // E0 and F0 raise the lower bound of the second byte to rule out overlong forms; ED caps it
    // below the surrogates and F4 caps it at U+10FFFF.
    if (c == 0xE0) lower = 0xA0;
    if (c == 0xED) upper = 0x9F;
    need = 2;
  } else if (c >= 0xF0 && c <= 0xF4) {
    if (c == 0xF0) lower = 0x90;
    if (c == 0xF4) upper = 0x8F;
    need = 3;
  } else {
    *consumed = 1;
    return 0;
  }
  // Only the first continuation byte uses the narrowed bounds, since they reset after it. On
  // failure consumed counts the lead byte plus the valid continuation bytes, so for E2 82 41 it is
  // 2 and 41 is read again as ASCII.
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of input is ill-formed.
    if (i + k >= in.size()) {
      *consumed = k;
      return 0;
    }
    unsigned char b = static_cast<unsigned char>(in[i + k]);
    if (b < lower || b > upper) {
      *consumed = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view in) {
  for (std::size_t i = 0; i < in.size();) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    std::size_t len = utf8_sequence(in, i, &consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void utf8_decode_replacing(std::string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size();) {
    std::size_t start = i;
    while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) ++i;
    out.append(in.data() + start, i - start);
    if (i == in.size()) break;
    std::size_t consumed = 0;
    std::size_t len = utf8_sequence(in, i, &consumed);
    if (len) {
      out.append(in.data() + i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += consumed;
    }
  }
}

}  // namespace detail

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t copied = 0;  // the input before this is in `out`
  // Stopping when at + 2 reaches the end leaves a "%" among the last two bytes as it is, e.g.
  // "a%4".
  for (std::size_t at = input.find('%'); at != std::string_view::npos && at + 2 < input.size();
       at = input.find('%', at + 1)) {
    const int hi = detail::hex_value(static_cast<unsigned char>(input[at + 1]));
    const int lo = detail::hex_value(static_cast<unsigned char>(input[at + 2]));
    // The next search starts at at + 1, so "%%41" becomes "%A".
    if (hi < 0 || lo < 0) continue;  // a "%" without two hex digits stays
    out.append(input.substr(copied, at - copied));
    out.push_back(static_cast<char>(hi * 16 + lo));
    copied = at + 3;
    // With the loop's + 1 this resumes after the two digits.
    at += 2;
  }
  out.append(input.substr(copied));
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view raw) {
    // "+" becomes a space before percent-decoding, so "%2B" still yields a literal "+".
    std::string plus(raw);
    for (char& c : plus)
      if (c == '+') c = ' ';
    std::string bytes = percent_decode(plus);
    std::string text;
    text.reserve(bytes.size());
    detail::utf8_decode_replacing(bytes, text);
    return text;
  };
  std::size_t pos = 0;
  // The <= lets the text after the last "&" be handled; empty sequences, as in "a&&b", are
  // skipped.
  while (pos <= input.size()) {
    std::size_t amp = input.find('&', pos);
    if (amp == std::string_view::npos) amp = input.size();
    std::string_view seq = input.substr(pos, amp - pos);
    pos = amp + 1;
    if (seq.empty()) continue;
    std::size_t eq = seq.find('=');
    // Only the first "=" splits, so "a=b=c" gives "a" and "b=c"; without "=" the value is empty.
    std::string_view name = seq.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1);
    out.emplace_back(decode(name), decode(value));
  }
  return out;
}

}  // namespace wendro::url
