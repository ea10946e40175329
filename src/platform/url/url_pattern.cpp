/*
 * Compiles URL patterns into one regular expression per URL component and tests URLs against them.
 * ConstructorStringParser splits a pattern string into components, using a lenient tokenizer.
 * process_init fills absent components from a base URL. Each component is then tokenised strictly,
 * parsed into Parts with that component's canonicaliser, and turned into both a JavaScript-style
 * regexp and a normalised pattern string. The regexp is compiled with PCRE2, while simple shapes
 * are also answered by byte comparison. test and exec run a Url's components through each Compiled
 * in turn. Parse failures travel as PatternError exceptions and become Result failures at the
 * public entry points.
 */
#include "platform/url/url_pattern.h"

// PCRE2 requires the code-unit width to be defined before its header is included. A width of 8
// selects the UTF-8 API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "platform/url/url_pattern_regexp.h"
#include "platform/url/utf8.h"

namespace wendro::url {

namespace {

// Internal failure: carried up to compile(), which turns it into a Result.
struct PatternError {
  std::string reason;
};

// Every parse failure is thrown from here. It is caught in compile, parse_constructor_string and
// init_parts, and compile_component rethrows it with the component's name.
[[noreturn]] void raise(std::string reason) {
  throw PatternError{std::move(reason)};
}

char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  // At most four bytes are decoded, which is enough for one UTF-8 code point. Empty or undecodable
  // text gives 0.
  const auto d = decode_utf8(s.substr(0, std::min<std::size_t>(4, s.size())));
  return d.empty() ? 0 : d[0];
}

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// '$' is allowed anywhere. A first code point may also be '_' or have ID_Start. Later ones may be
// ZWNJ, ZWJ or have ID_Continue.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// ---- Tokenizer

enum class TokenType : std::uint8_t {
  open,
  close,
  regexp,
  name,
  char_,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type;
  std::size_t index;  // code-point index into the input
  std::u32string value;
};

enum class Policy : std::uint8_t { strict, lenient };

// Walks the code points of the input. index_ is the start of the current token, next_ is the
// position just after cp_, and add() is the only place index_ advances. Under the strict policy an
// error throws. Under the lenient policy it becomes an invalid_char token and the scan goes on.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, Policy policy) : input_(input), policy_(policy) {}

