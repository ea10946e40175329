/*
 * Rewrites a JavaScript regular expression into PCRE2 syntax in a single recursive-descent pass
 * over the decoded code points. The descent runs from disjunction to alternative to term, and term
 * handles groups, escapes, classes and literals before reading an optional quantifier. Every step
 * appends to out_ and advances i_. The first error sets err_, and ok() then stops every loop, so
 * later steps cannot overwrite it. Checks that need the whole pattern run in run() after parsing,
 * because a reference may come before its group. translate_js builds a fresh Translator for each
 * call, so no state carries over between calls.
 */
#include "platform/url/url_pattern_regexp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/url/utf8.h"

namespace wendro::url::regexp {

namespace {

// JavaScript's WhiteSpace and LineTerminator, the meaning of "\s".
constexpr std::string_view kSpaceItems =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{"
    "feff}";
// "." stops at line terminators only.
constexpr std::string_view kDot = "[^\\x{a}\\x{d}\\x{2028}\\x{2029}]";

// Empty classes: PCRE2 mishandles a quantified "[]" ("[]*" fails on ""), so they are written out.
constexpr std::string_view kNever = "(?:(?!))";
// Any code point at all; used for "[^]", the negated empty class.
constexpr std::string_view kAny = "[\\x{0}-\\x{10ffff}]";

bool is_syntax_char(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|/").find(c) != std::u32string_view::npos;
}
bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int hex(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

std::string hex_escape(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
  return buf;
}

// Group names become PCRE2-safe names ("$" is not allowed there); the mapping is one to one.
std::string pcre_name(const std::string& js) {
  // The leading "n" prefix is always present, so "_" becomes "n__" and "$" becomes "n_d".
  // JavaScript underscores always come out in pairs, so a single "_d" can only come from "$". For
  // example, "a_b$" becomes "na__b_d".
  std::string out = "n";
  for (char c : js) {
    if (c == '_')
      out += "__";
    else if (c == '$')
      out += "_d";
    else
      out.push_back(c);
  }
  return out;
}

// One endpoint candidate inside a character class: either a single code point in cp, or a set
// written as PCRE2 text that cannot start or end a range.
struct ClassAtom {
  bool is_class = false;  // \d, \s, \p{..} ...: no range endpoint
  char32_t cp = 0;
  std::string text;  // PCRE2 text of a class escape
};

class Translator {
 public:
  explicit Translator(std::string_view js) : s_(decode_utf8(js)) {}

  std::string run(std::string& out) {
    disjunction();
    // disjunction returns at top level only at the end of input or at a ")" that no group opened,
    // so leftover input means a stray ")" or a bad character.
    if (err_.empty() && i_ < s_.size()) err_ = s_[i_] == ')' ? "unmatched \")\"" : "unexpected character";
    // A numbered reference may come before its group, so it is checked only here against the final
    // count. For example, "\2(a)" has max_backref_ 2 against groups_ 1 and fails.
    if (err_.empty() && max_backref_ > groups_) err_ = "invalid escape";
    // Named references are also checked only after parsing, so "\k<x>(?<x>a)" is accepted.
    if (err_.empty())
      for (const auto& k : refs_)
        if (std::find(names_.begin(), names_.end(), k) == names_.end())
          err_ = "invalid named capture referenced";
    if (err_.empty()) out = std::move(out_);
    return err_;
  }

 private:
  bool ok() const { return err_.empty(); }
  bool at(char32_t c, std::size_t k = 0) const { return i_ + k < s_.size() && s_[i_ + k] == c; }
  // The first error wins, and later calls keep it.
  void error(const char* e) {
    if (err_.empty()) err_ = e;
  }

  void disjunction() {
    alternative();
    while (ok() && at('|')) {
      out_ += '|';
      ++i_;
      alternative();
    }
  }

  // An alternative stops at "|" or ")" so that the enclosing disjunction or close_group can take
  // that character.
  void alternative() {
    while (ok() && i_ < s_.size() && s_[i_] != '|' && s_[i_] != ')') term();
  }

  void close_group() {
    if (!ok()) return;
    if (!at(')')) return error("unterminated group");
    ++i_;
    out_ += ')';
  }

  void term() {
    const char32_t c = s_[i_];
    if (c == '^' || c == '$') {
      out_.push_back(static_cast<char>(c));
      ++i_;
      return;
    }
    if (c == '\\' && (at('b', 1) || at('B', 1))) {
      out_ += '\\';
      out_.push_back(static_cast<char>(s_[i_ + 1]));
      i_ += 2;
      return;
    }
    if (c == '(') {
      if (at('?', 1)) {
        if (at('=', 2) || at('!', 2)) {
          // Lookarounds take no quantifier with the "u" flag.
          out_ += "(?";
          out_.push_back(static_cast<char>(s_[i_ + 2]));
          i_ += 3;
          disjunction();
          close_group();
          return;
        }
        // A lookbehind also returns before quantifier(), so "(?<=a)*" reaches term with "*" and
        // fails with "nothing to repeat".
        if (at('<', 2) && (at('=', 3) || at('!', 3))) {
          out_ += "(?<";
          out_.push_back(static_cast<char>(s_[i_ + 3]));
          i_ += 4;
          disjunction();
          close_group();
          return;
        }
        if (at(':', 2)) {
          out_ += "(?:";
          i_ += 3;
        } else if (at('<', 2)) {
          i_ += 3;
          std::string name = group_name();
          if (!ok()) return;
          if (std::find(names_.begin(), names_.end(), name) != names_.end())
            return error("duplicate capture group name");
          names_.push_back(name);
          // Named groups are counted too, because numbered references count every capturing group.
          ++groups_;
          out_ += "(?<" + pcre_name(name) + ">";
        } else {
          return error("invalid group");
        }
      } else {
        ++groups_;
        out_ += '(';
        ++i_;
      }
      disjunction();
      close_group();
    } else if (c == '.') {
      out_ += kDot;
      ++i_;
    } else if (c == '[') {
      char_class();
    } else if (c == '\\') {
      atom_escape();
    } else if (c == '*' || c == '+' || c == '?') {
      return error("nothing to repeat");
    } else if (c == '{' || c == '}' || c == ']') {
      return error("lone quantifier brackets");
    } else {
      literal(c);
      ++i_;
    }
    if (ok()) quantifier();
  }

  void quantifier() {
    if (i_ >= s_.size()) return;
    const char32_t c = s_[i_];
    if (c == '*' || c == '+' || c == '?') {
      out_.push_back(static_cast<char>(c));
      ++i_;
    } else if (c == '{') {
      std::size_t k = i_ + 1;
      std::string lo, hi;
      bool comma = false;
      while (k < s_.size() && is_digit(s_[k])) lo.push_back(static_cast<char>(s_[k++]));
      if (k < s_.size() && s_[k] == ',') {
        comma = true;
        ++k;
        while (k < s_.size() && is_digit(s_[k])) hi.push_back(static_cast<char>(s_[k++]));
      }
      // Only complete forms are accepted: "{2}", "{2,}" and "{2,5}". "{,5}" has no lower bound and
      // fails.
      if (lo.empty() || k >= s_.size() || s_[k] != '}') return error("incomplete quantifier");
      // The bounds are compared as digit strings, by length first and then character by character.
      // For example, "{10,9}" fails because "10" has two digits and "9" has one.
      if (!hi.empty() && (lo.size() > hi.size() || (lo.size() == hi.size() && lo > hi)))
        return error("numbers out of order in {} quantifier");
      out_ += "{" + lo + (comma ? "," : "") + hi + "}";
      i_ = k + 1;
    } else {
      return;
    }
    // A trailing "?" makes any quantifier lazy, as in "a{2,3}?".
    if (at('?')) {
      out_ += '?';
      ++i_;
    }
  }

  std::string group_name() {
    std::string name;
    while (i_ < s_.size() && s_[i_] != '>') {
      const char32_t c = s_[i_];
      // A digit is allowed only after the first character, so "1a" is refused and "a1" is kept.
      const bool valid = is_alpha(c) || c == '_' || c == '$' || (!name.empty() && is_digit(c));
      if (!valid) {
        error("invalid capture group name");
        return {};
      }
      name.push_back(static_cast<char>(c));
      ++i_;
    }
    if (name.empty() || !at('>')) {
      error("invalid capture group name");
      return {};
    }
    ++i_;
    return name;
  }

  void literal(char32_t c) {
    if (is_surrogate(c)) {
      out_ += kNever;  // a lone surrogate never occurs in UTF-8 text
    } else if (c < 0x80 && !(is_alpha(c) || is_digit(c))) {
      out_ += hex_escape(c);
    } else {
      append_utf8(out_, c);
    }
  }

  // After "\u": one code point, pairing surrogate escapes as the "u" flag does; false on a bad escape.
  bool unicode_escape(char32_t& cp) {
    if (at('{')) {
      std::size_t k = i_ + 1;
      char32_t v = 0;
      bool any = false;
      while (k < s_.size() && hex(s_[k]) >= 0) {
        v = v * 16 + static_cast<char32_t>(hex(s_[k++]));
        any = true;
        if (v > 0x10FFFF) return false;
      }
      if (!any || k >= s_.size() || s_[k] != '}') return false;
      i_ = k + 1;
      cp = v;
      return true;
    }
    auto four = [&](std::size_t k, char32_t& v) {
      if (k + 4 > s_.size()) return false;
      v = 0;
      for (std::size_t j = k; j < k + 4; ++j) {
        if (hex(s_[j]) < 0) return false;
        v = v * 16 + static_cast<char32_t>(hex(s_[j]));
      }
      return true;
    };
    char32_t v = 0;
    if (!four(i_, v)) return false;
    i_ += 4;
    char32_t trail = 0;
    if (v >= 0xD800 && v <= 0xDBFF && at('\\') && at('u', 1) && four(i_ + 2, trail) && trail >= 0xDC00 &&
        trail <= 0xDFFF) {
      v = 0x10000 + ((v - 0xD800) << 10) + (trail - 0xDC00);
      i_ += 6;
    }
    cp = v;
    return true;
  }

  // Character escapes common to atoms and classes; i_ is just after the "\".
  bool character_escape(char32_t& cp) {
    const char32_t c = s_[i_];
    switch (c) {
      case 'f':
        cp = 0x0C;
        break;
      case 'n':
        cp = 0x0A;
        break;
      case 'r':
        cp = 0x0D;
        break;
      case 't':
        cp = 0x09;
        break;
      case 'v':
        cp = 0x0B;
        break;
      case 'c':
        if (i_ + 1 >= s_.size() || !is_alpha(s_[i_ + 1])) return false;
        // For "\cJ", 'J' is 74, and 74 % 32 gives 10. Lowercase letters give the same result as
        // their uppercase forms.
        cp = s_[i_ + 1] % 32;
        i_ += 2;
        return true;
      case 'x':
        if (i_ + 2 >= s_.size() || hex(s_[i_ + 1]) < 0 || hex(s_[i_ + 2]) < 0) return false;
        cp = static_cast<char32_t>(hex(s_[i_ + 1]) * 16 + hex(s_[i_ + 2]));
        i_ += 3;
        return true;
      case 'u':
        ++i_;
        return unicode_escape(cp);
      case '0':
        // "\0" followed by a digit is refused.
        if (i_ + 1 < s_.size() && is_digit(s_[i_ + 1])) return false;
        cp = 0;
        break;
      default:
        // Only syntax characters may be escaped to themselves, so "\a" or "\-" outside a class
        // fails.
        if (!is_syntax_char(c)) return false;
        cp = c;
    }
    ++i_;
    return true;
  }

  // "\p{...}" / "\P{...}"; i_ is on the "p".
  bool property(std::string& text) {
    const bool negated = s_[i_] == 'P';
    if (!at('{', 1)) return false;
    std::size_t k = i_ + 2;
    std::string body;
    while (k < s_.size() && s_[k] != '}') {
      const char32_t c = s_[k];
      if (!(is_alpha(c) || is_digit(c) || c == '_' || c == '=')) return false;
      body.push_back(static_cast<char>(c));
      ++k;
    }
    if (body.empty() || k >= s_.size()) return false;
    i_ = k + 1;
    const auto eq = body.find('=');
    if (eq != std::string::npos) {
      const std::string key = body.substr(0, eq), value = body.substr(eq + 1);
      if (value.empty() || value.find('=') != std::string::npos) return false;
      // Key forms map onto PCRE2 names. For example, "gc=Lu" becomes "\p{Lu}", and "sc=Greek"
      // becomes "\p{sc:Greek}". Any other key fails.
      if (key == "General_Category" || key == "gc")
        body = value;
      else if (key == "Script" || key == "sc")
        body = "sc:" + value;
      else if (key == "Script_Extensions" || key == "scx")
        body = "scx:" + value;
      else
        return false;
    }
    text = std::string(negated ? "\\P{" : "\\p{") + body + "}";
    return true;
  }

  void atom_escape() {
    ++i_;  // the "\"
    if (i_ >= s_.size()) return error("\\ at end of pattern");
    const char32_t c = s_[i_];
    if (c == 'd' || c == 'D' || c == 'w' || c == 'W') {
      out_ += '\\';
      out_.push_back(static_cast<char>(c));
      ++i_;
      return;
    }
    if (c == 's' || c == 'S') {
      // "\s" is written out as an explicit class, so its set does not depend on PCRE2's own "\s".
      out_ += std::string(c == 's' ? "[" : "[^") + std::string(kSpaceItems) + "]";
      ++i_;
      return;
    }
    if (c == 'p' || c == 'P') {
      std::string text;
      if (!property(text)) return error("invalid property name");
      out_ += text;
      return;
    }
    if (c >= '1' && c <= '9') {
      int n = 0;
      while (i_ < s_.size() && is_digit(s_[i_])) {
        // The value is capped at 1 << 20 so the int cannot overflow. A capped value still exceeds
        // any group count and fails in run().
        n = std::min(n * 10 + static_cast<int>(s_[i_] - '0'), 1 << 20);
        ++i_;
      }
      max_backref_ = std::max(max_backref_, n);
      // The "\g{n}" form keeps a following digit from joining the group number.
      out_ += "\\g{" + std::to_string(n) + "}";
      return;
    }
    if (c == 'k') {
      ++i_;
      if (!at('<')) return error("invalid named reference");
      ++i_;
      std::string name = group_name();
      if (!ok()) return;
      refs_.push_back(name);
      out_ += "\\k<" + pcre_name(name) + ">";
      return;
    }
    char32_t cp = 0;
    if (!character_escape(cp)) return error("invalid escape");
    literal(cp);
  }

  ClassAtom class_atom() {
    ClassAtom a;
    const char32_t c = s_[i_];
    if (c != '\\') {
      a.cp = c;
      ++i_;
      return a;
    }
    ++i_;
    if (i_ >= s_.size()) {
      error("\\ at end of pattern");
      return a;
    }
    const char32_t e = s_[i_];
    // Inside a class, "\b" is the backspace code point rather than a word boundary.
    if (e == 'b') {
      a.cp = 0x08;
      ++i_;
    } else if (e == '-') {
      a.cp = '-';
      ++i_;
    } else if (e == 'd' || e == 'D' || e == 'w' || e == 'W') {
      a.is_class = true;
      a.text = std::string("\\") + static_cast<char>(e);
      ++i_;
    } else if (e == 's') {
      a.is_class = true;
      // Only the items are stored, without brackets, because the enclosing class supplies them.
      a.text = kSpaceItems;
      ++i_;
    } else if (e == 'S') {
      // FIXME: inside a class this is PCRE2's ASCII "\S", which also admits non-ASCII white space.
      a.is_class = true;
      a.text = "\\S";
      ++i_;
    } else if (e == 'p' || e == 'P') {
      a.is_class = true;
      if (!property(a.text)) error("invalid property name");
    } else if (!character_escape(a.cp)) {
      error("invalid class escape");
    }
    return a;
  }

  void class_range(char32_t lo, char32_t hi) {
    // Surrogates never occur in UTF-8 text, and PCRE2 refuses them as code points.
    if (is_surrogate(lo)) lo = 0xE000;
    if (is_surrogate(hi)) hi = 0xD7FF;
    if (lo > hi) return;
    out_ += hex_escape(lo);
    if (hi != lo) out_ += "-" + hex_escape(hi);
  }

  void char_class() {
    ++i_;
    // The start position is recorded so an empty class can be rewound and replaced.
    const std::size_t start = out_.size();
    out_ += '[';
    bool negated = false;
    if (at('^')) {
      out_ += '^';
      negated = true;
      ++i_;
    }
    const std::size_t body = out_.size();
    while (ok()) {
      if (i_ >= s_.size()) return error("unterminated character class");
      if (s_[i_] == ']') {
        ++i_;
        // Nothing was emitted, either because the class was "[]" or because it held only
        // surrogates. PCRE2 cannot take an empty class, so it becomes kNever, or kAny when
        // negated.
        if (out_.size() == body) {
          out_.resize(start);
          out_ += negated ? kAny : kNever;
          return;
        }
        out_ += ']';
        return;
      }
      ClassAtom a = class_atom();
      if (!ok()) return;
      // A "-" just before "]" is not a range, so "[a-]" takes "-" as an ordinary atom on the next
      // pass.
      if (at('-') && i_ + 1 < s_.size() && s_[i_ + 1] != ']') {
        ++i_;
        ClassAtom b = class_atom();
        if (!ok()) return;
        if (a.is_class || b.is_class) return error("invalid character class");
        if (a.cp > b.cp) return error("range out of order in character class");
        class_range(a.cp, b.cp);
        continue;
      }
      if (a.is_class)
        out_ += a.text;
      else
        class_range(a.cp, a.cp);
    }
  }

  std::u32string s_;
  std::size_t i_ = 0;
  std::string out_;
  std::string err_;
  int groups_ = 0;
  int max_backref_ = 0;
  std::vector<std::string> names_;
  std::vector<std::string> refs_;
};

}  // namespace

std::string translate_js(std::string_view js, std::string& out) {
  return Translator(js).run(out);
}

}  // namespace wendro::url::regexp
