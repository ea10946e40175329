// The web-platform-tests URL, setter, URL-pattern and IDNA data run through the engines. A case that differs
// must be listed in expected_differences.txt with its reason, and a listed case must still differ, so the
// list stays true.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using Json = nlohmann::json;
using wendro::url::PatternComponent;
using wendro::url::Url;
using wendro::url::UrlPattern;
using wendro::url::UrlPatternInit;

// Index c here names the component that static_cast<PatternComponent>(c) selects. The same
// indexing is used in init_from, expected_pattern and run_exec.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// The data holds script strings; a lone surrogate reaches a URL API as U+FFFD (its strings are scalar
// values), and the JSON parser would refuse it, so it is replaced in the text first.
std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stol(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  // Only backslash escapes are examined. A backslash at the very end of the text is copied as is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    // For an escape such as "\n" or "\\", unit_at gives -1, which is below 0xD800, so both
    // characters are copied and skipped together.
    const long unit = unit_at(i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      out.append(text, i, 2);  // any other escape, copied whole so an escaped backslash is not misread
      ++i;
      continue;
    }
    const long next = unit_at(i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      // The loop's ++i adds the last step: 11 + 1 skips the twelve characters of the pair, and 5 +
      // 1 below skips one six-character escape.
      i += 11;
    } else {
      out += "\\uFFFD";
      i += 5;
    }
  }
  return out;
}

// A missing file is recorded as a failure, but parsing still goes on with empty text, which
// Json::parse then rejects by throwing.
Json load(const std::string& name) {
  std::ifstream in(std::string(WENDRO_WPT_DIR) + "/data/" + name);
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(replace_lone_surrogates(text.str()));
}

// Lines "SET INDEX reason…"; "#" starts a comment line.
std::map<std::string, std::string> listed_differences() {
  // The first two words form the key, e.g. "url 12". The rest of the line, with its leading space,
  // is the reason. A repeated key keeps the later reason.
  std::ifstream in(std::string(WENDRO_WPT_DIR) + "/expected_differences.txt");
  EXPECT_TRUE(in);
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string set, index;
    ls >> set >> index;
    std::string reason;
    std::getline(ls, reason);
    out[set + " " + index] = reason;
  }
  return out;
}

// What one data set found: case key -> what differed.
using Differences = std::map<std::string, std::string>;

// `set` is the key prefix of one data set's cases.
void check_against_list(const std::string& set, const Differences& found) {
  // The check runs both ways. Any found difference must be listed, whatever its set. Each listed
  // key starting with this set's prefix must still be found.
  const auto listed = listed_differences();
  for (const auto& [key, what] : found)
    if (!listed.count(key)) ADD_FAILURE() << key << ": " << what;
  for (const auto& [key, reason] : listed)
    if (key.rfind(set, 0) == 0 && !found.count(key))
      ADD_FAILURE() << key << " is listed as a difference but now passes (" << reason << ")";
}