  std::vector<Token> run() {
    const std::size_t n = input_.size();
    while (index_ < n) {
      seek_and_get_next(index_);
      if (cp_ == '*') {
        add_default(TokenType::asterisk);
      } else if (cp_ == '+' || cp_ == '?') {
        add_default(TokenType::other_modifier);
      } else if (cp_ == '\\') {
        // A backslash as the final code point is an error. Leniently, it becomes an invalid_char
        // holding just the backslash.
        if (index_ == n - 1) {
          error(next_, index_, "a pattern cannot end with a backslash");
          continue;
        }
        const std::size_t escaped = next_;
        get_next();
        // The token's value is the escaped code point alone, without the backslash.
        add(TokenType::escaped_char, next_, escaped, next_ - escaped);
      } else if (cp_ == '{') {
        add_default(TokenType::open);
      } else if (cp_ == '}') {
        add_default(TokenType::close);
      } else if (cp_ == ':') {
        std::size_t pos = next_;
        const std::size_t start = pos;
        while (pos < n) {
          seek_and_get_next(pos);
          if (!is_valid_name_code_point(cp_, pos == start)) break;
          pos = next_;
        }
        if (pos <= start) {
          error(start, index_, "missing group name after \":\" at " + std::to_string(index_));
          continue;
        }
        // The name's value excludes the colon.
        add(TokenType::name, pos, start, pos - start);
      } else if (cp_ == '(') {
        regexp_group();
      } else {
        add_default(TokenType::char_);
      }
    }
    // An end token is always appended, so the parsers can rely on a final end.
    add(TokenType::end, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  // Scans to the ')' that matches, counting depth. A backslash takes the next code point as it is.
  // Only ASCII is accepted, and a nested '(' must open "(?", so only non-capturing groups are
  // allowed. Leniently, a failure yields an invalid_char covering just the '('.
  void regexp_group() {
    const std::size_t n = input_.size();
    int depth = 1;
    std::size_t pos = next_;
    const std::size_t start = pos;
    const std::size_t at = index_;
    auto bad = [&](const char* what) {
      error(start, index_, std::string(what) + " in the regexp group at " + std::to_string(at));
    };
    while (pos < n) {
      seek_and_get_next(pos);
      if (cp_ > 0x7F) return bad("non-ASCII character");
      // A '?' directly after the opening '(' is refused.
      if (pos == start && cp_ == '?') return bad("\"?\" at the start");
      if (cp_ == '\\') {
        if (pos == n - 1) return bad("trailing backslash");
        get_next();
        if (cp_ > 0x7F) return bad("non-ASCII character");
        pos = next_;
        continue;
      }
      if (cp_ == ')') {
        if (--depth == 0) {
          pos = next_;
          break;
        }
      } else if (cp_ == '(') {
        ++depth;
        // The code point after a nested '(' must be '?'. next_ is then restored so that this '?'
        // is scanned again as ordinary regexp text.
        if (pos == n - 1) return bad("unbalanced parenthesis");
        const std::size_t temp = next_;
        get_next();
        if (cp_ != '?') return bad("capturing group");
        next_ = temp;
      }
      pos = next_;
    }
    if (depth != 0) return bad("unbalanced parenthesis");
    // pos is just past the closing ')', so subtracting one drops it. For "(a)", start is 1 and pos
    // is 3, giving length 1.
    const std::size_t length = pos - start - 1;
    if (length == 0) return bad("empty expression");
    add(TokenType::regexp, pos, start, length);
  }

  void get_next() { cp_ = input_[next_++]; }
  void seek_and_get_next(std::size_t at) {
    next_ = at;
    get_next();
  }

  // The token is recorded at index_, and then index_ jumps to next_pos.
  void add(TokenType type, std::size_t next_pos, std::size_t value_pos, std::size_t value_len) {
    tokens_.push_back({type, index_, std::u32string(input_.substr(value_pos, value_len))});
    index_ = next_pos;
  }
  void add_default(TokenType type) { add(type, next_, index_, next_ - index_); }

  void error(std::size_t next_pos, std::size_t value_pos, std::string reason) {
    if (policy_ == Policy::strict) raise(std::move(reason));
    add(TokenType::invalid_char, next_pos, value_pos, next_pos - value_pos);
  }

  std::u32string_view input_;
  Policy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_ = 0;
  char32_t cp_ = 0;
};

// ---- Parts

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type;
  std::string value;  // fixed text, or the regexp of a regexp part
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

const char* modifier_string(Modifier m) {
  switch (m) {
    case Modifier::optional:
      return "?";
    case Modifier::zero_or_more:
      return "*";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

struct Options {
  char32_t delimiter = 0;  // 0: none
  char32_t prefix = 0;
};

constexpr Options kDefaultOptions{};
constexpr Options kHostnameOptions{'.', 0};
constexpr Options kPathnameOptions{'/', '/'};

constexpr std::string_view kFullWildcardRegexp = ".*";

std::string escape_regexp_string(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_pattern_string(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string segment_wildcard_regexp(const Options& o) {
  std::string d;
  if (o.delimiter) append_utf8(d, o.delimiter);
  return "[^" + escape_regexp_string(d) + "]+?";
}

using Encoder = std::string (*)(std::string_view);

// Parses tokens into Parts following the URL pattern grammar. Fixed text collects in pending_
// until a group forces a flush, and the flushed text goes through the encoder (a canonicaliser) as
// one piece.
class PatternParser {
 public:
  PatternParser(std::u32string_view input, const Options& options, Encoder encode)
      : tokens_(Tokenizer(input, Policy::strict).run()),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      // The order matters. A char may become the prefix of a following name or regexp. After a
      // name, a '*' is not taken as a wildcard, so it becomes that group's modifier instead.
      const Token* char_token = try_consume(TokenType::char_);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::u32string prefix;
        if (char_token) prefix = char_token->value;
        // The preceding char becomes the group's prefix only if it is the options' prefix code
        // point. With pathname options, "/:id" gets prefix "/", while "a:id" leaves 'a' as fixed
        // text.
        if (!prefix.empty() && (prefix.size() != 1 || prefix[0] != options_.prefix)) {
          pending_ += encode_utf8(prefix);
          prefix.clear();
        }
        flush_pending();
        const Token* modifier = try_consume_modifier();
        // The prefix is passed raw, and add_part encodes it.
        add_part(encode_utf8(prefix), name_token, regexp_or_wildcard, "", modifier);
        continue;
      }
      const Token* fixed = char_token;
      if (!fixed) fixed = try_consume(TokenType::escaped_char);
      if (fixed) {
        pending_ += encode_utf8(fixed->value);
        continue;
      }
      // Inside "{...}", text before the name or regexp becomes the prefix, and text after it
      // becomes the suffix.
      if (try_consume(TokenType::open)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        consume_required(TokenType::close);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
        continue;
      }
      flush_pending();
      // Any other token must be the end. Otherwise consume_required throws an error that names the
      // unexpected token.
      consume_required(TokenType::end);
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size()) return nullptr;
    const Token& t = tokens_[index_];
    if (t.type != type) return nullptr;
    ++index_;
    return &t;
  }

  // An asterisk counts as a wildcard only when no name precedes it.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    if (!name_token && !t) t = try_consume(TokenType::asterisk);
    return t;
  }

  // '+' and '?' arrive as other_modifier tokens, while '*' arrives as asterisk. Either may act as
  // a modifier here.
  const Token* try_consume_modifier() {
    const Token* t = try_consume(TokenType::other_modifier);
    if (t) return t;
    return try_consume(TokenType::asterisk);
  }

  void consume_required(TokenType type) {
    if (try_consume(type)) return;
    const Token& t = tokens_[index_];
    const char* what = type == TokenType::close ? "\"}\"" : "the end of the pattern";
    if (t.type == TokenType::end) raise(std::string("missing ") + what);
    raise("unexpected \"" + encode_utf8(t.value) + "\" at " + std::to_string(t.index) + ", expected " + what);
  }

  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* t = try_consume(TokenType::char_);
      if (!t) t = try_consume(TokenType::escaped_char);
      if (!t) break;
      result += encode_utf8(t->value);
    }
    return result;
  }

  void flush_pending() {
    if (pending_.empty()) return;
    std::string encoded = encode_(pending_);
    pending_.clear();
    // The fixed-text part keeps the default modifier and empty name, prefix and suffix.
    parts_.push_back({PartType::fixed_text, std::move(encoded)});
  }

  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      const char32_t m = modifier_token->value[0];
      modifier = m == '?' ? Modifier::optional : m == '*' ? Modifier::zero_or_more : Modifier::one_or_more;
    }
    // A "{text}" with no name, regexp or modifier is plain fixed text. It merges into pending_, so
    // "{a}b" and "ab" parse alike.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      pending_ += prefix;
      return;
    }
    flush_pending();
    // With a modifier, such a group becomes its own fixed_text part carrying that modifier. An
    // empty one is dropped.
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return;
      parts_.push_back({PartType::fixed_text, encode_(prefix), modifier});
      return;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard)
      regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::asterisk)
      regexp_value = kFullWildcardRegexp;
    else
      regexp_value = encode_utf8(regexp_or_wildcard->value);
    PartType type = PartType::regexp;
    // A regexp spelt exactly as a wildcard is stored as that wildcard. So "(.*)" and "*" give the
    // same part and the same pattern string.
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token)
      name = encode_utf8(name_token->value);
    else
      name = std::to_string(next_numeric_name_++);
    // A group name may appear only once in a component, counting numeric names.
    for (const Part& p : parts_)
      if (p.type != PartType::fixed_text && p.name == name) raise("duplicate group name \"" + name + "\"");
    parts_.push_back(
        {type, std::move(regexp_value), modifier, std::move(name), encode_(prefix), encode_(suffix)});
  }

  std::vector<Token> tokens_;
  Options options_;
  Encoder encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

