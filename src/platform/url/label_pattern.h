// Shell-style globs over window and webview labels: "*" any run, "?" one character, "[set]" / "[!set]" (also
// "[^set]") with ranges, "\" escapes the next character. The whole label must match; case counts. Characters
// are bytes, as labels are ASCII. A "[" without its closing "]" stands for itself, as in the shells' fnmatch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

class LabelPattern {
 public:
  // Fails only on a trailing lone "\" (nothing to escape).
  static Result<LabelPattern> compile(std::string_view text);

  // Allocates nothing.
  bool matches(std::string_view label) const noexcept;

  const std::string& text() const { return text_; }

 private:
  enum class Op : std::uint8_t { literal, any_one, any_run, set, negated_set };
  struct Token {
    Op op;
    unsigned char ch = 0;         // literal
    std::uint32_t set_index = 0;  // set: index of its 256-bit map in sets_
  };

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<std::array<std::uint64_t, 4>> sets_;
};

}  // namespace wendro
