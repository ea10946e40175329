// URL patterns (WHATWG URL Pattern Standard): constructor strings, component patterns compiled to regular
// expressions with JavaScript semantics, and matching against parsed URLs. Case counts unless the options say
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/url/url.h"

namespace wendro::url {

// The eight components, in the standard's order.
enum class PatternComponent : std::uint8_t {
  protocol,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash
};
inline constexpr std::size_t kPatternComponentCount = 8;

// The standard's URLPatternInit: a component is absent when the text does not give it.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](PatternComponent c);
  const std::optional<std::string>& operator[](PatternComponent c) const;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// exec()'s answer for one component: the text that was matched and its groups in pattern order (a group that
// took no part in the match has no value).
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};
using UrlPatternResult = std::array<UrlPatternComponentResult, kPatternComponentCount>;

class UrlPattern {
 public:
  // Splits a constructor string into its components ("parse a constructor string"); nothing is compiled.
  static Result<UrlPatternInit> parse_constructor_string(std::string_view input);

  // The URLPattern constructor with a constructor string and an optional base URL.
  static Result<UrlPattern> compile(std::string_view input,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    UrlPatternOptions options = {});
  // The URLPattern constructor with an init record (components are patterns, not URLs).
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

  // test() on a parsed URL. Fails only when the regular-expression engine gives up (match limits).
  Result<bool> test(const Url& url) const;
  // test() with every component through the regular-expression engine, none by a shortcut (for tests).
  Result<bool> test_by_regexp(const Url& url) const;
  // test() on a URL text, resolved against base_url when given; a text that does not parse is no match.
  Result<bool> test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;

  // test() on URL components (an init record whose components are URL parts, not patterns); components
  // that are not given are empty. A record that does not canonicalise is no match.
  Result<bool> test(const UrlPatternInit& input) const;

  // exec(): nullopt when there is no match. Fails only when the regular-expression engine gives up.
  Result<std::optional<UrlPatternResult>> exec(const Url& url) const;
  Result<std::optional<UrlPatternResult>> exec(std::string_view input,
                                               std::optional<std::string_view> base_url = std::nullopt) const;
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input) const;

  // The component's normalised pattern string, as the standard's getters give it.
  const std::string& pattern_string(PatternComponent c) const;
  // The component's regular expression (JavaScript syntax, without flags).
  const std::string& regexp_string(PatternComponent c) const;
  bool has_regexp_groups() const;

  struct Compiled;  // one component; defined in the .cpp

 private:
  UrlPattern();
  Result<bool> run_test(const Url& url, bool shortcuts) const;
  Result<std::optional<UrlPatternResult>> run_exec(
      const std::array<std::string, kPatternComponentCount>& in) const;
  std::array<std::unique_ptr<Compiled>, kPatternComponentCount> parts_;
  bool has_regexp_groups_ = false;
};

}  // namespace wendro::url

namespace wendro {

// A URL pattern of the capability table: the text as written and its compiled form, shared read-only by every
// copy (atomic reference count, so copies may travel to other threads). Compiled from the constructor string
// with three adjustments: search and hash become "*" when the text gives none or an empty one, and the
// pathname becomes "*" when the text gives none, an empty one or "/".
class OriginPattern {
 public:
  // Errors read: invalid URL pattern "TEXT": REASON
  static Result<OriginPattern> compile(std::string_view text);

  // An error counts as no match for the caller.
  Result<bool> test(const url::Url& url) const;

  const std::string& text() const { return text_; }
  const url::UrlPattern& compiled() const { return *compiled_; }

 private:
  OriginPattern(std::string text, std::shared_ptr<const url::UrlPattern> compiled)
      : text_(std::move(text)), compiled_(std::move(compiled)) {}

  std::string text_;
  std::shared_ptr<const url::UrlPattern> compiled_;
};

}  // namespace wendro
