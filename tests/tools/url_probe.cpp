// Reads one input per line from stdin and prints one JSON object per line: the parsed URL's components or the
// failure text. A line that starts with '"' is a JSON string, so inputs can hold any character.
//   url_probe                  parse each line as a URL
//   url_probe --base URL       parse each line against the base URL
//   url_probe --pattern P      test each line (a URL) against the origin pattern P: {"match": bool} or
//   {"failure"} url_probe --pattern-info   compile each line as an origin pattern: its component patterns or
//   {"failure"} url_probe --set NAME       each line a JSON array [url, value]: the URL after the URL API's
//   NAME setter
//                              (href included; a failing href answers {"failure"})
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using Json = nlohmann::json;
using Mode = std::function<Json(const std::string& input)>;

Json components(const wendro::url::Url& u) {
  return Json{{"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
              {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
              {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
              {"hash", u.hash()},         {"origin", u.origin()}};
}

Json parse_mode(const std::string& input, const wendro::url::Url* base) {
  auto r = base ? wendro::url::parse_url(input, *base) : wendro::url::parse_url(input);
  if (!r) return Json{{"failure", r.error()}};
  return components(*r);
}

Json set_mode(const std::string& name, const std::string& line) {
  Json pair;
  try {
    pair = Json::parse(line);
  } catch (const std::exception&) {
    return Json{{"error", "bad JSON array"}};
  }
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
    return Json{{"error", "expected [url, value]"}};
  auto u = wendro::url::parse_url(pair[0].get<std::string>());
  if (!u) return Json{{"failure", u.error()}};
  if (auto r = wendro::url::set_by_url_api(*u, name, pair[1].get<std::string>()); !r)
    return Json{{"failure", r.error()}};
  return components(*u);
}

// Decodes a line: a JSON string literal when it starts with '"', the raw text otherwise.
bool read_input(const std::string& line, std::string& out) {
  if (line.empty() || line[0] != '"') {
    out = line;
    return true;
  }
  try {
    out = Json::parse(line).get<std::string>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Json pattern_mode(const wendro::Result<wendro::OriginPattern>& pattern, const std::string& input) {
  if (!pattern) return Json{{"failure", pattern.error()}};
  auto u = wendro::url::parse_url(input);
  if (!u) return Json{{"match", false}};
  auto r = pattern->test(*u);
  if (!r) return Json{{"failure", r.error()}};
  return Json{{"match", *r}};
}

Json pattern_info_mode(const std::string& input) {
  using wendro::url::PatternComponent;
  auto p = wendro::OriginPattern::compile(input);
  if (!p) return Json{{"failure", p.error()}};
  static const char* const names[] = {"protocol", "username", "password", "hostname",
                                      "port",     "pathname", "search",   "hash"};
  Json out = Json::object();
  for (std::size_t i = 0; i < wendro::url::kPatternComponentCount; ++i)
    out[names[i]] = p->compiled().pattern_string(static_cast<PatternComponent>(i));
  out["hasRegExpGroups"] = p->compiled().has_regexp_groups();
  return out;
}

int usage() {
  std::cerr << "usage: url_probe [--base URL | --pattern PATTERN | --pattern-info \"\" | --set NAME]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) return usage();
    std::string value;
    if (!read_input(argv[++i], value)) return usage();
    options[arg.substr(2)] = value;
  }

  Mode mode;
  wendro::url::Url base;
  if (options.empty()) {
    mode = [](const std::string& in) { return parse_mode(in, nullptr); };
  } else if (options.size() == 1 && options.count("base")) {
    auto b = wendro::url::parse_url(options["base"]);
    if (!b) {
      std::cerr << "url_probe: bad base URL: " << b.error() << "\n";
      return 2;
    }
    base = std::move(*b);
    mode = [&base](const std::string& in) { return parse_mode(in, &base); };
  } else if (options.size() == 1 && options.count("pattern")) {
    static auto pattern = wendro::OriginPattern::compile(options["pattern"]);
    mode = [](const std::string& in) { return pattern_mode(pattern, in); };
  } else if (options.size() == 1 && options.count("pattern-info")) {
    mode = pattern_info_mode;
  } else if (options.size() == 1 && options.count("set")) {
    mode = [name = options["set"]](const std::string& in) { return set_mode(name, in); };
  } else {
    return usage();
  }

  std::string line, input;
  while (std::getline(std::cin, line)) {
    Json out = read_input(line, input) ? mode(input) : Json{{"error", "bad JSON string"}};
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return 0;
}
