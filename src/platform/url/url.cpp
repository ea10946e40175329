// The basic URL parser (state machine), the URL record's getters and its origin.
//
// Where the parser fails, and the text it answers:
//   input or serialised URL longer than 4 GiB                   "URLs more than 4 GB are not supported"
//   no scheme and no base, or a base with an opaque path        "relative URL without a base"
//     (and a state override that rejects the scheme's start)
//   "@" followed by no host (authority state, host-missing)     "empty host"
//   host state: empty host before ":" or at the end (special)   "empty host"
//   domain to ASCII gives the empty string                      "empty host"
//   "[" without "]", or a bad IPv6 address                      "invalid IPv6 address"
//   UTS #46 processing fails (disallowed, punycode, bidi, ...)  "invalid international domain name"
//   forbidden domain code point after domain to ASCII,          "invalid domain character"
//     forbidden host code point in an opaque host, or ":" given to the hostname state override
//   the host ends in a number and is not a valid IPv4 address   "invalid IPv4 address"
//   port above 65535, a non-digit in the port                   "invalid port number"
//     (and an empty or invalid port under the port state override)
#include "platform/url/url.h"

#include <cstring>

#include "platform/url/url_internal.h"

namespace wendro::url {

using namespace detail;

// Switching on the length first rejects most other schemes without a string compare. The scheme
// must already be lower-case, as the parser stores it.
bool is_special_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "ws";
    case 3:
      return s == "wss" || s == "ftp";
    case 4:
      return s == "http" || s == "file";
    case 5:
      return s == "https";
    default:
      return false;
  }
}