// With pathname options, the part for "/:id" produces "(?:\/([^\/]+?))". Each non-fixed part
// yields exactly one capture group, which matches the order of group_names.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  std::string r = "^";
  for (const Part& part : parts) {
    const char* mod = modifier_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none)
        r += escape_regexp_string(part.value);
      else
        r += "(?:" + escape_regexp_string(part.value) + ")" + mod;
      continue;
    }
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard)
      value = segment_wildcard_regexp(options);
    else if (part.type == PartType::full_wildcard)
      value = kFullWildcardRegexp;
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      // Without a prefix or suffix, a repeated group is wrapped in an outer capture, so one group
      // holds every repetition.
      if (single)
        r += "(" + value + ")" + mod;
      else
        r += "((?:" + value + ")" + mod + ")";
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      r += "(?:" + prefix + "(" + value + ")" + suffix + ")" + mod;
      continue;
    }
    // With a prefix or suffix, the repetitions and the separators between them form one capture.
    // "/:p+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))". For '*', the trailing '?' makes the
    // whole group optional.
    r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::zero_or_more) r += "?";
  }
  r += "$";
  return r;
}

// Writes the parts back as normalised pattern text. Braces and escapes are added wherever reading
// the text again would otherwise give different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  std::string prefix_cp;
  if (options.prefix) append_utf8(prefix_cp, options.prefix);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      continue;
    }
    // A name that starts with a digit marks an unnamed group, which is written without ":name".
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    // Braces are needed for any suffix, or for a prefix other than the options' prefix code point.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_cp);
    // A named segment wildcard followed by text that begins with a name code point, or by an
    // unnamed group, would swallow that text when read again. Fixed "b" after ":a" therefore gives
    // "{:a}b".
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text)
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      else
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
    }
    // Without braces, fixed text ending in the prefix code point would lend that code point to the
    // following group as its prefix when read again.
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
        !previous->value.empty() && options.prefix && decode_utf8(previous->value).back() == options.prefix)
      needs_grouping = true;
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // An unnamed full wildcard is written as "*" only where "*" cannot be read as the previous
      // group's modifier. Elsewhere it is written as "(.*)", so after ":a" it becomes ":a(.*)".
      if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty()))
        result += "*";
      else
        result += "(" + std::string(kFullWildcardRegexp) + ")";
    }
    // A backslash stops a suffix that begins with a name code point from extending the group's
    // name.
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false))
      result += "\\";
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

// ---- Canonicalisation of fixed text

std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  // Validity is tested by parsing "<value>://dummy.test". The parser's scheme is returned, so case
  // is normalised as the URL parser does it.
  auto parsed = parse_url(std::string(value) + "://dummy.test");
  if (!parsed) raise("invalid protocol \"" + std::string(value) + "\"");
  return parsed->scheme_;
}

std::string canonicalize_username(std::string_view value) {
  if (value.empty()) return {};
  Url u;
  set_username(u, value);
  return u.username_;
}

std::string canonicalize_password(std::string_view value) {
  if (value.empty()) return {};
  Url u;
  set_password(u, value);
  return u.password_;
}

std::string canonicalize_host_as(std::string_view value, const char* scheme) {
  if (value.empty()) return {};
  // The host parser with a state override ends the host quietly at "/", "?" and "#" (and "\\" for special
  // schemes) and drops tabs and newlines; the pattern keeps what the parser keeps.
  Url u;
  u.scheme_ = scheme;
  auto r = parse_with_override(value, u, State::hostname);
  if (!r) raise("invalid hostname \"" + std::string(value) + "\": " + r.error());
  // The host state may end without a host, which gives empty text.
  return u.host_type_ == HostType::none ? std::string() : u.hostname();
}

// Hosts of special schemes are domains (lower case, IDNA); the others are opaque and keep their case, as the
// URL parser keeps it in the URLs they are tested against.
std::string canonicalize_hostname(std::string_view value) {
  return canonicalize_host_as(value, "https");
}
std::string canonicalize_opaque_hostname(std::string_view value) {
  return canonicalize_host_as(value, "x");
}

// IPv6 host text is only checked and lower-cased. The address itself is not normalised, so "[::1]"
// stays as written and "[A::1]" becomes "[a::1]".
std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      raise("invalid IPv6 hostname \"" + std::string(value) + "\"");
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

std::string canonicalize_port(std::string_view value) {
  if (value.empty()) return {};
  // The port state with an override stops at the first non-digit and keeps the digits before it.
  Url u;
  auto r = parse_with_override(value, u, State::port);
  if (!r) raise("invalid port \"" + std::string(value) + "\": " + r.error());
  // The port is printed from its number, so leading zeros are not kept.
  return u.port_ ? std::to_string(*u.port_) : std::string();
}

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  const bool leading_slash = value[0] == '/';
  // Text without a leading slash gets "/-" in front, so the path state reads it as a segment. The
  // two bytes are cut off again afterwards, so "a b" comes back as "a%20b".
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  Url u;
  auto r = parse_with_override(modified, u, State::path_start);
  if (!r) raise("invalid pathname \"" + std::string(value) + "\": " + r.error());
  std::string result = u.pathname();
  // The min covers a result shorter than the two added bytes.
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return {};
  // Text that begins with "/" is a hierarchical path even without a special scheme ("foo://h/a/../b" is
  // "/b" once parsed), so it gets the path's canonical form; this is also what the reference engine does.
  if (value[0] == '/') return canonicalize_pathname(value);
  Url u;
  // The URL is set up as one with an opaque path holding an empty string, so the opaque-path state
  // appends to that string.
  u.opaque_path_ = true;
  u.path_.assign(1, std::string());
  auto r = parse_with_override(value, u, State::opaque_path);
  if (!r) raise("invalid pathname \"" + std::string(value) + "\": " + r.error());
  return u.pathname();
}

std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  Url u;
  // query_ is set to an empty string first, so the query state has a value to append to. hash does
  // the same with fragment_.
  u.query_ = std::string();
  auto r = parse_with_override(value, u, State::query);
  if (!r) raise("invalid search \"" + std::string(value) + "\": " + r.error());
  return u.query_.value_or(std::string());
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  Url u;
  u.fragment_ = std::string();
  auto r = parse_with_override(value, u, State::fragment);
  if (!r) raise("invalid hash \"" + std::string(value) + "\": " + r.error());
  return u.fragment_.value_or(std::string());
}

// ---- Regular expressions

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};

