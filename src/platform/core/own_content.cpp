/*
 * Serves the embedded pages on the own content scheme. own_content_response checks the method,
 * then the parsed address, looks the path up in the EmbeddedContent map, and labels the bytes with
 * content_type_for. own_content_address builds an address that this check accepts. Every error
 * reply is a plain-text response built by plain.
 */
#include "platform/core/own_content.h"

#include <array>
#include <utility>

#include "platform/core/shell_config.h"
#include "platform/url/url.h"

namespace wendro {

namespace {

port::SchemeResponse plain(int status, std::string reason, std::string body) {
  port::SchemeResponse out;
  out.status = status;
  out.reason = std::move(reason);
  out.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  out.body = std::move(body);
  return out;
}

}  // namespace

std::string own_content_address(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(OWN_CONTENT_ORIGIN) + "/" + std::string(path);
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Only the final extension of the last path segment counts: "/x.y/app.MIN.JS" gives ".JS", which
  // is folded to lower case and matches text/javascript. A name with no dot, or one ending in a
  // dot, falls through to octet-stream.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (ext.size() != known.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < ext.size() && same; ++i) {
        char c = ext[i];
        // Only ASCII capitals are folded, because every known extension in the table is ASCII
        // lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == known[i];
      }
      if (same) return type;
    }
  }
  return "application/octet-stream";
}

port::SchemeResponse own_content_response(const EmbeddedContent* content,
                                          const port::SchemeRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    auto out = plain(405, "Method Not Allowed", "only GET and HEAD are allowed");
    out.headers.emplace_back("Allow", "GET, HEAD");
    return out;
  }
  // The path as the parser normalised it: dot segments are gone and nothing is percent-decoded, so
  // no request names anything but a key of the map.
  auto parsed = url::parse_url(request.uri);
  // Any other scheme or host, an explicit port, or user info is answered 404 rather than as a bad
  // request.
  if (!parsed || parsed->scheme() != OWN_CONTENT_SCHEME || parsed->hostname() != "localhost" ||
      parsed->port_number() || !parsed->username_.empty() || !parsed->password_.empty()) {
    return plain(404, "Not Found", "not found");
  }
  std::string path = parsed->pathname();
  if (path.empty()) path = "/";
  // A null content answers 404 just like a path missing from the map.
  std::optional<std::string> bytes = content ? content->content_get(path) : std::nullopt;
  if (!bytes) return plain(404, "Not Found", "not found");
  // The map is asked for "/" itself, but the type is taken from index.html, so the root is served
  // as HTML.
  if (path == "/") path = "/index.html";
  port::SchemeResponse out;
  out.headers = {{"Content-Type", std::string(content_type_for(path))}};
  // HEAD gets the same status and Content-Type as GET, with an empty body.
  if (request.method == "GET") out.body = std::move(*bytes);
  return out;
}

}  // namespace wendro
