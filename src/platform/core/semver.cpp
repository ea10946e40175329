// Semantic versions after SemVer 2.0.0: parsing, text form and precedence.
#include <algorithm>
#include <charconv>

#include "platform/core/shell_config.h"

namespace wendro {
namespace {

// True only for a non-empty run of ASCII digits, so "" and "-1" are both rejected.
bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Returns true for an empty view; parse_identifiers rejects empty identifiers before calling this.
bool is_identifier_chars(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The whole input is quoted, e.g. `invalid version "1.2": expected major.minor.patch`.
Error version_error(std::string_view text, std::string_view why) {
  return fail("invalid version \"" + std::string(text) + "\": " + std::string(why));
}

// A lone "0" passes but "01" does not; from_chars fails on values above 2^64−1, e.g.
// "18446744073709551616", which is reported as too large.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view part, std::string_view name) {
  if (!is_digits(part)) return version_error(text, std::string(name) + " must be a non-negative integer");
  if (part.size() > 1 && part[0] == '0')
    return version_error(text, std::string(name) + " has a leading zero");
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return version_error(text, std::string(name) + " is too large");
  }
  return n;
}

// Empty pieces are kept, so "1..2" gives {"1", "", "2"} and "" gives {""}. The views point into s,
// which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// numeric_rules is true only for pre-release, so "01" is rejected there but accepted in build
// metadata; "0a" is not all digits and passes either way.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view part,
                                                   std::string_view name, bool numeric_rules) {
  std::vector<std::string> out;
  for (std::string_view id : split_dots(part)) {
    if (id.empty()) return version_error(text, std::string(name) + " has an empty identifier");
    if (!is_identifier_chars(id)) {
      return version_error(text, std::string(name) + " identifier \"" + std::string(id) +
                                     "\" may hold only ASCII letters, digits and hyphens");
    }
    if (numeric_rules && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return version_error(text,
                           std::string(name) + " identifier \"" + std::string(id) + "\" has a leading zero");
    }
    out.emplace_back(id);
  }
  return out;
}

std::string join_dots(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
  return out;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones; others compare as ASCII.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  // For example, "9" against "10": both numeric, lengths 1 and 2, so "9" is less. "1" against
  // "alpha" is less because numeric ranks first.
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros, so length orders them
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  // Plain byte order, so uppercase sorts before lowercase: "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

// The first '+' is split off before looking for '-', so a hyphen inside build metadata is never
// taken as the pre-release start. Then the first '-' is used, so a pre-release may hold hyphens.
// For example, "1.0.0-rc-1+b.5" gives build {"b","5"} and pre-release {"rc-1"}. Build errors are
// reported before pre-release errors, and both before core errors.
Result<SemVer> parse_semver(std::string_view text) {
  std::string_view rest = text;
  SemVer v;

  std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text, rest.substr(plus + 1), "build metadata", false);
    if (!build) return Error{build.error()};
    v.build = std::move(build).value();
    rest = rest.substr(0, plus);
  }
  std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text, rest.substr(dash + 1), "pre-release", true);
    if (!pre) return Error{pre.error()};
    v.pre_release = std::move(pre).value();
    rest = rest.substr(0, dash);
  }

  auto core = split_dots(rest);
  if (core.size() != 3) return version_error(text, "expected major.minor.patch");
  auto major = parse_number(text, core[0], "major version");
  if (!major) return Error{major.error()};
  auto minor = parse_number(text, core[1], "minor version");
  if (!minor) return Error{minor.error()};
  auto patch = parse_number(text, core[2], "patch version");
  if (!patch) return Error{patch.error()};
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Numbers print without leading zeros, and identifiers are re-joined with dots.
std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join_dots(pre_release);
  if (!build.empty()) out += "+" + join_dots(build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Compares the two "is empty" flags, where false < true, so a version with a pre-release ranks
  // lower. For example, 1.0.0-rc < 1.0.0. Two empty lists compare equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  // The shared prefix decides first; if it is equal, the longer list is greater, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace wendro