// Per-thread match scratch: one match block and a JIT stack, made once, so a test allocates nothing.
struct MatchScratch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;

  MatchScratch() {
    // One ovector pair is enough for match(), which only needs a yes or no. groups() makes its own
    // block sized for the pattern.
    data = pcre2_match_data_create(1, nullptr);
    context = pcre2_match_context_create(nullptr);
    // The JIT stack starts at 32 KiB and may grow to 1 MiB. If creating it fails, it is simply not
    // assigned.
    stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (context) {
      // Bounds catastrophic backtracking; hitting them is an error, which callers count as no match.
      pcre2_set_match_limit(context, 10'000'000);
      pcre2_set_depth_limit(context, 100'000);
      if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
  }
  ~MatchScratch() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
  }
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;
};

MatchScratch& scratch() {
  // Each thread gets its own scratch, so threads testing at the same time never share match data.
  thread_local MatchScratch s;
  return s;
}

// Looks for LF, CR, and U+2028 or U+2029 in UTF-8 (E2 80 A8 or A9). These are the characters that
// a JavaScript '.' does not match, so the wildcard shortcut must refuse them to agree with ".*".
bool has_line_terminator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == '\r') return true;
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9'))
      return true;
  }
  return false;
}

}  // namespace

// ---- Compiled component

struct UrlPattern::Compiled {
  // Shapes answered without the regular-expression engine. Each gives exactly the regexp's answer.
  enum class Kind : std::uint8_t {
    exact,     // equal to `fixed`
    wildcard,  // `fixed`, then "" (when allow_empty_rest) or `prefix` + anything without a line terminator
    regexp,
  };

  // pattern holds the normalised pattern text, and regexp holds the JavaScript-style text built
  // from the parts.
  std::string pattern;
  std::string regexp;
  std::vector<std::string> group_names;
  // JavaScript refuses an empty iteration of "(x)?", so such a group that took the empty string is unset.
  std::vector<bool> empty_is_unset;
  // True when any part carries a regexp written by the user.
  bool has_regexp_groups = false;
  Kind kind = Kind::regexp;
  std::string fixed;
  std::string prefix;
  bool allow_empty_rest = false;
  std::unique_ptr<pcre2_code, CodeDeleter> code;

  Result<bool> match(std::string_view s, bool shortcuts = true) const {
    switch (shortcuts ? kind : Kind::regexp) {
      case Kind::exact:
        return s == fixed;
      case Kind::wildcard: {
        if (s.substr(0, fixed.size()) != fixed) return false;
        std::string_view rest = s.substr(fixed.size());
        if (rest.empty() && allow_empty_rest) return true;
        if (rest.substr(0, prefix.size()) != prefix) return false;
        return !has_line_terminator(rest);
      }
      case Kind::regexp:
        break;
    }
    MatchScratch& m = scratch();
    // Missing scratch is reported as a failure, not as a non-match.
    if (!m.data || !m.context) return fail("URL pattern test failed: out of memory");
    const int rc =
        pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, m.data, m.context);
    // A return code of 0 means the one-pair block was too small to hold all the groups, which
    // still counts as a match.
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    return fail("URL pattern test failed: " + std::string(reinterpret_cast<const char*>(buf)));
  }

  // The groups of a match, nullopt when there is none.
  Result<std::optional<std::vector<std::optional<std::string>>>> groups(std::string_view s) const {
    MatchScratch& m = scratch();
    // The block is sized from this pattern's groups and made for each call, since the size differs
    // between patterns.
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    if (!data || !m.context) return fail("URL pattern test failed: out of memory");
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data.get(),
                               m.context);
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<std::vector<std::optional<std::string>>>();
    if (rc < 0) {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(rc, buf, sizeof buf);
      return fail("URL pattern test failed: " + std::string(reinterpret_cast<const char*>(buf)));
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    std::vector<std::optional<std::string>> out;
    for (std::size_t i = 1; i <= group_names.size(); ++i) {
      // A group becomes nullopt when it lies beyond what the ovector holds, when it is unset, or
      // when it is empty and marked in empty_is_unset.
      if (i >= pairs || ov[2 * i] == PCRE2_UNSET || (ov[2 * i] == ov[2 * i + 1] && empty_is_unset[i - 1]))
        out.emplace_back();
      else
        out.emplace_back(std::string(s.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
    }
    return std::optional(std::move(out));
  }
};

namespace {

using Compiled = UrlPattern::Compiled;

// A leading fixed part without a modifier becomes `fixed`. If nothing else follows, the kind is
// exact, so empty parts match only "". A lone full wildcard without a suffix after it makes the
// kind wildcard. Every other shape stays regexp.
void classify(Compiled& c, const std::vector<Part>& parts) {
  std::size_t i = 0;
  if (!parts.empty() && parts[0].type == PartType::fixed_text && parts[0].modifier == Modifier::none) {
    c.fixed = parts[0].value;
    i = 1;
  }
  if (i == parts.size()) {
    c.kind = Compiled::Kind::exact;
    return;
  }
  const Part& p = parts[i];
  if (i + 1 == parts.size() && p.type == PartType::full_wildcard && p.suffix.empty()) {
    c.kind = Compiled::Kind::wildcard;
    c.prefix = p.prefix;
    // Without a prefix every modifier still admits the empty rest; with one, "?" and "*" make it optional.
    c.allow_empty_rest =
        p.prefix.empty() || p.modifier == Modifier::optional || p.modifier == Modifier::zero_or_more;
  }
}

std::unique_ptr<Compiled> compile_component(std::string_view input, Encoder encode, const Options& options,
                                            const char* component, bool ignore_case = false) {
  auto c = std::make_unique<Compiled>();
  std::vector<Part> parts;
  try {
    // The input is decoded, tokenised strictly and parsed in a single step.
    parts = PatternParser(decode_utf8(input), options, encode).run();
  } catch (PatternError& e) {
    // Rethrows with the component's name, for example "in the pathname: duplicate group name".
    raise(std::string("in the ") + component + ": " + e.reason);
  }
  c->regexp = generate_regexp(parts, options);
  c->pattern = generate_pattern_string(parts, options);
  for (const Part& p : parts) {
    if (p.type == PartType::regexp) c->has_regexp_groups = true;
    if (p.type == PartType::fixed_text) continue;
    c->group_names.push_back(p.name);
    c->empty_is_unset.push_back(p.modifier == Modifier::optional && p.prefix.empty() && p.suffix.empty());
  }
  // The shortcuts compare bytes, so a pattern that ignores case always goes through the engine.
  if (!ignore_case) classify(*c, parts);

  // The regexp is compiled even when a shortcut answers, so that a bad one is always reported.
  std::string translated;
  // The JavaScript-style regexp goes through translate_js before PCRE2 sees it. A non-empty string
  // from it is the failure text.
  if (auto err = regexp::translate_js(c->regexp, translated); !err.empty())
    raise(std::string("invalid regular expression in the ") + component + ": " + err);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // DOLLAR_ENDONLY lets '$' match only at the very end, ALLOW_EMPTY_CLASS lets "[]" match nothing,
  // and MATCH_UNSET_BACKREF lets an unset backreference match empty. Each of these follows
  // JavaScript behaviour.
  const uint32_t flags = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                         PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | (ignore_case ? PCRE2_CASELESS : 0u);
  c->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), flags,
                              &error, &offset, nullptr));
  if (!c->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(error, buf, sizeof buf);
    raise(std::string("invalid regular expression in the ") + component + ": " +
          reinterpret_cast<const char*>(buf));
  }
  // JIT compilation is done only for the regexp kind, because the shortcuts never reach the
  // engine.
  if (c->kind == Compiled::Kind::regexp) pcre2_jit_compile(c->code.get(), PCRE2_JIT_COMPLETE);
  return c;
}