// file is special but has no default port, so it falls through to nullopt.
std::optional<std::uint16_t> default_port(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return 80;
      break;
    case 3:
      if (s == "wss") return 443;
      if (s == "ftp") return 21;
      break;
    case 4:
      if (s == "http") return 80;
      break;
    case 5:
      if (s == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

namespace {

// at() returns this past the end, so each state can handle the end of input like one more code
// point.
constexpr int kEof = -1;

// Bytes that end a run in the authority and host states (the backslash only for special schemes).
enum : std::uint8_t { kAuthorityStop = 1, kHostStop = 2, kBackslash = 4, kSlash = 8, kQueryOrFragment = 16 };
// Built at compile time. '/', '?' and '#' carry several flags, while the backslash carries only
// kBackslash, which callers add to their stop mask only for special schemes.
struct StopTable {
  std::uint8_t bits[256]{};
  constexpr StopTable() {
    for (unsigned char c : {'@', '/', '?', '#'}) bits[c] |= kAuthorityStop;
    for (unsigned char c : {':', '/', '?', '#', '[', ']'}) bits[c] |= kHostStop;
    bits[static_cast<unsigned char>('\\')] = kBackslash;
    bits[static_cast<unsigned char>('/')] |= kSlash;
    bits[static_cast<unsigned char>('?')] |= kQueryOrFragment;
    bits[static_cast<unsigned char>('#')] |= kQueryOrFragment;
  }
};
constexpr StopTable kStops{};

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(int c) {
  // ASCII-only lowering: 'A' (65) + 32 gives 'a' (97); every other byte passes through unchanged.
  return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
}
bool is_scheme_char(int c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_drive_letter(std::string_view s) {
  // '|' counts as a drive separator here; the path state rewrites it to ':' in a file URL's first
  // segment.
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return is_drive_letter(s) && s[1] == ':';
}
// Example: "C:/x" and "C:" qualify, while "C:x" does not, because the third byte must end the
// segment.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  // Also accepts a percent-encoded dot: OR-ing 0x20 lowers 'E', so both "%2e" and "%2E" count.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      // Four bytes mix one literal dot with one encoded dot, as in ".%2e" or "%2E.".
      return (s[0] == '.' && is_single_dot(s.substr(1))) || (is_single_dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default:
      return false;
  }
}

bool includes_credentials(const Url& u) {
  return !u.username_.empty() || !u.password_.empty();
}

void shorten_path(Url& u) {
  // A file URL whose only segment is a normalized drive letter keeps it, so ".." cannot climb
  // above "C:".
  if (u.scheme_ == "file" && u.path_.size() == 1 && is_normalized_drive_letter(u.path_[0])) return;
  if (!u.path_.empty()) u.path_.pop_back();
}

// Removes leading and trailing C0 controls and spaces (only without a state override), all tabs and newlines,
// and replaces ill-formed UTF-8 with U+FFFD: the parser works on a valid scalar-value string.
std::string_view clean_input(std::string_view in, bool trim, std::string& storage) {
  // Bytes up to 0x20 cover the C0 controls and the space.
  if (trim) {
    std::size_t b = 0, e = in.size();
    while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
    in = in.substr(b, e - b);
  }
  // Eight bytes at a time: any byte >= 0x80, any byte below 0x0E (a candidate tab or newline).
  std::uint64_t high_bits = 0, low_bits = 0;
  std::size_t i = 0;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull, kBelow = 0x0E0E0E0E0E0E0E0Eull;
  for (; i + 8 <= in.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, in.data() + i, 8);
    high_bits |= w;
    // A byte below 0x0E sets its high bit in (w - kBelow) & ~w. The flag only decides whether the
    // exact byte scan below runs.
    low_bits |= (w - kBelow) & ~w;
  }
  // A set high bit anywhere means some byte is at or above 0x80.
  bool high = (high_bits & kHigh) != 0, tabs = false;
  bool maybe_tabs = (low_bits & kHigh) != 0;
  for (; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    high |= c >= 0x80;
    maybe_tabs |= c < 0x0E;
  }
  if (maybe_tabs)
    for (char c : in)
      if (c == '\t' || c == '\n' || c == '\r') {
        tabs = true;
        break;
      }
  // UTF-8 is validated only when a non-ASCII byte was seen, since pure ASCII is always valid.
  bool bad_utf8 = high && !is_valid_utf8(in);
  // Common case: nothing to strip or repair, and the result is a view of the caller's input, with
  // no copy.
  if (!tabs && !bad_utf8) return in;
  std::string stripped;
  if (tabs) {
    stripped.reserve(in.size());
    for (char c : in)
      if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
  } else {
    stripped.assign(in);
  }
  if (bad_utf8) {
    storage.clear();
    storage.reserve(stripped.size() + 8);
    utf8_decode_replacing(stripped, storage);
  } else {
    storage = std::move(stripped);
  }
  // The returned view points into storage, which the caller must keep alive for the whole parse.
  return storage;
}

// One pass over the cleaned input that writes straight into url_. p indexes in_: a state steps
// back with --p to have the next state reread a byte, and fast paths set p to just before the next
// byte of interest, because the loop then adds one. run returns an error text constant, or nullptr
// on success.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, State state_override)
      : in_(input), base_(base), url_(url), override_(state_override) {}

  const char* run();

 private:
  // Bytes come back as 0..255, so they never equal kEof.
  int at(std::ptrdiff_t i) const {
    return i < static_cast<std::ptrdiff_t>(in_.size()) ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  // Tests the byte after p, i.e. whether the rest of the input after the current byte starts with
  // c.
  bool remaining_starts_with(std::ptrdiff_t p, char c) const { return at(p + 1) == c; }
  std::string_view slice(std::ptrdiff_t from, std::ptrdiff_t to) const {
    return in_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }
  const char* set_host(std::string_view buffer, bool file_host);

  std::string_view in_;
  const Url* base_;
  Url& url_;
  State override_;
  bool special_ = false;
};

const char* Parser::set_host(std::string_view buffer, bool file_host) {
  HostType type = HostType::none;
  std::string host;
  if (const char* err = parse_host(buffer, !special_, type, host)) return err;
  if (file_host && type == HostType::domain && host == "localhost") {
    host.clear();
    type = HostType::empty;
  }
  url_.host_type_ = type;
  url_.host_ = std::move(host);
  return nullptr;
}

const char* Parser::run() {
  Url& url = url_;
  // With an override, the parse starts in that state and edits an existing URL instead of filling
  // a fresh one.
  const bool ov = override_ != State::none;
  State state = ov ? override_ : State::scheme_start;
  // special_ starts from the existing scheme, which matters for overrides that never reach the
  // scheme state; a fresh parse sets it again once a scheme is read.
  special_ = is_special_scheme(url.scheme_);
  std::string buffer;
  std::ptrdiff_t bstart = 0;  // start of the buffer when it is a slice of the input
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in_.size());

  for (std::ptrdiff_t p = 0;; ++p) {
    int c = at(p);
    switch (state) {
      case State::none:
        return nullptr;

      case State::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::scheme;
        } else if (!ov) {
          state = State::no_scheme;
          // Step back so no_scheme sees this same byte.
          --p;
        } else {
          return kNoBase;
        }
        break;

      case State::scheme:
        if (is_scheme_char(c)) {
          // Fast path: the whole run of scheme bytes is lowered and appended at once, and p lands
          // on the last of them.
          std::ptrdiff_t q = p + 1;
          while (q < n && is_scheme_char(static_cast<unsigned char>(in_[q]))) ++q;
          for (std::ptrdiff_t i = p; i < q; ++i)
            buffer.push_back(to_lower(static_cast<unsigned char>(in_[i])));
          p = q - 1;
        } else if (c == ':') {
          bool buffer_special = is_special_scheme(buffer);
          if (ov) {
            // Under an override, the scheme may not switch between special and non-special, may
            // not become file on a URL with credentials or a port, and may not change on a file
            // URL with an empty host; each of these leaves the URL as it was and reports success.
            if (special_ != buffer_special) return nullptr;
            if ((includes_credentials(url) || url.port_) && buffer == "file") return nullptr;
            if (url.scheme_ == "file" && url.host_type_ == HostType::empty) return nullptr;
          }
          url.scheme_ = buffer;
          special_ = buffer_special;
          if (ov) {
            if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
            return nullptr;
          }
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::file;
          } else if (special_ && base_ && base_->scheme_ == url.scheme_) {
            state = State::special_relative_or_authority;
          } else if (special_) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            // A non-special scheme not followed by "/" gets an opaque path, held as one string in
            // path_[0], as in "mailto:x".
            url.path_.assign(1, std::string());
            url.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else if (!ov) {
          buffer.clear();
          state = State::no_scheme;
          // Not a scheme after all: restart at byte 0 as a relative reference; the loop's
          // increment turns -1 into 0.
          p = -1;
        } else {
          return kNoBase;
        }
        break;

      case State::no_scheme:
        // A base with an opaque path accepts only a fragment-only reference, e.g. "#x" against
        // "mailto:a".
        if (!base_ || (base_->opaque_path_ && c != '#')) return kNoBase;
        if (base_->opaque_path_ && c == '#') {
          url.scheme_ = base_->scheme_;
          special_ = is_special_scheme(url.scheme_);
          url.path_ = base_->path_;
          url.opaque_path_ = true;
          url.query_ = base_->query_;
          url.fragment_.emplace();
          state = State::fragment;
        } else if (base_->scheme_ != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        // Same special scheme as the base: "//" starts a new authority, and anything else is
        // resolved against the base.
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
          // bstart marks the authority's first byte. The authority, host and port states read
          // slices from there instead of copying bytes into buffer.
          bstart = p + 1;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        // Takes the base's scheme; unless a slash follows, the base's userinfo, host, port, path
        // and query are inherited too.
        url.scheme_ = base_->scheme_;
        special_ = is_special_scheme(url.scheme_);
        if (c == '/' || (special_ && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.username_ = base_->username_;
          url.password_ = base_->password_;
          url.host_type_ = base_->host_type_;
          url.host_ = base_->host_;
          url.port_ = base_->port_;
          url.path_ = base_->path_;
          url.query_ = base_->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::query;
            bstart = p + 1;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A relative path replaces the base's last segment, e.g. "c" against "/a/b" gives
            // "/a/c".
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (special_ && (c == '/' || c == '\\')) {
          // For special schemes "\" counts as "/", and a second slash here starts the authority,
          // skipping any further slashes.
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
          bstart = p + 1;
        } else {
          // A single slash means an absolute path on the base's authority.
          url.username_ = base_->username_;
          url.password_ = base_->password_;
          url.host_type_ = base_->host_type_;
          url.host_ = base_->host_;
          url.port_ = base_->port_;
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        // Both slashes are skipped when "//" follows. Otherwise the byte is reread, so missing
        // slashes are tolerated.
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        state = State::special_authority_ignore_slashes;
        break;

      case State::special_authority_ignore_slashes:
        // Any number of slashes or backslashes before the authority are skipped.
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
          bstart = p + 1;
        }
        break;

      case State::authority:
        // Everything from bstart up to this "@" is userinfo, and its first ":" splits username
        // from password. A later "@" means the earlier one belonged to the userinfo, so "%40" is
        // appended first: "a@b@h" gives username "a%40b".
        if (c == '@') {
          std::string_view buf = slice(bstart, p);
          std::string& first = password_token_seen ? url.password_ : url.username_;
          if (at_sign_seen) first.append("%40");
          at_sign_seen = true;
          for (char ch : buf) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password_ : url.username_,
                                  static_cast<unsigned char>(ch), kUserinfoSet);
          }
          bstart = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          // An "@" with nothing after it before the authority ends leaves no host.
          if (at_sign_seen && p == bstart) return kEmptyHost;
          // Rewinds to bstart, just past the last "@" or at the authority's start, so the host
          // state rereads only the host and port.
          p = bstart - 1;
          state = State::host;
        } else {
          const std::uint8_t stop = kAuthorityStop | (special_ ? kBackslash : 0);
          std::ptrdiff_t q = p + 1;
          while (q < n && !(kStops.bits[static_cast<unsigned char>(in_[q])] & stop)) ++q;
          p = q - 1;
        }
        break;

      case State::host:
      case State::hostname:
        // Under an override, a file URL's host goes through file_host, which turns "localhost" and
        // an empty buffer into the empty host.
        if (ov && url.scheme_ == "file") {
          --p;
          state = State::file_host;
          bstart = p + 1;
        } else if (c == ':' && !inside_brackets) {
          if (p == bstart) return kEmptyHost;
          // The hostname override may not set a port.
          if (override_ == State::hostname) return kInvalidDomainChar;
          if (const char* err = set_host(slice(bstart, p), false)) return err;
          state = State::port;
          bstart = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          std::string_view buf = slice(bstart, p);
          --p;
          if (special_ && buf.empty()) return kEmptyHost;
          // An override may not empty the host of a URL with credentials or a port; the URL is
          // left as it was.
          if (ov && buf.empty() && (includes_credentials(url) || url.port_)) return nullptr;
          if (const char* err = set_host(buf, false)) return err;
          state = State::path_start;
          // The host overrides stop after the host and leave the path alone.
          if (ov) return nullptr;
        } else {
          // Brackets toggle the IPv6 flag; the fast path then stops again at ":" or at a bracket.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          const std::uint8_t stop = kHostStop | (special_ ? kBackslash : 0);
          std::ptrdiff_t q = p + 1;
          while (q < n && !(kStops.bits[static_cast<unsigned char>(in_[q])] & stop)) ++q;
          p = q - 1;
        }
        break;

      case State::port:
        if (is_digit(c)) {
          // digits stay in the input slice
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\') || ov) {
          if (p > bstart) {
            std::uint32_t port = 0;
            for (std::ptrdiff_t i = bstart; i < p; ++i) {
              // Checked after each digit, so a long digit run fails before the 32-bit value can
              // overflow; "65536" fails at its fifth digit.
              port = port * 10 + static_cast<std::uint32_t>(in_[i] - '0');
              if (port > 65535) return kInvalidPort;
            }
            auto def = default_port(url.scheme_);
            if (def && *def == port)
              url.port_.reset();
            else
              url.port_ = static_cast<std::uint16_t>(port);
            if (ov) return nullptr;
          }
          // An override with no leading digits fails.
          if (ov) return kInvalidPort;
          state = State::path_start;
          --p;
        } else {
          return kInvalidPort;
        }
        break;

      case State::file:
        // The file state always clears the host first; only a file base can give one back.
        url.scheme_ = "file";
        special_ = true;
        url.host_type_ = HostType::empty;
        url.host_.clear();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ && base_->scheme_ == "file") {
          url.host_type_ = base_->host_type_;
          url.host_ = base_->host_;
          url.path_ = base_->path_;
          url.query_ = base_->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::query;
            bstart = p + 1;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A drive letter at the start of the rest of the input replaces the base's whole path.
            // Otherwise the base's last segment is dropped, as for other relative paths.
            if (!starts_with_drive_letter(in_.substr(static_cast<std::size_t>(p))))
              shorten_path(url);
            else
              url.path_.clear();
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
          bstart = p + 1;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url.host_type_ = base_->host_type_;
            url.host_ = base_->host_;
            if (!starts_with_drive_letter(in_.substr(static_cast<std::size_t>(p))) && !base_->path_.empty() &&
                is_normalized_drive_letter(base_->path_[0]))
              url.path_.push_back(base_->path_[0]);
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // Since file is special, the host also ends at a backslash.
          std::string_view buf = slice(bstart, p);
          --p;
          if (!ov && is_drive_letter(buf)) {
            // The drive letter quirk: the buffer goes on into the path.
            buffer.assign(buf);
            state = State::path;
          } else if (buf.empty()) {
            url.host_type_ = HostType::empty;
            url.host_.clear();
            if (ov) return nullptr;
            state = State::path_start;
          } else {
            if (const char* err = set_host(buf, true)) return err;
            if (ov) return nullptr;
            state = State::path_start;
          }
        }
        break;

      case State::path_start:
        // For special schemes, a leading slash or backslash is consumed here, so the path state
        // starts at a segment's first byte.
        if (special_) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (!ov && c == '?') {
          url.query_.emplace();
          state = State::query;
          bstart = p + 1;
        } else if (!ov && c == '#') {
          url.fragment_.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        } else if (ov && url.host_type_ == HostType::none) {
          // An override with no input on a hostless URL leaves a single empty segment.
          url.path_.emplace_back();
        }
        break;

      case State::path: {
        // Plain bytes of a segment are copied in one go; the state machine sees only the bytes that matter.
        if (c != kEof && c != '/' && !(special_ && c == '\\') && (ov || (c != '?' && c != '#'))) {
          // Under an override, "?" and "#" don't end the path, so they are copied as segment
          // bytes.
          const std::uint8_t stop = kSlash | (special_ ? kBackslash : 0) | (ov ? 0 : kQueryOrFragment);
          std::ptrdiff_t q = p + 1;
          while (q < n && !(kStops.bits[static_cast<unsigned char>(in_[q])] & stop)) ++q;
          percent_encode_append(buffer, slice(p, q), kPathSet);
          p = q - 1;
          break;
        }
        bool slash = c == '/' || (special_ && c == '\\');
        // Dot segments add no segment of their own. At the end of the path (no slash) an empty
        // segment is pushed, so "/a/.." serialises as "/" and "/a/." as "/a/".
        if (is_double_dot(buffer)) {
          shorten_path(url);
          if (!slash) url.path_.emplace_back();
        } else if (is_single_dot(buffer)) {
          if (!slash) url.path_.emplace_back();
        } else {
          // The first segment of a file path turns "C|" into "C:".
          if (url.scheme_ == "file" && url.path_.empty() && is_drive_letter(buffer)) buffer[1] = ':';
          if (url.path_.capacity() == 0) url.path_.reserve(4);
          url.path_.push_back(std::move(buffer));
        }
        buffer.clear();
        if (c == '?') {
          url.query_.emplace();
          state = State::query;
          bstart = p + 1;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::fragment;
        }
        break;
      }

      case State::opaque_path:
        // Reached both for a new opaque path and when the fast path below stops at "?" or "#"; the
        // single segment exists before anything is appended.
        if (url.path_.empty()) url.path_.emplace_back();
        url.opaque_path_ = true;
        if (c == '?') {
          url.query_.emplace();
          state = State::query;
          bstart = p + 1;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          // The opaque path is copied up to the next "?" or "#", encoded with kC0Control.
          std::ptrdiff_t q = p;
          while (q < n && in_[q] != '?' && in_[q] != '#') ++q;
          // A space right before the query or fragment is encoded, so the path keeps it when those go away.
          bool space_last = q < n && in_[q - 1] == ' ';
          percent_encode_append(url.path_[0], slice(p, space_last ? q - 1 : q), kC0Control);
          if (space_last) url.path_[0].append("%20");
          p = q - 1;
        }
        break;

      case State::query: {
        if (!url.query_) url.query_.emplace();
        std::ptrdiff_t q = n;
        // Without an override, the query runs up to the first "#"; under an override the whole
        // input is the query, "#" included.
        if (!ov && p < n) {
          const void* hash = std::memchr(in_.data() + p, '#', static_cast<std::size_t>(n - p));
          if (hash) q = static_cast<const char*>(hash) - in_.data();
        }
        percent_encode_append(*url.query_, slice(p, q), special_ ? kSpecialQuerySet : kQuerySet);
        // p is left on the "#" or at the end, and the loop's next step moves past the "#" into the
        // fragment state.
        p = q;
        if (p < n) {
          url.fragment_.emplace();
          state = State::fragment;
        }
        break;
      }

      case State::fragment:
        if (!url.fragment_) url.fragment_.emplace();
        if (c != kEof) {
          // The fragment takes the rest of the input in one step.
          percent_encode_append(*url.fragment_, slice(p, n), kFragmentSet);
          p = n;
        }
        break;
    }
    // Ends after the step that saw kEof at p == n; fast paths that set p to n end the parse
    // without such a step.
    if (p >= n) break;
  }
  return nullptr;
}

