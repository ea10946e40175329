#include "platform/url/label_pattern.h"

#include <gtest/gtest.h>

namespace wendro {
namespace {

TEST(LabelPatternTest, Matching) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "other", false},
      {"main", "Main", false},   // case counts
      {"main", "main2", false},  // the whole label
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main", true},
      {"main*", "main-popup", true},
      {"*-popup", "main-popup", true},
      {"*-popup", "main-popup-x", false},
      {"a*b*c", "aXXbYYbZZc", true},
      {"a*b*c", "aXXbYYbZZ", false},
      {"**x", "abx", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"w?n", "win", true},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^a-c]", "d", true},
      {"[]]", "]", true},  // "]" first in a set is a member
      {"[!]]", "a", true},
      {"[a-]", "-", true},  // "-" last in a set is a member
      {"[\\]]", "]", true},
      {"[z-a]", "m", false},  // a reversed range is empty
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"\\?", "?", true},
      {"[ab", "[ab", true},  // an unclosed "[" is an ordinary character
      {"[ab", "a", false},
      {"x[", "x[", true},
      {"win-[0-9][0-9]", "win-42", true},
      {"win-[0-9][0-9]", "win-4x", false},
  };
  for (const Case& c : cases) {
    auto p = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_EQ(p->matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
}

TEST(LabelPatternTest, TrailingBackslashIsAnError) {
  auto p = LabelPattern::compile("main\\");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "invalid label pattern \"main\\\": trailing backslash");
  EXPECT_EQ(LabelPattern::compile("ma*in")->text(), "ma*in");
}

// Many stars against a long label: the matcher stays linear per star, no blow-up.
TEST(LabelPatternTest, ManyStarsStayFast) {
  auto p = LabelPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->matches(std::string(2000, 'a')));
  EXPECT_TRUE(p->matches(std::string(2000, 'a') + "b"));
}

}  // namespace
}  // namespace wendro