bool matches_special_scheme(const Compiled& protocol) {
  // The protocol pattern is tried against each special scheme. A failure counts as no match.
  for (std::string_view s : {"ftp", "file", "http", "https", "ws", "wss"}) {
    auto r = protocol.match(s);
    if (r.ok() && *r) return true;
  }
  return false;
}

bool hostname_is_ipv6(std::string_view s) {
  if (s.size() < 2) return false;
  // A hostname pattern is IPv6 when it starts with "[", with an escaped "\[" or with a group "{[".
  return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

// ---- Constructor strings

enum class CsState : std::uint8_t {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done,
};

// Splits a constructor string into init components. component_start_ is the first token of the
// current component, and increment_ is how far index_ moves after each step. Rewinding sets
// increment_ to 0, so the same tokens are scanned again in a new state.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(decode_utf8(input)), tokens_(Tokenizer(input_, Policy::lenient).run()) {}

  UrlPatternInit run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::end) {
        // Reaching the end while still in init means there was no protocol. The input is scanned
        // again from the start as a pathname, unless it begins with '#' or '?', so "/a?x" gives
        // the pathname "/a" and the search "x".
        if (state_ == CsState::init) {
          rewind();
          if (is_hash_prefix())
            change_state(CsState::hash, 1);
          else if (is_search_prefix())
            change_state(CsState::search, 1);
          else
            change_state(CsState::pathname, 0);
          index_ += increment_;
          continue;
        }
        // An authority with no '/', '?' or '#' after it is wholly a hostname.
        if (state_ == CsState::authority) {
          rewind_and_set(CsState::hostname);
          index_ += increment_;
          continue;
        }
        change_state(CsState::done, 0);
        break;
      }
      // Tokens inside braces are not tested as separators, so a ':' or '/' inside a group stays
      // part of the current component.
      if (tokens_[index_].type == TokenType::open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::close)
          --group_depth_;
        else {
          index_ += increment_;
          continue;
        }
      }
      step();
      index_ += increment_;
    }
    // A hostname with no port gets an empty port pattern.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  void step() {
    switch (state_) {
      case CsState::init:
        // A ':' found in init means the text before it was a protocol, so scanning restarts in the
        // protocol state.
        if (is_char(index_, ':')) rewind_and_set(CsState::protocol);
        break;
      case CsState::protocol:
        if (is_char(index_, ':')) {
          compute_protocol_matches_special_scheme();
          CsState next = CsState::pathname;
          std::size_t skip = 1;
          // "://" leads to authority and skips three tokens. A special scheme without "//", as in
          // "https:host", also leads to authority.
          if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
            next = CsState::authority;
            skip = 3;
          } else if (protocol_special_) {
            next = CsState::authority;
          }
          change_state(next, skip);
        }
        break;
      case CsState::authority:
        // An '@' means the text scanned so far was userinfo, so scanning restarts as username.
        if (is_char(index_, '@'))
          rewind_and_set(CsState::username);
        else if (is_char(index_, '/') || is_search_prefix() || is_hash_prefix())
          rewind_and_set(CsState::hostname);
        break;
      case CsState::username:
        if (is_char(index_, ':'))
          change_state(CsState::password, 1);
        else if (is_char(index_, '@'))
          change_state(CsState::hostname, 1);
        break;
      case CsState::password:
        if (is_char(index_, '@')) change_state(CsState::hostname, 1);
        break;
      case CsState::hostname:
        // Colons inside brackets belong to an IPv6 address, not to a port.
        if (is_char(index_, '['))
          ++ipv6_depth_;
        else if (is_char(index_, ']'))
          --ipv6_depth_;
        else if (is_char(index_, ':') && ipv6_depth_ == 0)
          change_state(CsState::port, 1);
        else if (is_char(index_, '/'))
          change_state(CsState::pathname, 0);
        else if (is_search_prefix())
          change_state(CsState::search, 1);
        else if (is_hash_prefix())
          change_state(CsState::hash, 1);
        break;
      case CsState::port:
        if (is_char(index_, '/'))
          change_state(CsState::pathname, 0);
        else if (is_search_prefix())
          change_state(CsState::search, 1);
        else if (is_hash_prefix())
          change_state(CsState::hash, 1);
        break;
      case CsState::pathname:
        if (is_search_prefix())
          change_state(CsState::search, 1);
        else if (is_hash_prefix())
          change_state(CsState::hash, 1);
        break;
      case CsState::search:
        if (is_hash_prefix()) change_state(CsState::hash, 1);
        break;
      case CsState::hash:
      case CsState::done:
        break;
    }
  }

  // An index past the end gives the end token, so lookahead never leaves the vector.
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

  bool is_char(std::size_t i, char32_t value) const {
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::char_ || t.type == TokenType::escaped_char ||
           t.type == TokenType::invalid_char;
  }

  // A '?' may arrive as an other_modifier token. It starts the search unless it follows a name,
  // regexp, close or asterisk, where it is a modifier. So in "/:id?" it is a modifier, and in
  // "/a?q" it starts the search.
  bool is_search_prefix() const {
    if (is_char(index_, '?')) return true;
    const Token& t = tokens_[index_];
    if (t.value.size() != 1 || t.value[0] != '?') return false;
    if (index_ == 0) return true;
    const TokenType prev = safe_token(index_ - 1).type;
    return !(prev == TokenType::name || prev == TokenType::regexp || prev == TokenType::close ||
             prev == TokenType::asterisk);
  }

  bool is_hash_prefix() const { return is_char(index_, '#'); }

  // The text is cut by code-point index and then encoded back to UTF-8.
  std::string component_string() const {
    const std::size_t from = safe_token(component_start_).index;
    const std::size_t to = tokens_[index_].index;
    return encode_utf8(std::u32string_view(input_).substr(from, to - from));
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(CsState s) {
    rewind();
    state_ = s;
  }

  std::optional<std::string>* slot(CsState s) {
    switch (s) {
      case CsState::protocol:
        return &result_.protocol;
      case CsState::username:
        return &result_.username;
      case CsState::password:
        return &result_.password;
      case CsState::hostname:
        return &result_.hostname;
      case CsState::port:
        return &result_.port;
      case CsState::pathname:
        return &result_.pathname;
      case CsState::search:
        return &result_.search;
      case CsState::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(CsState next, std::size_t skip) {
    if (auto* s = slot(state_)) *s = component_string();
    if (state_ != CsState::init && next != CsState::done) {
      const bool before_host = state_ == CsState::protocol || state_ == CsState::authority ||
                               state_ == CsState::username || state_ == CsState::password;
      const bool before_path = before_host || state_ == CsState::hostname || state_ == CsState::port;
      if (before_host &&
          (next == CsState::port || next == CsState::pathname || next == CsState::search ||
           next == CsState::hash) &&
          !result_.hostname)
        result_.hostname = std::string();
      if (before_path && (next == CsState::search || next == CsState::hash) && !result_.pathname)
        result_.pathname = protocol_special_ ? "/" : "";
      if ((before_path || state_ == CsState::pathname) && next == CsState::hash && !result_.search)
        result_.search = std::string();
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  void compute_protocol_matches_special_scheme() {
    // The protocol is compiled here only to learn whether it can be special. An invalid protocol
    // raises.
    auto protocol = compile_component(component_string(), canonicalize_protocol, kDefaultOptions, "protocol");
    protocol_special_ = matches_special_scheme(*protocol);
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  std::size_t component_start_ = 0;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  CsState state_ = CsState::init;
  bool protocol_special_ = false;
};

// ---- Processing an init record (type "pattern")

bool is_absolute_pathname(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '/') return true;
  if (s.size() < 2) return false;
  // A slash that is escaped or opens a group, as in "\/" or "{/", also counts as a leading slash.
  return (s[0] == '\\' || s[0] == '{') && s[1] == '/';
}

// An init record holds either patterns (escaped base components) or the parts of a URL to test (canonical).
enum class InitKind : std::uint8_t { pattern, url };

// A URL part as the URL parser would leave it; the parser's own rules, without the pattern canonicalisers'
// refusal of characters where it stops quietly (a tested URL part is data, not a pattern).
std::string canonicalize_url_hostname(std::string_view value, std::string_view scheme) {
  if (value.empty()) return {};
  Url u;
  // With no scheme given, the host is parsed as it would be under https.
  u.scheme_ = scheme.empty() ? "https" : std::string(scheme);
  auto r = parse_with_override(value, u, State::hostname);
  if (!r) raise("invalid hostname \"" + std::string(value) + "\": " + r.error());
  return u.host_type_ == HostType::none ? std::string() : u.hostname();
}

std::string canonicalize_url_port(std::string_view value, std::string_view scheme) {
  if (value.empty()) return {};
  Url u;
  u.scheme_ = scheme;
  auto r = parse_with_override(value, u, State::port);
  if (!r) raise("invalid port \"" + std::string(value) + "\": " + r.error());
  return u.port_ ? std::to_string(*u.port_) : std::string();
}

void canonicalize_url_parts(UrlPatternInit& r) {
  if (r.protocol) r.protocol = canonicalize_protocol(*r.protocol);
  const std::string scheme = r.protocol.value_or(std::string());
  if (r.username) r.username = canonicalize_username(*r.username);
  if (r.password) r.password = canonicalize_password(*r.password);
  if (r.hostname) r.hostname = canonicalize_url_hostname(*r.hostname, scheme);
  if (r.port) r.port = canonicalize_url_port(*r.port, scheme);
  if (r.pathname)
    r.pathname = scheme.empty() || is_special_scheme(scheme) ? canonicalize_pathname(*r.pathname)
                                                             : canonicalize_opaque_pathname(*r.pathname);
  if (r.search) r.search = canonicalize_search(*r.search);
  if (r.hash) r.hash = canonicalize_hash(*r.hash);
}

UrlPatternInit process_init(const UrlPatternInit& init, InitKind kind) {
  // Base components are literal text, so in pattern records they are escaped to keep them from
  // being read as pattern syntax.
  const auto escape = [kind](std::string_view v) {
    return kind == InitKind::pattern ? escape_pattern_string(v) : std::string(v);
  };
  UrlPatternInit result;
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse_url(*init.base_url);
    if (!parsed) raise("invalid base URL \"" + *init.base_url + "\": " + parsed.error());
    base = std::move(parsed.value());
    const Url& b = *base;
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(), po = init.port.has_value(),
               pa = init.pathname.has_value(), se = init.search.has_value(), ha = init.hash.has_value();
    // The base supplies every component before the first one the init gives. With only a pathname
    // given, the base's protocol, hostname and port are used, but not its search or hash.
    if (!p) result.protocol = escape(b.scheme_);
    if (!p && !h) result.hostname = escape(b.host_type_ == HostType::none ? "" : b.hostname());
    if (!p && !h && !po) result.port = b.port_ ? std::to_string(*b.port_) : std::string();
    if (!p && !h && !po && !pa) result.pathname = escape(b.pathname());
    if (!p && !h && !po && !pa && !se) result.search = escape(b.query_.value_or(std::string()));
    if (!p && !h && !po && !pa && !se && !ha) result.hash = escape(b.fragment_.value_or(std::string()));
  }
  if (init.protocol) {
    std::string v = *init.protocol;
    // A trailing ':' on the protocol is dropped, as is a leading '?' on search and a leading '#'
    // on hash below.
    if (!v.empty() && v.back() == ':') v.pop_back();
    result.protocol = v;
  }
  if (init.username) result.username = init.username;
  if (init.password) result.password = init.password;
  if (init.hostname) result.hostname = init.hostname;
  if (init.port) result.port = init.port;
  if (init.pathname) {
    std::string v = *init.pathname;
    // A relative pathname is resolved against the base's directory: base "/a/b" with "c" gives
    // "/a/c".
    if (base && !base->opaque_path_ && !is_absolute_pathname(v)) {
      const std::string base_path = escape(base->pathname());
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) v = base_path.substr(0, slash + 1) + v;
    }
    result.pathname = v;
  }
  if (init.search) {
    std::string v = *init.search;
    if (!v.empty() && v[0] == '?') v.erase(0, 1);
    result.search = v;
  }
  if (init.hash) {
    std::string v = *init.hash;
    if (!v.empty() && v[0] == '#') v.erase(0, 1);
    result.hash = v;
  }
  if (kind == InitKind::url) canonicalize_url_parts(result);
  return result;
}

}  // namespace

// ---- UrlPatternInit

std::optional<std::string>& UrlPatternInit::operator[](PatternComponent c) {
  switch (c) {
    case PatternComponent::protocol:
      return protocol;
    case PatternComponent::username:
      return username;
    case PatternComponent::password:
      return password;
    case PatternComponent::hostname:
      return hostname;
    case PatternComponent::port:
      return port;
    case PatternComponent::pathname:
      return pathname;
    case PatternComponent::search:
      return search;
    case PatternComponent::hash:
      return hash;
  }
  // Each enumerator returns inside the switch, so this return is reached only for a value outside
  // the enumeration.
  return hash;
}

const std::optional<std::string>& UrlPatternInit::operator[](PatternComponent c) const {
  // Reuses the non-const switch. It returns a reference and does not modify the object.
  return const_cast<UrlPatternInit&>(*this)[c];
}

// ---- UrlPattern

UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view input) {
  try {
    return ConstructorStringParser(input).run();
  } catch (PatternError& e) {
    return fail(std::move(e.reason));
  }
}

