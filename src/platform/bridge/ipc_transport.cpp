/*
 * Turns a request on the command scheme into a call or an immediate answer, and builds the answers
 * the page reads. decode_ipc_request answers OPTIONS at once; otherwise it checks the key and
 * Origin headers, requires POST, then reads the callback ids, the name, the content type and the
 * body, in that order. A JSON body stays as text until parse_call_args turns it into `args`, on
 * whichever thread the caller chooses. Every answer built here carries the same CORS headers.
 */
#include "platform/bridge/ipc_transport.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/bridge/invoke_key.h"
#include "platform/bridge/json_limits.h"
#include "platform/url/url.h"

namespace wendro {
namespace {

constexpr std::string_view kIpcPrefix = "ipc://localhost/";

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The request headers the transport reads, found in one pass; the first of a repeated name counts.
struct CallHeaders {
  const std::string* key = nullptr;
  const std::string* origin = nullptr;
  const std::string* callback = nullptr;
  const std::string* error = nullptr;
  const std::string* content_type = nullptr;

  // Switching on the length first means each header name is compared with at most one known name;
  // a 12-character name, for example, is tested only against Content-Type.
  explicit CallHeaders(const port::Headers& headers) {
    for (const auto& [name, value] : headers) {
      const std::string** slot = nullptr;
      switch (name.size()) {
        case 6:
          if (iequals(name, "Origin")) slot = &origin;
          break;
        case 11:
          if (iequals(name, "Shell-Error")) slot = &error;
          break;
        case 12:
          if (iequals(name, "Content-Type")) slot = &content_type;
          break;
        case 14:
          if (iequals(name, "Shell-Callback")) slot = &callback;
          break;
        case 16:
          if (iequals(name, "Shell-Invoke-Key")) slot = &key;
          break;
        default:
          break;
      }
      // A slot already filled keeps its value, so a repeated header cannot replace the first one.
      if (slot != nullptr && *slot == nullptr) *slot = &value;
    }
  }
};

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars rejects a sign, leading spaces and values past 4294967295; the end check rejects
  // trailing text such as "12x".
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Drops parameters after ";" and surrounding spaces or tabs: "application/json; charset=utf-8"
// gives "application/json".
std::string_view media_type(std::string_view content_type) {
  const auto semi = content_type.find(';');
  std::string_view type = content_type.substr(0, semi);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return type;
}

// Room for the one header each answer adds.
port::Headers cors_headers(std::string_view content_type) {
  port::Headers headers;
  headers.reserve(4);
  headers.emplace_back("Content-Type", content_type);
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
  return headers;
}

}  // namespace

port::SchemeResponse ipc_refusal(std::string text) {
  port::SchemeResponse r;
  r.status = 400;
  r.reason = "Bad Request";
  r.headers = cors_headers("text/plain");
  r.headers.emplace_back("Shell-Response", "error");
  r.body = std::move(text);
  return r;
}

port::SchemeResponse ipc_response(const InvokeResponse& response) {
  port::SchemeResponse r;
  const char* type = "application/json";
  if (response.body.kind == InvokeBody::Kind::text) type = "text/plain";
  if (response.body.kind == InvokeBody::Kind::bytes) type = "application/octet-stream";
  r.headers = cors_headers(type);
  // No status is set here, even for a failed command; the page tells ok from error by
  // Shell-Response.
  r.headers.emplace_back("Shell-Response", response.ok ? "ok" : "error");
  r.body = response.body.data;
  return r;
}

IpcDecoded decode_ipc_request(const port::SchemeRequest& request) {
  // A CORS preflight is answered before any key check and allows every request header.
  if (request.method == "OPTIONS") {
    port::SchemeResponse r;
    r.headers = cors_headers("text/plain");
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return r;
  }
  // Before anything else: the engine lets any frame, of any origin, reach the scheme.
  const CallHeaders headers(request.headers);
  const std::string* key = headers.key;
  if (!key) return ipc_refusal("missing Shell-Invoke-Key header");
  const std::string* origin = headers.origin;
  if (!origin) return ipc_refusal("missing Origin header");
  // Missing headers get a 400 with text; only a key that is present but does not match is dropped
  // without a reply.
  if (!invoke_key_matches(*key)) return IpcDropped{};

  if (request.method != "POST") {
    port::SchemeResponse r;
    r.status = 405;
    r.reason = "Method Not Allowed";
    r.headers = cors_headers("text/plain");
    r.body = "only POST and OPTIONS are allowed";
    return r;
  }

  InvokeMessage message;
  message.key = *key;
  message.call_url = *origin;
  message.webview_label = request.webview_label;
  // Both ids are required and must be plain decimal u32: "Shell-Callback: 7" sets callback to 7,
  // while "7.0" is refused.
  for (const auto& [header, value, field] :
       {std::tuple{"Shell-Callback", headers.callback, &message.callback},
        std::tuple{"Shell-Error", headers.error, &message.error}}) {
    if (!value) return ipc_refusal(std::string("missing ") + header + " header");
    auto id = parse_u32(*value);
    if (!id) return ipc_refusal(std::string("invalid ") + header + " header: " + *value);
    *field = *id;
  }

  std::string_view uri = request.uri;
  if (!uri.starts_with(kIpcPrefix)) return ipc_refusal("not a command address: " + request.uri);
  std::string_view path = uri.substr(kIpcPrefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  // The page encodes the name as a URI component: "+" stays a plus, a "%" without two hex digits stays.
  message.name = url::percent_decode(path);

  const std::string* content_type = headers.content_type;
  const std::string_view type = content_type ? media_type(*content_type) : std::string_view{};
  const bool json = iequals(type, "application/json");
  // A missing Content-Type gives an empty type and is refused like any other; the comparison
  // ignores case.
  if (!json && !iequals(type, "application/octet-stream")) {
    return ipc_refusal("unsupported Content-Type: " + (content_type ? *content_type : std::string("(none)")));
  }
  auto body =
      request.read_body ? request.read_body(MAX_CALL_BYTES) : std::optional<std::string>(std::string());
  if (!body) return ipc_refusal(too_large_text());
  if (json) {
    message.json_args = std::move(*body);
  } else {
    // Bytes travel unparsed as a JSON binary value, so only JSON bodies need parse_call_args.
    message.args = nlohmann::json::binary(std::vector<std::uint8_t>(body->begin(), body->end()));
  }
  return message;
}

Result<void> parse_call_args(InvokeMessage& message) {
  if (!message.json_args) return {};
  // The page's default arguments: most calls carry nothing else.
  if (*message.json_args == "{}") {
    message.json_args.reset();
    message.args = nlohmann::json::object();
    return {};
  }
  auto parsed = parse_bounded_json(*message.json_args);
  // json_args is cleared whether or not the parse succeeds, so a second call returns at once and
  // leaves args as it is.
  message.json_args.reset();
  if (!parsed) return fail(parsed.error());
  message.args = std::move(*parsed);
  return {};
}

}  // namespace wendro