// Indent -1 gives one line of text. The replace handler substitutes invalid UTF-8 instead of
// throwing, so a mangled engine result can still be shown.
std::string show(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Keys are the data's member names, so mismatches can compare the getters against a case directly.
Json url_components(const Url& u) {
  return Json{{"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
              {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
              {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
              {"hash", u.hash()},         {"origin", u.origin()}};
}

// The members of `expected` that `got` answers otherwise, as text; empty when all agree.
std::string mismatches(const Json& expected, const Json& got) {
  // Only keys present in both objects are compared. A key missing from `got`, or an extra one in
  // it, is ignored.
  std::string out;
  for (const auto& [k, v] : expected.items())
    if (got.contains(k) && got[k] != v) out += k + " " + show(got[k]) + " (expected " + show(v) + ") ";
  return out;
}

// Entries that are not objects are skipped, and each remaining case either expects failure or
// lists component values.
TEST(Wpt, UrlParsing) {
  const Json data = load("urltestdata.json");
  Differences found;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const Json& t = data[i];
    if (!t.is_object()) continue;
    const std::string input = t["input"];
    // r starts as a failure, so an unparsable base leaves the case failed. That counts as
    // agreement for a case marked "failure".
    wendro::Result<Url> r = wendro::fail("no base");
    if (t["base"].is_null()) {
      r = wendro::url::parse_url(input);
    } else if (auto base = wendro::url::parse_url(t["base"].get<std::string>())) {
      r = wendro::url::parse_url(input, *base);
    }
    const std::string key = "url " + std::to_string(i);
    const std::string what = show(t["input"]) + " base " + show(t["base"]) + ": ";
    // For an expected failure, only a successful parse is a difference.
    if (t.value("failure", false)) {
      if (r) found[key] = what + "parsed as " + r->href();
      continue;
    }
    if (!r) {
      found[key] = what + "failed: " + r.error();
      continue;
    }
    // With the inputs and the failure flag removed, the remaining members are the expected
    // components.
    Json expected = t;
    for (const char* k : {"input", "base", "failure"}) expected.erase(k);
    if (auto m = mismatches(expected, url_components(*r)); !m.empty()) found[key] = what + m;
  }
  check_against_list("url ", found);
}

TEST(Wpt, UrlSetters) {
  const Json data = load("setters_tests.json");
  Differences found;
  // Each member other than "comment" names a setter and holds its cases. Keys take the form
  // "setter-<name> <index>".
  for (const auto& [setter, cases] : data.items()) {
    if (setter == "comment") continue;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Json& t = cases[i];
      const std::string key = "setter-" + setter + " " + std::to_string(i);
      const std::string what = show(t["href"]) + " " + setter + " = " + show(t["new_value"]) + ": ";
      auto u = wendro::url::parse_url(t["href"].get<std::string>());
      if (!u) {
        found[key] = what + "the URL failed: " + u.error();
        continue;
      }
      // A failing href setter leaves the URL as it was, which the expected components then show.
      (void)wendro::url::set_by_url_api(*u, setter, t["new_value"].get<std::string>());
      // Only the components that the case's "expected" object lists are compared.
      if (auto m = mismatches(t["expected"], url_components(*u)); !m.empty()) found[key] = what + m;
    }
  }
  check_against_list("setter-", found);
}

TEST(Wpt, Idna) {
  const Json data = load("IdnaTestV2.json");
  Differences found;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const Json& t = data[i];
    if (!t.is_object()) continue;
    const std::string input = t["input"];
    if (input.empty()) continue;  // an empty host cannot be written into a URL
    const std::string key = "idna " + std::to_string(i);
    const std::string what = show(t["input"]) + ": ";
    auto r = wendro::url::parse_url("https://" + input + "/x");
    if (t["output"].is_null()) {
      if (r) found[key] = what + "parsed as " + r->href();
      continue;
    }
    const std::string output = t["output"];
    if (!r) {
      found[key] = what + "failed: " + r.error();
      continue;
    }
    // With no port, host and hostname both equal the output.
    const Json expected{
        {"host", output}, {"hostname", output}, {"pathname", "/x"}, {"href", "https://" + output + "/x"}};
    if (auto m = mismatches(expected, url_components(*r)); !m.empty()) found[key] = what + m;
  }
  check_against_list("idna ", found);
}

// ---- URL patterns

UrlPatternInit init_from(const Json& j) {
  // Only the components that j contains are set, and the others stay unset in the init.
  UrlPatternInit init;
  for (std::size_t c = 0; c < wendro::url::kPatternComponentCount; ++c)
    if (j.contains(kComponents[c]))
      init[static_cast<PatternComponent>(c)] = j[kComponents[c]].get<std::string>();
  if (j.contains("baseURL")) init.base_url = j["baseURL"].get<std::string>();
  return init;
}

// The constructor's overloads as a script calls them: (text, base?, options?) or (init, options?). Anything
// else is the TypeError a script would get.
wendro::Result<UrlPattern> construct(const Json& args) {
  // An object is read as options only when it is the last of two or more arguments. For example,
  // [{"pathname":"/a"},{"ignoreCase":true}] leaves n = 1 with ignore_case set.
  wendro::url::UrlPatternOptions options;
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{});
  const Json& last = args.back();
  std::size_t n = args.size();
  if (n > 1 && last.is_object()) {
    options.ignore_case = last.value("ignoreCase", false);
    --n;
  }
  if (args[0].is_object()) {
    // An init record followed by anything other than options is refused, the same as the script's
    // TypeError.
    if (n != 1) return wendro::fail("a base URL with an init record");
    return UrlPattern::compile(init_from(args[0]), options);
  }
  if (n == 1) return UrlPattern::compile(args[0].get<std::string>(), std::nullopt, options);
  // (text, base) is accepted only when the second argument is a string, so ["/a", 5] fails.
  if (n == 2 && args[1].is_string())
    return UrlPattern::compile(args[0].get<std::string>(), args[1].get<std::string>(), options);
  return wendro::fail("the arguments do not fit the constructor");
}