Result<UrlPattern> UrlPattern::compile(std::string_view input, std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  auto init = parse_constructor_string(input);
  if (!init) return fail(init.error());
  // Without a base, the string itself must give a protocol.
  if (!base_url && !init->protocol) return fail("a relative pattern needs a base URL");
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init, options);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  try {
    UrlPatternInit p = process_init(init, InitKind::pattern);
    for (std::size_t i = 0; i < kPatternComponentCount; ++i) {
      auto& v = p[static_cast<PatternComponent>(i)];
      // Every absent component becomes "*" and matches anything.
      if (!v) v = "*";
    }
    // The scheme is compared in lower case: "HTTPS://h:443" means the default port, as "https://h:443" does.
    std::string scheme = *p.protocol;
    for (char& ch : scheme)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    // A URL never shows its default port, so the pattern is set to an empty port, which is what
    // such URLs present.
    if (auto dp = default_port(scheme); dp && *p.port == std::to_string(*dp)) p.port = std::string();

    UrlPattern up;
    auto& parts = up.parts_;
    using PC = PatternComponent;
    auto at = [&](PC c) -> std::unique_ptr<Compiled>& { return parts[static_cast<std::size_t>(c)]; };
    at(PC::protocol) = compile_component(*p.protocol, canonicalize_protocol, kDefaultOptions, "protocol",
                                         options.ignore_case);
    at(PC::username) = compile_component(*p.username, canonicalize_username, kDefaultOptions, "username",
                                         options.ignore_case);
    at(PC::password) = compile_component(*p.password, canonicalize_password, kDefaultOptions, "password",
                                         options.ignore_case);
    // The protocol is compiled first because whether it can be special chooses the hostname
    // encoder, and the pathname's encoder and options.
    const bool special = matches_special_scheme(*at(PC::protocol));
    const Encoder host_encoder = hostname_is_ipv6(*p.hostname) ? canonicalize_ipv6_hostname
                                 : special                     ? canonicalize_hostname
                                                               : canonicalize_opaque_hostname;
    at(PC::hostname) =
        compile_component(*p.hostname, host_encoder, kHostnameOptions, "hostname", options.ignore_case);
    at(PC::port) =
        compile_component(*p.port, canonicalize_port, kDefaultOptions, "port", options.ignore_case);
    at(PC::pathname) = special ? compile_component(*p.pathname, canonicalize_pathname, kPathnameOptions,
                                                   "pathname", options.ignore_case)
                               : compile_component(*p.pathname, canonicalize_opaque_pathname, kDefaultOptions,
                                                   "pathname", options.ignore_case);
    at(PC::search) =
        compile_component(*p.search, canonicalize_search, kDefaultOptions, "search", options.ignore_case);
    at(PC::hash) =
        compile_component(*p.hash, canonicalize_hash, kDefaultOptions, "hash", options.ignore_case);
    for (const auto& c : parts)
      if (c->has_regexp_groups) up.has_regexp_groups_ = true;
    return up;
  } catch (PatternError& e) {
    return fail(std::move(e.reason));
  }
}

