#include "platform/url/url_pattern.h"

#include <gtest/gtest.h>

#include <thread>

namespace wendro {
namespace {

using url::PatternComponent;
using url::UrlPattern;

bool origin_admits(const OriginPattern& p, const std::string& input) {
  auto u = url::parse_url(input);
  EXPECT_TRUE(u.ok()) << input;
  if (!u) return false;
  auto r = p.test(*u);
  EXPECT_TRUE(r.ok()) << input;
  // The shortcuts for fixed text and wildcards must answer as the regular expressions do.
  auto slow = p.compiled().test_by_regexp(*u);
  EXPECT_TRUE(slow.ok() && r.ok() && *slow == *r) << input;
  return r.ok() && *r;
}

// The capability table's remote contexts: https, exactly the host and port, any path, query and fragment.
TEST(OriginPatternTest, ConfiguredOrigins) {
  struct Case {
    const char* input;
    bool production;
    bool beta;
  };
  const Case cases[] = {
      {"https://wendro.test/app", true, false},
      {"https://wendro.test", true, false},
      {"https://wendro.test/", true, false},
      {"https://wendro.test/app/channels/42?tab=voice&x=%20y#message-7", true, false},
      {"https://wendro.test/?", true, false},
      {"https://wendro.test/#", true, false},
      {"https://wendro.test//double//slashes/", true, false},
      {"https://WENDRO.TEST/App", true, false},  // the URL parser lowers the host; the path keeps its case
      {"https://wendro.test:443/app", true, false},  // the default port is no port
      // Username and password are wildcards unless the pattern gives them: same host, same origin.
      {"https://u:p@wendro.test/", true, false},
      {"https://beta.wendro.test/app", false, true},
      {"https://beta.wendro.test/x?y#z", false, true},
      {"https://other.test/app", false, false},
      {"https://wendro.test.evil.com/app", false, false},
      {"https://wendro.testx/", false, false},
      {"https://evilwendro.test/", false, false},
      {"https://wendro.test./app", false, false},
      {"http://wendro.test/app", false, false},
      {"wss://wendro.test/app", false, false},
      {"https://wendro.test:8443/", false, false},
      {"https://wendro.test:80/", false, false},
      {"https://dev.wendro.test/", false, false},
      {"https://beta.beta.wendro.test/", false, false},
      {"https://xbeta.wendro.test/", false, false},
  };
  auto production = OriginPattern::compile("https://wendro.test/**");
  auto beta = OriginPattern::compile("https://beta.wendro.test/**");
  ASSERT_TRUE(production.ok()) << production.error();
  ASSERT_TRUE(beta.ok()) << beta.error();
  EXPECT_EQ(production->text(), "https://wendro.test/**");
  for (const Case& c : cases) {
    EXPECT_EQ(origin_admits(*production, c.input), c.production) << c.input;
    EXPECT_EQ(origin_admits(*beta, c.input), c.beta) << c.input;
  }
  // "/**" is "/" then a full wildcard with the "*" modifier: "" or "/" followed by anything.
  EXPECT_EQ(production->compiled().pattern_string(PatternComponent::pathname), "/**");
  EXPECT_EQ(production->compiled().regexp_string(PatternComponent::pathname),
            "^(?:\\/((?:.*)(?:\\/(?:.*))*))?$");
  EXPECT_EQ(production->compiled().pattern_string(PatternComponent::port), "");
  EXPECT_EQ(production->compiled().pattern_string(PatternComponent::username), "*");
}

// The adjustments: search and hash become "*" when absent or empty, the pathname when absent, empty or "/".
TEST(OriginPatternTest, AdjustedComponents) {
  struct Case {
    const char* pattern;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://a.test", "*", "*", "*"},
      {"https://a.test/", "*", "*", "*"},
      {"https://a.test/?#", "*", "*", "*"},
      {"https://a.test/#", "*", "*", "*"},
      {"https://a.test/app", "/app", "*", "*"},
      {"https://a.test/app?x=1", "/app", "x=1", "*"},
      {"https://a.test/app#top", "/app", "*", "top"},
  };
  for (const Case& c : cases) {
    auto p = OriginPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_EQ(p->compiled().pattern_string(PatternComponent::pathname), c.pathname) << c.pattern;
    EXPECT_EQ(p->compiled().pattern_string(PatternComponent::search), c.search) << c.pattern;
    EXPECT_EQ(p->compiled().pattern_string(PatternComponent::hash), c.hash) << c.pattern;
  }
  // Without the adjustment "https://a.test/" would admit the root path only.
  auto plain = UrlPattern::compile("https://a.test/");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(*plain->test("https://a.test/app"));
  auto adjusted = OriginPattern::compile("https://a.test/");
  ASSERT_TRUE(adjusted.ok());
  EXPECT_TRUE(origin_admits(*adjusted, "https://a.test/app"));
}

TEST(OriginPatternTest, CopiesShareTheCompiledForm) {
  auto p = OriginPattern::compile("https://wendro.test/**");
  ASSERT_TRUE(p.ok());
  OriginPattern copy = *p;
  EXPECT_EQ(&copy.compiled(), &p->compiled());
  // Tests on several threads at once (each thread has its own match scratch).
  auto regexp = OriginPattern::compile("https://wendro.test/:id(\\d+)");
  ASSERT_TRUE(regexp.ok());
  auto yes = url::parse_url("https://wendro.test/123");
  auto no = url::parse_url("https://wendro.test/12a");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, r = *regexp] {
      for (int i = 0; i < 2000; ++i)
        if (!*r.test(*yes) || *r.test(*no)) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(OriginPatternTest, CompileErrorsNameThePattern) {
  struct Case {
    const char* pattern;
    const char* error;
  };
  const Case cases[] = {
      {"https://wendro.test/(foo",
       "invalid URL pattern \"https://wendro.test/(foo\": in the pathname: unbalanced "
       "parenthesis in the regexp group at 1"},
      {"/app/**", "invalid URL pattern \"/app/**\": a relative pattern needs a base URL"},
      {"https://wendro.test/:1x",
       "invalid URL pattern \"https://wendro.test/:1x\": in the pathname: missing group "
       "name after \":\" at 1"},
      {"https://wendro.test/([a-)",
       "invalid URL pattern \"https://wendro.test/([a-)\": invalid regular expression "
       "in the pathname: range out of order in character class"},
  };
  for (const Case& c : cases) {
    auto p = OriginPattern::compile(c.pattern);
    ASSERT_FALSE(p.ok()) << c.pattern;
    EXPECT_EQ(p.error(), c.error);
  }
}

// General behaviour of the standard: pattern, input, expected match.
TEST(UrlPatternTest, Matching) {
  struct Case {
    const char* pattern;
    const char* input;
    bool match;
  };
  const Case cases[] = {
      // named groups: one segment, never the delimiter, never empty
      {"https://a.test/users/:id", "https://a.test/users/42", true},
      {"https://a.test/users/:id", "https://a.test/users/42/posts", false},
      {"https://a.test/users/:id", "https://a.test/users/", false},
      {"https://a.test/:a-:b", "https://a.test/x-y", true},
      {"https://:sub.a.test/", "https://www.a.test/", true},
      {"https://:sub.a.test/", "https://x.y.a.test/", false},  // hostname segments stop at "."
      // regexp groups
      {"https://a.test/:id(\\d+)", "https://a.test/123", true},
      {"https://a.test/:id(\\d+)", "https://a.test/12a", false},
      {"https://a.test/(foo|bar)", "https://a.test/bar", true},
      {"https://a.test/(foo|bar)", "https://a.test/baz", false},
      {"https://a.test/([a-c]+)", "https://a.test/abcab", true},
      {"https://a.test/(.)", "https://a.test/%", true},
      // modifiers and the "/" prefix they take along
      {"https://a.test/books/:id?", "https://a.test/books", true},
      {"https://a.test/books/:id?", "https://a.test/books/7", true},
      {"https://a.test/books/:id?", "https://a.test/books/", false},
      {"https://a.test/files/:p+", "https://a.test/files/a/b/c", true},
      {"https://a.test/files/:p+", "https://a.test/files", false},
      {"https://a.test/files/:p*", "https://a.test/files", true},
      {"https://a.test/files/:p*", "https://a.test/files/a/b", true},
      {"https://a.test/*.png", "https://a.test/img/x.png", true},
      {"https://a.test/*.png", "https://a.test/img/x.jpg", false},
      // {} groups
      {"https://a.test/product{s}?", "https://a.test/product", true},
      {"https://a.test/product{s}?", "https://a.test/products", true},
      {"https://a.test/product{s}?", "https://a.test/productss", false},
      {"https://a.test/{:lang/}?home", "https://a.test/en/home", true},
      {"https://a.test/{:lang/}?home", "https://a.test/home", true},
      // escapes: "\\*" and "\\?" are literal; "?" after text begins the search
      {"https://a.test/a\\*b", "https://a.test/a*b", true},
      {"https://a.test/a\\*b", "https://a.test/axxb", false},
      {"https://a.test/a?x=1", "https://a.test/a?x=1", true},
      {"https://a.test/a?x=1", "https://a.test/a?x=2", false},
      // canonicalisation of the pattern's fixed text
      {"https://A.TEST/x", "https://a.test/x", true},
      {"https://a.test:443/x", "https://a.test/x", true},
      {"https://a.test:8080/x", "https://a.test:8080/x", true},
      {"https://a.test/caf\xC3\xA9 bar", "https://a.test/caf%C3%A9%20bar", true},
      {"https://a.test/a/../b", "https://a.test/b", true},
      {"https://m\xC3\xBCnchen.test/", "https://xn--mnchen-3ya.test/", true},
      {"https://[\\:\\:1]:8080/", "https://[0:0::1]:8080/", true},  // ":" must be escaped in a pattern
      {"https://[\\:\\:AB]/", "https://[::ab]/", true},
      // case is not ignored
      {"https://a.test/App", "https://a.test/app", false},
      // a pattern with only a host keeps later components open; an empty port stays empty
      {"https://a.test", "https://a.test/x?y#z", true},
      {"https://a.test", "https://a.test:81/", false},
      // non-special schemes use opaque pathnames
      {"data\\:text/plain,*", "data:text/plain,hello", true},
      {"mailto\\:*@a.test", "mailto:me@a.test", true},
      {"foo://h/*", "foo://h/a/b", true},
      // search and hash
      {"https://a.test/x?q=:v", "https://a.test/x?q=1", true},
      // "?" after "*" is a modifier, not the search: the pathname is "/*?q=1"
      {"https://a.test/*?q=1", "https://a.test/xq=1", true},
      {"https://a.test/*?q=1", "https://a.test/x?q=1", false},
      {"https://a.test/*#sec-*", "https://a.test/x#sec-2", true},
      {"https://a.test/*#sec-*", "https://a.test/x#top", false},
      // "*" protocol, hostname wildcard
      {"*://*.a.test/*", "wss://x.a.test/y", true},
      {"*://*.a.test/*", "wss://a.test/y", false},
  };
  for (const Case& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    auto r = p->test(c.input);
    ASSERT_TRUE(r.ok()) << c.pattern << " vs " << c.input << ": " << r.error();
    EXPECT_EQ(*r, c.match) << c.pattern << " vs " << c.input;
    if (auto u = url::parse_url(c.input)) {
      EXPECT_EQ(*p->test_by_regexp(*u), c.match) << c.pattern << " vs " << c.input;
    }
  }
}

TEST(UrlPatternTest, RelativePatternsWithBase) {
  struct Case {
    const char* pattern;
    const char* base;
    const char* input;
    bool match;
  };
  const Case cases[] = {
      {"/app/*", "https://a.test", "https://a.test/app/x", true},
      {"/app/*", "https://a.test", "https://b.test/app/x", false},
      {"x/:y", "https://a.test/dir/file", "https://a.test/dir/x/1", true},
      {"#frag", "https://a.test/p?q", "https://a.test/p?q#frag", true},
      {"#frag", "https://a.test/p?q", "https://a.test/p?r#frag", false},
  };
  for (const Case& c : cases) {
    auto p = UrlPattern::compile(c.pattern, c.base);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_EQ(*p->test(c.input), c.match) << c.pattern << " vs " << c.input;
  }
  EXPECT_FALSE(UrlPattern::compile("/app", "not a url").ok());
}

TEST(UrlPatternTest, PatternStrings) {
  struct Case {
    const char* pattern;
    PatternComponent component;
    const char* expected;
  };
  const Case cases[] = {
      {"https://a.test/:id(\\d+)", PatternComponent::pathname, "/:id(\\d+)"},
      {"https://a.test/:id([^\\/]+?)", PatternComponent::pathname, "/:id"},
      {"https://a.test/(.*)", PatternComponent::pathname, "/*"},
      {"https://a.test/{a}", PatternComponent::pathname, "/a"},
      {"https://a.test/{a}?", PatternComponent::pathname, "/{a}?"},
      {"https://a.test/:foo{bar}", PatternComponent::pathname, "{/:foo}bar"},
      {"https://a.test/:foo\\bar", PatternComponent::pathname, "{/:foo}bar"},
      {"https://a.test/{:foo}-x", PatternComponent::pathname, "/{:foo}-x"},
      {"https://a.test/a\\:b", PatternComponent::pathname, "/a\\:b"},
      {"https://:sub.a.test", PatternComponent::hostname, ":sub.a.test"},
      {"https://a.test/x?:k=:v", PatternComponent::search, ":k=:v"},
      {"HTTPS://a.test", PatternComponent::protocol, "https"},
      // The canonicalisers keep what the URL parser keeps: a host ends at "/", a port after its digits.
      {"https://{sub.}?example{.com/}foo", PatternComponent::hostname, "{sub.}?example.com"},
      {"https://{sub.}?example{.com/}foo", PatternComponent::pathname, "*"},
      {"https://a.test:8a/", PatternComponent::port, "8"},
  };
  for (const Case& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_EQ(p->pattern_string(c.component), c.expected) << c.pattern;
  }
}

// A group holding "/" after the hostname stays in the hostname, whose canonical form ends at the "/".
TEST(UrlPatternTest, HostnameGroupHoldingSlash) {
  auto p = UrlPattern::compile("https://{sub.}?example{.com/}foo");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(*p->test("https://example.com/foo"));
  EXPECT_TRUE(*p->test("https://sub.example.com/other"));
  EXPECT_FALSE(*p->test("https://example.org/foo"));
}

TEST(UrlPatternTest, CompileErrors) {
  struct Case {
    const char* pattern;
    const char* error;
  };
  const Case cases[] = {
      {"https://a.test/(foo", "in the pathname: unbalanced parenthesis in the regexp group at 1"},
      {"https://a.test/(foo(bar))", "in the pathname: capturing group in the regexp group at 1"},
      {"https://a.test/{(?x)}", "in the pathname: \"?\" at the start in the regexp group at 2"},
      {"https://a.test/()", "in the pathname: empty expression in the regexp group at 1"},
      {"https://a.test/(caf\xC3\xA9)", "in the pathname: non-ASCII character in the regexp group at 1"},
      {"https://a.test/(a{)", "invalid regular expression in the pathname: incomplete quantifier"},
      {"https://a.test/(\\a)", "invalid regular expression in the pathname: invalid escape"},
      {"https://a.test/(*)", "invalid regular expression in the pathname: nothing to repeat"},
      {"https://a.test/(a])", "invalid regular expression in the pathname: lone quantifier brackets"},
      {"https://a.test/([z-a])",
       "invalid regular expression in the pathname: range out of order in character class"},
      {"https://a.test/:", "in the pathname: missing group name after \":\" at 1"},
      {"https://a.test/:a/:a", "in the pathname: duplicate group name \"a\""},
      {"https://a.test/{x", "in the pathname: missing \"}\""},
      {"https://a.test/{x{y}}", "in the pathname: unexpected \"{\" at 3, expected \"}\""},
      {"https://a.test/x\\", "in the pathname: a pattern cannot end with a backslash"},
      {"https://a.test:99999/", "in the port: invalid port \"99999\": invalid port number"},
      {"https://a.test:{x}/", "in the port: invalid port \"x\": invalid port number"},
      {"https://a b.test/", "in the hostname: invalid hostname \"a b.test\": invalid domain character"},
      {"ht%tp://a.test/", "in the protocol: invalid protocol \"ht%tp\""},
      {"https://a.test", nullptr},
  };
  for (const Case& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    if (!c.error) {
      EXPECT_TRUE(p.ok()) << c.pattern;
      continue;
    }
    ASSERT_FALSE(p.ok()) << c.pattern;
    EXPECT_EQ(p.error(), c.error) << c.pattern;
  }
}

// What JavaScript's regular expressions mean, where PCRE2 would differ if given the text as it stands.
TEST(UrlPatternTest, RegexpGroupsKeepJavaScriptMeaning) {
  struct Case {
    const char* pathname;
    const char* input;  // a pathname
    bool match;
  };
  const Case cases[] = {
      {"/(\\d+)", "/\xD9\xA3", false},  // "\d" is ASCII only, even for Arabic-Indic digits
      {"/(\\w+)", "/\xC3\xA9", false},  // so is "\w"
      {"/(\\s)", "/\xC2\xA0", true},    // "\s" includes U+00A0
      {"/(\\u0041)", "/A", true},       // "\u" escapes
      {"/(\\u{1F600})", "/\xF0\x9F\x98\x80", true},
      {"/(\\uD83D\\uDE00)", "/\xF0\x9F\x98\x80", true},  // a surrogate pair is one code point
      {"/([^])", "/x", true},                            // "[^]" is any character
      {"/([]*)", "/", true},                             // "[]" is none, so "[]*" is the empty string
      {"/(\\$)", "/$", true},
      {"/(a$)", "/a\n", false},             // "$" is the end of the text only
      {"/(a(?<n>b)\\k<n>)", "/abb", true},  // named groups and references inside a group
      {"/(a(?<n>b)\\k<n>)", "/ab", false},
      {"/(a(?<$x>b))", "/ab", true},
  };
  for (const Case& c : cases) {
    url::UrlPatternInit init;
    init.pathname = c.pathname;
    auto p = UrlPattern::compile(init);
    ASSERT_TRUE(p.ok()) << c.pathname << ": " << p.error();
    url::Url u;
    u.scheme_ = "https";
    u.host_type_ = url::HostType::domain;
    u.host_ = "a.test";
    u.path_ = {std::string(c.input + 1)};
    EXPECT_EQ(*p->test(u), c.match) << c.pathname << " vs " << c.input;
  }
}

TEST(UrlPatternTest, ConstructorStringComponents) {
  // ":pw" would be a group name ":x?" an optional group: hence the escape and the "/".
  auto init = UrlPattern::parse_constructor_string("https://user\\:pw@a.test:8080/p/:x/?q#h");
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->username, "user");
  EXPECT_EQ(init->password, "pw");
  EXPECT_EQ(init->hostname, "a.test");
  EXPECT_EQ(init->port, "8080");
  EXPECT_EQ(init->pathname, "/p/:x/");
  EXPECT_EQ(init->search, "q");
  EXPECT_EQ(init->hash, "h");

  auto bare = UrlPattern::parse_constructor_string("https://a.test");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->port, "");  // a host without a port means the default port
  EXPECT_FALSE(bare->pathname.has_value());
  EXPECT_FALSE(bare->username.has_value());
}

// A regexp that backtracks without end fails the test rather than hanging; the caller counts it as no match.
TEST(UrlPatternTest, RunawayRegexpIsAnError) {
  url::UrlPatternInit init;
  init.pathname = "/((?:a|aa)*(?:x|y))";
  auto p = UrlPattern::compile(init);
  ASSERT_TRUE(p.ok()) << p.error();
  url::Url u;
  u.scheme_ = "https";
  u.host_type_ = url::HostType::domain;
  u.host_ = "a.test";
  u.path_ = {std::string(40, 'a')};
  auto r = p->test(u);
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace wendro