// The harness's rule for a component pattern the data leaves out.
std::string expected_pattern(const Json& t, std::size_t c) {
  const std::string name = kComponents[c];
  const Json& obj = t.contains("expected_obj") ? t["expected_obj"] : Json::object();
  if (obj.contains(name)) return obj[name];
  if (t.contains("exactly_empty_components")) {
    for (const auto& e : t["exactly_empty_components"])
      if (e == name) return "";
  }
  const Json& args = t["pattern"];
  std::optional<std::string> base;
  if (!args.empty() && args[0].is_object()) {
    if (args[0].contains(name)) return args[0][name];
    for (std::size_t earlier = 0; earlier < c; ++earlier)
      if (args[0].contains(kComponents[earlier])) return "*";
    if (args[0].contains("baseURL")) base = args[0]["baseURL"];
  } else if (args.size() > 1 && args[1].is_string()) {
    base = args[1];
  }
  // No base, or one that does not parse, leaves the component as the wildcard.
  if (!base) return "*";
  auto u = wendro::url::parse_url(*base);
  if (!u) return "*";
  switch (static_cast<PatternComponent>(c)) {
    case PatternComponent::protocol:
      return std::string(u->scheme());
    case PatternComponent::username:
    case PatternComponent::password:
      return "*";  // a pattern never takes the credentials of its base URL (the data's own harness rule)
    case PatternComponent::hostname:
      return u->hostname();
    case PatternComponent::port:
      return u->port();
    case PatternComponent::pathname:
      return u->pathname();
    case PatternComponent::search:
      // An absent query or fragment gives an empty pattern, not "*".
      return std::string(u->query().value_or(""));
    case PatternComponent::hash:
      return std::string(u->fragment().value_or(""));
  }
  return "*";
}

// exec() as a script calls it: "error" for the TypeError, null for no match, else the result as the data has
// it.
Json run_exec(const UrlPattern& p, const Json& inputs) {
  // r starts as an empty optional, meaning no match, and each branch below replaces it.
  wendro::Result<std::optional<wendro::url::UrlPatternResult>> r =
      std::optional<wendro::url::UrlPatternResult>();
  if (inputs.empty()) {
    r = p.exec(UrlPatternInit{});
  } else if (inputs[0].is_object()) {
    // An init followed by a second input answers "error", the value the data expects for that
    // call.
    if (inputs.size() > 1) return "error";
    r = p.exec(init_from(inputs[0]));
  } else if (inputs.size() > 1) {
    r = p.exec(inputs[0].get<std::string>(), inputs[1].get<std::string>());
  } else {
    r = p.exec(inputs[0].get<std::string>());
  }
  // An engine failure becomes a text that matches no expected value, so it is reported as a
  // difference.
  if (!r) return "engine failure: " + r.error();
  if (!*r) return nullptr;
  Json out = Json::object();
  for (std::size_t c = 0; c < wendro::url::kPatternComponentCount; ++c) {
    const auto& part = (**r)[c];
    Json groups = Json::object();
    // A group that did not take part in the match is shown as null.
    for (const auto& [name, value] : part.groups) groups[name] = value ? Json(*value) : Json(nullptr);
    out[kComponents[c]] = Json{{"input", part.input}, {"groups", groups}};
  }
  return out;
}

TEST(Wpt, UrlPatterns) {
  const Json data = load("urlpatterntestdata.json");
  Differences found;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const Json& t = data[i];
    const std::string key = "pattern " + std::to_string(i);
    const std::string what = show(t["pattern"]) + ": ";
    auto p = construct(t["pattern"]);
    // expected_obj equal to "error" marks a pattern that must fail to compile.
    const bool expect_error = t.contains("expected_obj") && t["expected_obj"] == "error";
    if (expect_error || !p) {
      // A difference is recorded only when expectation and outcome disagree: the pattern compiled
      // when an error was expected, or failed when it should have compiled.
      if (expect_error != !p) found[key] = what + (p ? "compiled" : "failed: " + p.error());
      continue;
    }
    std::string diff;
    for (std::size_t c = 0; c < wendro::url::kPatternComponentCount; ++c) {
      const std::string want = expected_pattern(t, c);
      const std::string& got = p->pattern_string(static_cast<PatternComponent>(c));
      if (got != want)
        diff += std::string(kComponents[c]) + " " + show(got) + " (expected " + show(want) + ") ";
    }
    if (t.contains("expected_match")) {
      const Json& want = t["expected_match"];
      // A case without inputs calls exec with no arguments, which means an empty init.
      const Json got = run_exec(*p, t.contains("inputs") ? t["inputs"] : Json::array());
      if (want.is_object() && got.is_object()) {
        for (std::size_t c = 0; c < wendro::url::kPatternComponentCount; ++c) {
          const std::string name = kComponents[c];
          // A component the expected match leaves out is taken to have empty input. It has a
          // single empty group "0" when its pattern is "*", and no groups otherwise.
          Json w = want.contains(name) ? want[name] : Json::object();
          if (!want.contains(name)) {
            w["input"] = "";
            w["groups"] =
                p->pattern_string(static_cast<PatternComponent>(c)) == "*" ? Json{{"0", ""}} : Json::object();
          }
          if (got[name] != w)
            diff += "match " + name + " " + show(got[name]) + " (expected " + show(w) + ") ";
        }
      } else if (got != want) {
        diff += "match " + show(got) + " (expected " + show(want) + ")";
      }
    }
    if (!diff.empty()) found[key] = what + diff;
  }
  check_against_list("pattern ", found);
}

}  // namespace