Result<bool> UrlPattern::test(const Url& url) const {
  return run_test(url, true);
}

Result<bool> UrlPattern::test_by_regexp(const Url& url) const {
  return run_test(url, false);
}

Result<bool> UrlPattern::run_test(const Url& url, bool shortcuts) const {
  using PC = PatternComponent;
  auto at = [&](PC c) -> const Compiled& { return *parts_[static_cast<std::size_t>(c)]; };
  // Cheap, telling components first; every one must match, so the order changes nothing but the cost.
  auto check = [](const Result<bool>& r) -> int { return !r.ok() ? -1 : *r ? 1 : 0; };
  Result<bool> r = at(PC::protocol).match(url.scheme_, shortcuts);
  // Stops at the first non-match or error and returns that result unchanged.
  if (int v = check(r); v <= 0) return r;

  std::string_view host;
  if (url.host_type_ != HostType::none) host = url.host_;
  r = at(PC::hostname).match(host, shortcuts);
  if (int v = check(r); v <= 0) return r;

  // A port has at most five digits, so eight bytes always suffice.
  char port_buf[8];
  std::size_t port_len = 0;
  if (url.port_)
    port_len = static_cast<std::size_t>(std::to_chars(port_buf, port_buf + 8, *url.port_).ptr - port_buf);
  r = at(PC::port).match(std::string_view(port_buf, port_len), shortcuts);
  if (int v = check(r); v <= 0) return r;

  r = at(PC::username).match(url.username_, shortcuts);
  if (int v = check(r); v <= 0) return r;
  r = at(PC::password).match(url.password_, shortcuts);
  if (int v = check(r); v <= 0) return r;

  const Compiled& path = at(PC::pathname);
  if (url.opaque_path_) {
    r = path.match(url.path_.empty() ? std::string_view() : std::string_view(url.path_[0]), shortcuts);
  } else if (shortcuts && path.kind == Compiled::Kind::wildcard && path.fixed.empty() && path.prefix == "/" &&
             std::all_of(url.path_.begin(), url.path_.end(),
                         [](const std::string& s) { return !has_line_terminator(s); })) {
    // "/**" and "/*" against a hierarchical path: every serialised path is "" or begins with "/".
    r = !url.path_.empty() || path.allow_empty_rest;
  } else {
    // The buffer is thread_local, so it is reused across calls and is not shared between threads.
    // Each segment is added as "/" plus the segment.
    thread_local std::string buf;
    buf.clear();
    for (const std::string& seg : url.path_) {
      buf.push_back('/');
      buf += seg;
    }
    r = path.match(buf, shortcuts);
  }
  if (int v = check(r); v <= 0) return r;

  r = at(PC::search).match(url.query_ ? std::string_view(*url.query_) : std::string_view(), shortcuts);
  if (int v = check(r); v <= 0) return r;
  return at(PC::hash).match(url.fragment_ ? std::string_view(*url.fragment_) : std::string_view(), shortcuts);
}