// Input and serialised URL sizes must fit in 32 bits.
constexpr std::size_t kMaxLength = 0xFFFFFFFFu;

std::size_t serialized_size(const Url& u) {
  // An upper bound, with 16 bytes of slack for the separators and the port; each segment adds one
  // for its "/".
  std::size_t size = u.scheme_.size() + u.username_.size() + u.password_.size() + u.host_.size() + 16 +
                     (u.query_ ? u.query_->size() : 0) + (u.fragment_ ? u.fragment_->size() : 0);
  for (const auto& s : u.path_) size += s.size() + 1;
  return size;
}

Result<Url> parse_basic(std::string_view input, const Url* base) {
  // Checked before cleaning, so oversized input is rejected without being scanned.
  if (input.size() > kMaxLength) return fail(kTooLong);
  std::string storage;
  // storage must outlive the parser, because in may view it.
  std::string_view in = clean_input(input, true, storage);
  Result<Url> result{Url()};  // one return object, built in place
  Parser parser(in, base, *result, State::none);
  if (const char* err = parser.run())
    result = fail(err);
  else if (serialized_size(*result) > kMaxLength)  // percent-encoding can triple an input below the limit
    result = fail(kTooLong);
  return result;
}

}  // namespace

Url::Url() = default;

Result<Url> parse_url(std::string_view input) {
  return parse_basic(input, nullptr);
}
Result<Url> parse_url(std::string_view input, const Url& base) {
  return parse_basic(input, &base);
}

