/*
 * Checks web addresses before they reach the browser, and builds escaped notification text.
 * external_url trims Unicode white space from both ends and accepts only an http or https scheme.
 * open_external logs the accepted url and hands it to the caller's browser callback. xml_escape
 * decodes the text to code points and re-encodes it with entities. toast_xml places the escaped
 * title and body into a fixed toast template.
 */
#include "tray/external_links.h"

#include <algorithm>
#include <cstdint>

#include "platform/url/utf8.h"

namespace wendro {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The byte length of the text's last UTF-8 sequence (at most four bytes back).
std::size_t last_sequence_length(std::string_view s) {
  // Counts continuation bytes (10xxxxxx) backwards. Example: text ending C3 A9 gives 2. A run of
  // continuation bytes stops at four or at the text's start.
  std::size_t n = 1;
  while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
  return n;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  while (!s.empty()) {
    // Four bytes hold any one UTF-8 sequence, so decoding them yields the first character. Only
    // that character's encoded length is removed.
    const std::size_t n = std::min<std::size_t>(s.size(), 4);
    const std::u32string first = url::decode_utf8(s.substr(0, n));
    if (first.empty() || !is_white_space(first.front())) break;
    s.remove_prefix(url::encode_utf8(first.substr(0, 1)).size());
  }
  while (!s.empty()) {
    const std::size_t n = last_sequence_length(s);
    const std::u32string last = url::decode_utf8(s.substr(s.size() - n));
    // Stops when the tail does not decode to exactly one character, so a broken trailing sequence
    // is kept.
    if (last.size() != 1 || !is_white_space(last.front())) break;
    s.remove_suffix(n);
  }
  return s;
}

bool starts_with_ascii_lower(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::string> external_url(std::string_view url) {
  const std::string_view trimmed = trim_unicode_white_space(url);
  if (trimmed.empty()) return fail("empty url");
  // Lower-casing only ASCII is enough here: no other character lower-cases to a letter of "http".
  if (!starts_with_ascii_lower(trimmed, "https://") && !starts_with_ascii_lower(trimmed, "http://"))
    return fail("only http(s) urls are accepted");
  // The returned text keeps the url's letter case; only the scheme check ignores case.
  return std::string(trimmed);
}

Result<void> open_external(std::string_view url, const OpenExternalOps& ops) {
  auto target = external_url(url);
  if (!target) return fail(target.error());
  ops.log("wendro_open_external: " + *target);
  return ops.open_in_browser(*target);
}

std::string show_notification_log_line(std::string_view title) {
  return "wendro_show_notification: title=" + std::string(title);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : url::decode_utf8(text)) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
        url::append_utf8(out, c);
    }
  }
  return out;
}

std::string toast_xml(std::string_view title, std::string_view body) {
  return "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text id=\"1\">" +
         xml_escape(title) + "</text><text id=\"2\"></text><text id=\"3\">" + xml_escape(body) +
         "</text></binding></visual><audio silent=\"true\"/></toast>";
}

}  // namespace wendro
