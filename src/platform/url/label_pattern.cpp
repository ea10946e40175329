/*
 * Compiles a glob into a flat token list and matches labels against it without recursion. compile
 * walks the text once. It folds runs of stars, turns escapes into literals, and turns each closed
 * bracket expression into a 256-bit membership map in sets_, which its token refers to by index.
 * matches walks the tokens over the label and remembers a single star position for backtracking.
 * add_to_set and in_set pick the map's word from a byte's top two bits and the bit from its low
 * six.
 */
#include "platform/url/label_pattern.h"

namespace wendro {

namespace {

// Example: 'a' (97) sets bit 33 of word 1, since 97 >> 6 is 1 and 97 & 63 is 33.
void add_to_set(std::array<std::uint64_t, 4>& set, unsigned char c) {
  set[c >> 6] |= std::uint64_t{1} << (c & 63);
}

bool in_set(const std::array<std::uint64_t, 4>& set, unsigned char c) {
  return (set[c >> 6] >> (c & 63)) & 1;
}

}  // namespace

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  LabelPattern p;
  p.text_ = std::string(text);
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '*') {
      // Consecutive stars are one star.
      if (p.tokens_.empty() || p.tokens_.back().op != Op::any_run) p.tokens_.push_back({Op::any_run});
      ++i;
    } else if (c == '?') {
      p.tokens_.push_back({Op::any_one});
      ++i;
    } else if (c == '\\') {
      // Only this case fails; an escaped character of any kind becomes a literal.
      if (i + 1 == n) return fail("invalid label pattern \"" + p.text_ + "\": trailing backslash");
      p.tokens_.push_back({Op::literal, static_cast<unsigned char>(text[i + 1])});
      i += 2;
    } else if (c == '[') {
      // Scan the set first: without its closing "]" the "[" is an ordinary character.
      std::size_t j = i + 1;
      bool negated = false;
      if (j < n && (text[j] == '!' || text[j] == '^')) {
        negated = true;
        ++j;
      }
      std::array<std::uint64_t, 4> set{};
      bool closed = false;
      // A "]" right after "[" or "[!" is a member, not the end, so "[]a]" matches "]" or "a".
      bool first = true;
      while (j < n) {
        auto lo = static_cast<unsigned char>(text[j]);
        if (lo == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        if (lo == '\\') {
          // An escape with nothing after it ends the scan unclosed, so the "[" falls back to a
          // literal.
          if (j + 1 == n) break;
          lo = static_cast<unsigned char>(text[++j]);
        }
        ++j;
        // A range "a-z"; a "-" just before the closing "]" is an ordinary member.
        if (j + 1 < n && text[j] == '-' && text[j + 1] != ']') {
          std::size_t k = j + 1;
          auto hi = static_cast<unsigned char>(text[k]);
          if (hi == '\\') {
            if (k + 1 == n) break;
            hi = static_cast<unsigned char>(text[++k]);
          }
          j = k + 1;
          // A reversed range such as "z-a" adds nothing, since v starts above hi. v is unsigned,
          // so a hi of 255 still ends the loop at 256.
          for (unsigned v = lo; v <= hi; ++v) add_to_set(set, static_cast<unsigned char>(v));
          continue;
        }
        add_to_set(set, lo);
      }
      if (!closed) {
        // Only the "[" becomes a literal, and scanning resumes right after it, so the bracket's
        // contents are read again as ordinary pattern text.
        p.tokens_.push_back({Op::literal, '['});
        ++i;
        continue;
      }
      p.tokens_.push_back(
          {negated ? Op::negated_set : Op::set, 0, static_cast<std::uint32_t>(p.sets_.size())});
      p.sets_.push_back(set);
      i = j;
    } else {
      p.tokens_.push_back({Op::literal, c});
      ++i;
    }
  }
  return p;
}

bool LabelPattern::matches(std::string_view label) const noexcept {
  // Iterative matcher: on a mismatch, return to the last "*" and let it take one more character. One saved
  // position is enough because "*" is the only token of variable length.
  std::size_t t = 0, s = 0;
  // SIZE_MAX means no star has been seen yet, so a mismatch fails outright.
  std::size_t star_t = SIZE_MAX, star_s = 0;
  const std::size_t tn = tokens_.size(), sn = label.size();
  while (s < sn) {
    if (t < tn) {
      const Token& tok = tokens_[t];
      const auto c = static_cast<unsigned char>(label[s]);
      bool ok = false;
      switch (tok.op) {
        case Op::any_run:
          // The star first matches nothing; star_s records the label position where it started.
          star_t = t++;
          star_s = s;
          continue;
        case Op::literal:
          ok = c == tok.ch;
          break;
        case Op::any_one:
          ok = true;
          break;
        case Op::set:
          ok = in_set(sets_[tok.set_index], c);
          break;
        case Op::negated_set:
          ok = !in_set(sets_[tok.set_index], c);
          break;
      }
      if (ok) {
        ++t;
        ++s;
        continue;
      }
    }
    if (star_t == SIZE_MAX) return false;
    // Backtrack: the star takes one more label byte and matching resumes at the token after it.
    // Example: "*b" against "ab" fails on 'a', then star_s becomes 1 and 'b' matches.
    t = star_t + 1;
    s = ++star_s;
  }
  while (t < tn && tokens_[t].op == Op::any_run) ++t;
  return t == tn;
}

}  // namespace wendro