// No base and no trimming of leading or trailing controls and spaces; the parser's error text
// comes back as the failure.
Result<void> parse_with_override(std::string_view input, Url& url, State state_override) {
  if (input.size() > kMaxLength) return fail(kTooLong);
  std::string storage;
  std::string_view in = clean_input(input, false, storage);
  Parser parser(in, nullptr, url, state_override);
  if (const char* err = parser.run()) return fail(err);
  return {};
}

// Replaces the username with the percent-encoded value; set_by_url_api checks first whether the
// URL may carry credentials.
void set_username(Url& url, std::string_view value) {
  url.username_.clear();
  percent_encode_append(url.username_, value, kUserinfoSet);
}

void set_password(Url& url, std::string_view value) {
  url.password_.clear();
  percent_encode_append(url.password_, value, kUserinfoSet);
}

namespace {

// No host, an empty host or the file scheme rule out credentials and a port.
bool cannot_have_credentials_or_port(const Url& u) {
  return u.host_type_ == HostType::none || u.host_type_ == HostType::empty || u.scheme_ == "file";
}

}  // namespace

Result<void> set_by_url_api(Url& url, std::string_view setter, std::string_view value) {
  // The state overrides' own failures leave the record as the URL object leaves it: unchanged or partly set.
  auto run = [&](std::string_view in, State s) { (void)parse_with_override(in, url, s); };
  if (setter == "href") {
    auto parsed = parse_url(value);
    if (!parsed) return fail(parsed.error());
    // href replaces the whole record only when the new text parses; otherwise the URL is untouched
    // and the error is returned.
    url = std::move(parsed.value());
  } else if (setter == "protocol") {
    // The appended ":" ends the scheme state, which returns there, so anything after a colon in
    // the value, as in "http:x", is never read.
    run(std::string(value) + ":", State::scheme_start);
  } else if (setter == "username" || setter == "password") {
    // Setting credentials on a URL that cannot have them is silently ignored.
    if (cannot_have_credentials_or_port(url)) return {};
    setter == "username" ? set_username(url, value) : set_password(url, value);
  } else if (setter == "host" || setter == "hostname") {
    // A URL with an opaque path keeps its host.
    if (!url.opaque_path_) run(value, setter == "host" ? State::host : State::hostname);
  } else if (setter == "port") {
    if (cannot_have_credentials_or_port(url)) return {};
    if (value.empty())
      url.port_.reset();
    else
      run(value, State::port);
  } else if (setter == "pathname") {
    if (url.opaque_path_) return {};
    // The path is cleared first, so the new value replaces it rather than being resolved against
    // it.
    url.path_.clear();
    run(value, State::path_start);
  } else if (setter == "search") {
    if (value.empty()) {
      url.query_.reset();
      return {};
    }
    if (value[0] == '?') value.remove_prefix(1);
    // The query starts empty, so the query state's append yields just the new text.
    url.query_ = "";
    run(value, State::query);
  } else if (setter == "hash") {
    if (value.empty()) {
      url.fragment_.reset();
      return {};
    }
    if (value[0] == '#') value.remove_prefix(1);
    url.fragment_ = "";
    run(value, State::fragment);
  } else {
    return fail("no URL setter \"" + std::string(setter) + "\"");
  }
  return {};
}

