#include "platform/url/url_pattern.h"

namespace wendro::url {

struct UrlPattern::Compiled {
  std::string pattern;
  std::string regexp;
};

std::optional<std::string>& UrlPatternInit::operator[](PatternComponent c) {
  switch (c) {
    case PatternComponent::protocol: return protocol;
    case PatternComponent::username: return username;
    case PatternComponent::password: return password;
    case PatternComponent::hostname: return hostname;
    case PatternComponent::port: return port;
    case PatternComponent::pathname: return pathname;
    case PatternComponent::search: return search;
    case PatternComponent::hash: return hash;
  }
  return hash;
}

const std::optional<std::string>& UrlPatternInit::operator[](PatternComponent c) const {
  return const_cast<UrlPatternInit&>(*this)[c];
}

UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view) { return fail("not implemented"); }
Result<UrlPattern> UrlPattern::compile(std::string_view, std::optional<std::string_view>) {
  return fail("not implemented");
}
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit&) { return fail("not implemented"); }
Result<bool> UrlPattern::test(const Url&) const { return fail("not implemented"); }
Result<bool> UrlPattern::test(std::string_view, std::optional<std::string_view>) const {
  return fail("not implemented");
}
const std::string& UrlPattern::pattern_string(PatternComponent c) const {
  return parts_[static_cast<std::size_t>(c)]->pattern;
}
const std::string& UrlPattern::regexp_string(PatternComponent c) const {
  return parts_[static_cast<std::size_t>(c)]->regexp;
}
bool UrlPattern::has_regexp_groups() const { return has_regexp_groups_; }

}  // namespace wendro::url

namespace wendro {

Result<OriginPattern> OriginPattern::compile(std::string_view text) {
  return fail("invalid URL pattern \"" + std::string(text) + "\": not implemented");
}

Result<bool> OriginPattern::test(const url::Url& url) const { return compiled_->test(url); }

}  // namespace wendro
