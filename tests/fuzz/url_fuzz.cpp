// Fuzzes the URL parser: no crash, no sanitizer report, and a parsed URL's href parses again to the same href
// (alone and against a base), with every getter readable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace {

void check(bool ok, const char* what, std::string_view input, const std::string& detail) {
  if (ok) return;
  std::fprintf(stderr, "url_fuzz: %s\n  input: %.*s\n  %s\n", what, static_cast<int>(input.size()),
               input.data(), detail.c_str());
  std::abort();
}

void round_trip(std::string_view input, const wendro::url::Url& u) {
  std::string href = u.href();
  auto again = wendro::url::parse_url(href);
  check(again.ok(), "href does not parse again", input, href + " -> " + (again.ok() ? "" : again.error()));
  check(again->href() == href, "href changes when parsed again", input, href + " -> " + again->href());
  std::string all = u.protocol() + std::string(u.username()) + std::string(u.password()) + u.host() +
                    u.hostname() + u.port() + u.pathname() + u.search() + u.hash() + u.origin();
  check(href.rfind(u.protocol(), 0) == 0, "href does not start with the protocol", input, all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const wendro::url::Url base = *wendro::url::parse_url("https://u:p@wendro.test:8443/app/a/b?q#f");
  static const wendro::url::Url file_base = *wendro::url::parse_url("file:///C:/dir/f");

  if (auto u = wendro::url::parse_url(input)) round_trip(input, *u);
  if (auto u = wendro::url::parse_url(input, base)) round_trip(input, *u);
  if (auto u = wendro::url::parse_url(input, file_base)) round_trip(input, *u);

  // State overrides, as the URL-pattern canonicalisers use them, must not crash either.
  wendro::url::Url dummy;
  (void)wendro::url::parse_with_override(input, dummy, wendro::url::State::hostname);
  dummy.scheme_ = "https";
  (void)wendro::url::parse_with_override(input, dummy, wendro::url::State::port);
  (void)wendro::url::parse_with_override(input, dummy, wendro::url::State::path_start);
  (void)dummy.href();

  (void)wendro::url::parse_form_urlencoded(input);
  return 0;
}
