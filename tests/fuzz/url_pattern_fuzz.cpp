// Fuzzes the URL-pattern compiler and test: no crash or sanitizer report; a compiled pattern's normalised
// component patterns compile again to themselves; the shortcuts for fixed text and wildcards answer as the
// regular expressions do; exec() matches exactly when test() does. The input is "pattern\nURL" (the URL part
// is optional); the label glob gets the same two texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/label_pattern.h"
#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using wendro::url::PatternComponent;
using wendro::url::Url;
using wendro::url::UrlPattern;

void check(bool ok, const char* what, std::string_view pattern, const std::string& detail) {
  if (ok) return;
  std::fprintf(stderr, "url_pattern_fuzz: %s\n  pattern: %.*s\n  %s\n", what,
               static_cast<int>(pattern.size()), pattern.data(), detail.c_str());
  std::abort();
}

void same_answer(const UrlPattern& p, const Url& u, std::string_view pattern) {
  auto fast = p.test(u);
  auto slow = p.test_by_regexp(u);
  // Match limits can stop either side; only two answers are compared.
  if (fast.ok() && slow.ok()) check(*fast == *slow, "shortcut and regexp disagree", pattern, u.href());
  auto groups = p.exec(u);
  if (fast.ok() && groups.ok())
    check(groups->has_value() == *fast, "exec and test disagree", pattern, u.href());
}

void normalised_is_stable(const UrlPattern& p, std::string_view pattern) {
  // The URL parser drops tabs and newlines, so such text can leave an empty fixed part; the standard's
  // pattern string then lets a following "*" read as a modifier. Nothing else may change on the way back.
  if (pattern.find_first_of("\t\n\r") != std::string_view::npos) return;
  wendro::url::UrlPatternInit init;
  for (std::size_t i = 0; i < wendro::url::kPatternComponentCount; ++i) {
    auto c = static_cast<PatternComponent>(i);
    // A group whose text the canonicaliser empties (a hostname "{/x}?" of a non-special protocol) is kept
    // as an empty part and written "{}?", which the parser drops; the text after it may then join what
    // came before. Such patterns match the same URLs, but their text cannot come back.
    if (p.pattern_string(c).find("{}") != std::string::npos) return;
    init[c] = p.pattern_string(c);
  }
  // An init record drops one leading "?" / "#" and one trailing ":" of the protocol; give them back.
  init.protocol = *init.protocol + ":";
  init.search = "?" + *init.search;
  init.hash = "#" + *init.hash;
  auto again = UrlPattern::compile(init);
  // The one known exception: a bracketed host written "\[" normalises to "[...", which is only taken for an
  // IPv6 host when it has two characters or more.
  if (!again.ok() && again.error().rfind("in the hostname", 0) == 0 &&
      p.pattern_string(PatternComponent::hostname).rfind('[', 0) == 0)
    return;
  check(again.ok(), "normalised pattern does not compile", pattern, again.ok() ? "" : again.error());
  // A port text is only compared with the scheme's default before it is canonicalised, so "http:h:80x"
  // keeps "80", which given back is the default and dropped.
  const auto default_port = wendro::url::default_port(p.pattern_string(PatternComponent::protocol));
  const bool default_port_kept =
      default_port && p.pattern_string(PatternComponent::port) == std::to_string(*default_port);
  for (std::size_t i = 0; i < wendro::url::kPatternComponentCount; ++i) {
    auto c = static_cast<PatternComponent>(i);
    if (c == PatternComponent::port && default_port_kept) continue;
    check(again->pattern_string(c) == p.pattern_string(c), "normalised pattern changes", pattern,
          p.pattern_string(c) + " -> " + again->pattern_string(c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view pattern = input, url_text;
  if (auto nl = input.find('\n'); nl != std::string_view::npos) {
    pattern = input.substr(0, nl);
    url_text = input.substr(nl + 1);
  }
  static const Url fixed[] = {*wendro::url::parse_url("https://wendro.test/app?x#y"),
                              *wendro::url::parse_url("https://u:p@beta.wendro.test:8443//a/b"),
                              *wendro::url::parse_url("foo:opaque path?q"),
                              *wendro::url::parse_url("file:///C:/x")};

  auto origin = wendro::OriginPattern::compile(pattern);
  // A pathname pattern alone reaches the pattern parser without the constructor string around it.
  wendro::url::UrlPatternInit init;
  init.pathname = std::string(pattern);
  auto path_only = UrlPattern::compile(init);

  // The label glob on the same text: it must stand any pattern, and a label always matches its own escape.
  if (auto glob = wendro::LabelPattern::compile(pattern)) {
    bool m = glob->matches(url_text);
    (void)m;
  }
  std::string escaped;
  for (char ch : url_text) {
    escaped.push_back('\\');
    escaped.push_back(ch);
  }
  auto literal = wendro::LabelPattern::compile(escaped);
  check(literal.ok() && literal->matches(url_text), "escaped label does not match itself", escaped, "");

  auto url = wendro::url::parse_url(url_text);
  const UrlPattern* patterns[] = {origin.ok() ? &origin->compiled() : nullptr,
                                  path_only.ok() ? &*path_only : nullptr};
  for (const UrlPattern* p : patterns) {
    if (!p) continue;
    normalised_is_stable(*p, pattern);
    for (const Url& u : fixed) same_answer(*p, u, pattern);
    if (url) same_answer(*p, *url, pattern);
    // The second text as the URL parts of an init record, through the canonicalisers for tested URLs.
    wendro::url::UrlPatternInit parts;
    parts.hostname = std::string(url_text);
    parts.pathname = std::string(url_text);
    parts.port = std::string(url_text);
    (void)p->exec(parts);
  }
  return 0;
}