Result<bool> UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto b = parse_url(*base_url);
    // A base or input that does not parse gives false, not a failure.
    if (!b) return false;
    base = std::move(b.value());
  }
  auto url = base ? parse_url(input, *base) : parse_url(input);
  if (!url) return false;
  return test(*url);
}

namespace {

std::array<std::string, kPatternComponentCount> url_parts(const Url& url) {
  std::array<std::string, kPatternComponentCount> in;
  using PC = PatternComponent;
  auto at = [&](PC c) -> std::string& { return in[static_cast<std::size_t>(c)]; };
  at(PC::protocol) = url.scheme_;
  at(PC::username) = url.username_;
  at(PC::password) = url.password_;
  // An absent host or port is given as an empty string.
  if (url.host_type_ != HostType::none) at(PC::hostname) = url.host_;
  if (url.port_) at(PC::port) = std::to_string(*url.port_);
  at(PC::pathname) = url.pathname();
  at(PC::search) = url.query_.value_or(std::string());
  at(PC::hash) = url.fragment_.value_or(std::string());
  return in;
}

// The parts of an init record of URL components; nullopt when it does not canonicalise.
std::optional<std::array<std::string, kPatternComponentCount>> init_parts(const UrlPatternInit& input) {
  UrlPatternInit p;
  try {
    p = process_init(input, InitKind::url);
  } catch (PatternError&) {
    return std::nullopt;
  }
  std::array<std::string, kPatternComponentCount> in;
  for (std::size_t i = 0; i < kPatternComponentCount; ++i)
    in[i] = p[static_cast<PatternComponent>(i)].value_or(std::string());
  return in;
}

}  // namespace

Result<bool> UrlPattern::test(const UrlPatternInit& input) const {
  // This goes through exec, so the groups are gathered even though only their presence is used.
  auto r = exec(input);
  if (!r) return fail(r.error());
  return r->has_value();
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const Url& url) const {
  return run_exec(url_parts(url));
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view input,
                                                         std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto b = parse_url(*base_url);
    if (!b) return std::optional<UrlPatternResult>();
    base = std::move(b.value());
  }
  auto url = base ? parse_url(input, *base) : parse_url(input);
  if (!url) return std::optional<UrlPatternResult>();
  return exec(*url);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  auto in = init_parts(input);
  if (!in) return std::optional<UrlPatternResult>();
  return run_exec(*in);
}

Result<std::optional<UrlPatternResult>> UrlPattern::run_exec(
    const std::array<std::string, kPatternComponentCount>& in) const {
  UrlPatternResult out;
  for (std::size_t i = 0; i < kPatternComponentCount; ++i) {
    const Compiled& c = *parts_[i];
    auto g = c.groups(in[i]);
    if (!g) return fail(g.error());
    // A single non-matching component ends the whole match with nullopt.
    if (!*g) return std::optional<UrlPatternResult>();
    out[i].input = in[i];
    for (std::size_t k = 0; k < c.group_names.size(); ++k)
      out[i].groups.emplace_back(c.group_names[k], (**g)[k]);
  }
  return std::optional(std::move(out));
}

const std::string& UrlPattern::pattern_string(PatternComponent c) const {
  return parts_[static_cast<std::size_t>(c)]->pattern;
}

const std::string& UrlPattern::regexp_string(PatternComponent c) const {
  return parts_[static_cast<std::size_t>(c)]->regexp;
}

bool UrlPattern::has_regexp_groups() const {
  return has_regexp_groups_;
}

}  // namespace wendro::url

namespace wendro {

Result<OriginPattern> OriginPattern::compile(std::string_view text) {
  auto error = [&](const std::string& reason) {
    return fail("invalid URL pattern \"" + std::string(text) + "\": " + reason);
  };
  auto init = url::UrlPattern::parse_constructor_string(text);
  if (!init) return error(init.error());
  if (!init->protocol) return error("a relative pattern needs a base URL");
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto compiled = url::UrlPattern::compile(*init);
  if (!compiled) return error(compiled.error());
  // The compiled pattern is shared as const, so copies of the OriginPattern use the same one.
  return OriginPattern(std::string(text),
                       std::make_shared<const url::UrlPattern>(std::move(compiled.value())));
}

Result<bool> OriginPattern::test(const url::Url& url) const {
  return compiled_->test(url);
}

}  // namespace wendro