// ---- getters ----

std::string Url::href() const {
  // One reservation: 3 for "://", and 8 covering the port's ":" with up to five digits plus the
  // credentials' ":" and "@".
  std::size_t size = scheme_.size() + 3 + username_.size() + password_.size() + host_.size() + 8 +
                     (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0);
  for (const auto& s : path_) size += s.size() + 1;
  std::string out;
  out.reserve(size);
  out.append(scheme_);
  out.push_back(':');
  if (host_type_ != HostType::none) {
    out.append("//");
    if (!username_.empty() || !password_.empty()) {
      out.append(username_);
      if (!password_.empty()) {
        out.push_back(':');
        out.append(password_);
      }
      out.push_back('@');
    }
    out.append(host_);
    if (port_) {
      out.push_back(':');
      out.append(std::to_string(*port_));
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, a first segment that is empty would print "//" and read back as an
    // authority; "/." prevents that, so path ["", "x"] gives "scheme:/.//x".
    out.append("/.");
  }
  if (opaque_path_) {
    if (!path_.empty()) out.append(path_[0]);
  } else {
    for (const auto& s : path_) {
      out.push_back('/');
      out.append(s);
    }
  }
  if (query_) {
    out.push_back('?');
    out.append(*query_);
  }
  if (fragment_) {
    out.push_back('#');
    out.append(*fragment_);
  }
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}
std::string_view Url::username() const {
  return username_;
}
std::string_view Url::password() const {
  return password_;
}

std::string Url::host() const {
  if (host_type_ == HostType::none) return {};
  // The parser never stores a default port, so ":port" appears only for a non-default one.
  if (!port_) return host_;
  return host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_type_ == HostType::none ? std::string() : host_;
}
std::string Url::port() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& s : path_) {
    out.push_back('/');
    out.append(s);
  }
  return out;
}

std::string Url::search() const {
  // An empty query gives "" just like no query; query() tells the two apart.
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}
std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string_view Url::scheme() const {
  return scheme_;
}
HostType Url::host_type() const {
  return host_type_;
}
std::optional<std::uint16_t> Url::port_number() const {
  return port_;
}
std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}
std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}
bool Url::has_opaque_path() const {
  return opaque_path_;
}
bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL in its path, when that is an http(s) URL.
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // Other special schemes get a tuple origin, with the port shown only when one is stored; file
  // and non-special schemes give "null".
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

}  // namespace wendro::url
