#include "platform/core/own_content.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "platform/core/shell_config.h"

namespace wendro {
namespace {

// Builds a request with only the method and URI set; the method defaults to GET.
port::SchemeRequest get(std::string uri, std::string method = "GET") {
  port::SchemeRequest r;
  r.method = std::move(method);
  r.uri = std::move(uri);
  return r;
}

// The header name must match exactly, case included; the first match wins and a missing header
// gives an empty string.
std::string header(const port::SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "";
}

TEST(OwnContent, ServesTheEmbeddedPagesAndNothingElse) {
  const EmbeddedContent content = embedded_content();
  const std::string page = "<html></html>\n";
  struct Case {
    std::string_view uri;
    int status;
  } cases[] = {
      {"shell://localhost/index.html", 200},
      {"shell://localhost/", 200},
      {"shell://localhost", 200},
      {"shell://localhost/index.html?x=1#top", 200},
      {"shell://localhost/a/../index.html", 200},  // the parser drops dot segments first
      {"shell://localhost/missing", 404},
      {"shell://localhost/../x", 404},
      {"shell://localhost/%2e%2e/x", 404},
      {"shell://localhost/%69ndex.html", 404},  // nothing is percent-decoded into a key
      {"shell://localhost/index.html/", 404},
      {"shell://localhost:1/index.html", 404},
      {"shell://u@localhost/index.html", 404},
      {"shell://localhost.evil/index.html", 404},
      {"shell://other/index.html", 404},
      {"http://shell.localhost/index.html", 404},
      {"not a url", 404},
  };
  for (const auto& c : cases) {
    auto r = own_content_response(&content, get(std::string(c.uri)));
    EXPECT_EQ(r.status, c.status) << c.uri;
    // Error bodies may carry text but never the page itself.
    if (c.status == 200) {
      EXPECT_EQ(r.body, page) << c.uri;
      EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8") << c.uri;
    } else {
      EXPECT_NE(r.body, page) << c.uri;
    }
    // No other origin may read the bytes.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "") << c.uri;
  }

  // HEAD gets the 200 status with an empty body.
  auto head = own_content_response(&content, get("shell://localhost/", "HEAD"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // Methods match case-sensitively, so lowercase get is refused with 405 like POST.
  for (std::string method : {"POST", "PUT", "OPTIONS", "get"}) {
    auto r = own_content_response(&content, get("shell://localhost/index.html", method));
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_NE(r.body, page) << method;
  }
  // A null content pointer answers 404.
  EXPECT_EQ(own_content_response(nullptr, get("shell://localhost/")).status, 404);
}

TEST(OwnContent, ContentTypeFromTheExtension) {
  struct Case {
    std::string_view path, type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/A.HTML", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/s.css", "text/css; charset=utf-8"},
      {"/i.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/m.wasm", "application/wasm"},
      {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.html/file", "application/octet-stream"},
      {"/x.exe", "application/octet-stream"},
  };
  // Extensions match case-insensitively (A.HTML) and only in the last segment, so /dir.html/file
  // has none and falls back to octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  // A leading slash is added only when missing, so both forms give one address.
  EXPECT_EQ(own_content_address("index.html"), "shell://localhost/index.html");
  EXPECT_EQ(own_content_address("/a/b.html"), "shell://localhost/a/b.html");
}

}  // namespace
}  // namespace wendro
