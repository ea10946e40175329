/*
 * Carries a page's command call from the custom scheme request to its answer. A random per-process
 * key is injected into each page's scripts, and every request must present that key.
 * decode_ipc_request turns a scheme request into an immediate response, a silent drop or an
 * InvokeMessage. deliver_parsed parses the JSON arguments inline or on a worker, then hands the
 * message to deliver_invoke on the main thread. deliver_invoke classifies the origin, runs the
 * plugin access check or the shell admission gate, and answers once through an InvokeResolver.
 * install_bridge wires all of this into one webview, together with the content scheme, user
 * scripts, navigation policy and listener cleanup.
 */
#include "platform/bridge/bridge.h"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "platform/bridge/events.h"
#include "platform/bridge/json_limits.h"
#include "platform/bridge/navigation_policy.h"
#include "platform/bridge/page_api.h"
#include "platform/bridge/z85.h"
#include "platform/core/own_content.h"
#include "platform/core/runtime.h"
#include "platform/core/shell_config.h"
#include "platform/url/url_pattern.h"

namespace wendro {

// ---- the invoke key ----

namespace {

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps going until all 16 are filled.
  // A signal interruption (EINTR) is retried, not treated as a failure.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the system's generator the bridge cannot be secured; starting without it would be worse.
      std::fputs("bridge: getrandom failed, cannot make the invoke key\n", stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  // Z85 turns each 4 bytes into 5 characters, so 16 bytes always encode to a 20-character key. The
  // dereference relies on the length being a multiple of 4.
  return *z85_encode(bytes);
}

}  // namespace

const std::string& invoke_key() {
  // A function-local static is initialised once, even when several threads get here first, so
  // every page and every check sees the same key for the whole process.
  static const std::string key = make_invoke_key();
  return key;
}

bool invoke_key_matches(std::string_view given) {
  const std::string& key = invoke_key();
  if (given.size() != key.size()) return false;
  unsigned char diff = 0;
  // Each byte is folded into diff without stopping at the first mismatch, so the time taken does
  // not depend on where the key differs. Only the length check returns early.
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

// ---- answers ----

namespace {

// Same serialisation as page_json_text: compact output, with bad UTF-8 replaced rather than thrown
// on.
std::string json_text(const nlohmann::json& value) {
  // Commands may carry texts that are not UTF-8; replace rather than fail the answer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

InvokeBody InvokeBody::json_value(const nlohmann::json& value) {
  return {Kind::json, json_text(value)};
}

InvokeResponse answer_of(const Result<nlohmann::json>& outcome) {
  if (outcome) return {true, InvokeBody::json_value(*outcome)};
  return {false, InvokeBody::json_value(nlohmann::json(outcome.error()))};
}

struct InvokeResolver::State {
  std::atomic<bool> done{false};
  Sink sink;

  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // The exchange ensures that a respond() already made suppresses this fallback error. Without a
    // sink there is no one to tell.
    if (done.exchange(true) || !sink) return;
    try {
      sink({false, InvokeBody::json_value(nlohmann::json("the command ended without an answer"))});
    } catch (...) {
      // Shutting down: the page is going away with the loop.
    }
  }
};

InvokeResolver::InvokeResolver(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void InvokeResolver::respond(InvokeResponse response) const {
  // exchange(true) lets exactly one respond() through across all copies and threads. Later calls
  // are ignored silently.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(response));
}

bool InvokeResolver::answered() const {
  return state_ && state_->done.load();
}

// ---- admission of the shell's own commands ----

bool admits_shell_command(std::string_view window_label, const CallOrigin& origin,
                          std::span<const OriginPattern> admitted) {
  // Same gate as in admission.cpp: window "main", then local origin, then the first pattern whose
  // test returns true.
  if (window_label != "main") return false;
  if (origin.is_local()) return true;
  for (const auto& pattern : admitted) {
    auto matched = pattern.test(origin.url);
    if (matched && *matched) return true;
  }
  return false;
}

std::vector<OriginPattern> compile_command_origins(std::span<const std::string> patterns) {
  std::vector<OriginPattern> out;
  for (const auto& text : patterns) {
    auto compiled = OriginPattern::compile(text);
    if (!compiled) throw std::logic_error("bridge: admission pattern does not compile: " + compiled.error());
    out.push_back(std::move(*compiled));
  }
  return out;
}

// ---- call origin ----

namespace {

bool http_like(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

std::mutex protocols_mutex;
std::vector<std::string>& protocol_list() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

CallOrigin classify_call_origin(const url::Url& call_url, const std::optional<url::Url>& frontend_url,
                                std::span<const std::string> protocols) {
  // The embedded pages' origin: this port's form of the own content origin.
  if (is_own_content_origin(call_url)) return CallOrigin::local();
  // The application URL, when the front end is given as one (never a localhost name over http(s)).
  if (auto own = own_content_url(frontend_url);
      own && call_url.scheme_ == own->scheme_ && call_url.host_type_ == own->host_type_ &&
      call_url.host_ == own->host_ && call_url.port_ == own->port_) {
    return CallOrigin::local();
  }
  // A registered content scheme N serves exactly the origin "N://localhost"; the command scheme
  // serves no documents, and http(s) look-alikes such as "http://N.localhost" are remote.
  if (call_url.scheme() != IPC_SCHEME && !http_like(call_url.scheme()) && call_url.host_ == "localhost" &&
      !call_url.port_ && call_url.username_.empty() && call_url.password_.empty()) {
    for (const auto& name : protocols) {
      if (name == call_url.scheme()) return CallOrigin::local();
    }
  }
  return CallOrigin::remote(call_url);
}

void note_registered_protocol(std::string_view name) {
  // The list is shared between webviews that may be set up from different threads. Duplicates are
  // skipped, so each name appears once.
  std::lock_guard lock(protocols_mutex);
  auto& list = protocol_list();
  for (const auto& n : list) {
    if (n == name) return;
  }
  list.emplace_back(name);
}

std::vector<std::string> registered_protocols() {
  std::lock_guard lock(protocols_mutex);
  // Returns a copy, so callers can iterate without holding the lock while other schemes are being
  // registered.
  return protocol_list();
}

// ---- delivery ----

Delivery deliver_invoke(const BridgeContext& context, InvokeMessage message, InvokeResolver::Sink sink) {
  // 1. A call without the process's key is dropped: no answer at all.
  if (!invoke_key_matches(message.key)) return Delivery::dropped;

  InvokeCall call;
  call.name = std::move(message.name);
  call.args = std::move(message.args);
  call.window_label = std::move(message.window_label);
  call.webview_label = std::move(message.webview_label);
  call.app = context.app;
  // From here on, every path answers through the resolver. If an early return leaves it
  // unanswered, the resolver's destructor still sends an error.
  call.resolver = InvokeResolver(std::move(sink));

  // 2. Where the call comes from. An Origin that does not parse ("null" from a sandboxed frame) is
  // a remote origin that no pattern matches.
  auto parsed = url::parse_url(message.call_url);
  // The parse failure placeholder is an empty remote URL. OriginPattern tests then see no usable
  // host.
  call.origin = parsed ? classify_call_origin(*parsed, context.frontend_url, registered_protocols())
                       : CallOrigin::remote(url::Url{});

  // 3. Plugin names go to the access check and the plugins.
  if (call.name.starts_with(PLUGIN_PREFIX)) {
    // Without an authority, every plugin-prefixed command is refused. None reaches a plugin.
    if (!context.authority) {
      call.resolver.reject(access_refused_text(call.name));
      return Delivery::delivered;
    }
    AccessDecision decision =
        context.authority->check_plugin_call(call.name, call.window_label, call.webview_label, call.origin);
    switch (decision.kind) {
      case AccessDecision::Kind::refused:
        call.resolver.reject(access_refused_text(call.name));
        return Delivery::delivered;
      case AccessDecision::Kind::admitted: {
        // The decision's views point into call.name, and the plugin router receives the call as
        // mutable. Copying both parts into strings keeps them valid even if the handler changes
        // call.name.
        const std::string plugin(decision.plugin);
        const std::string command(decision.command);
        call.grants = std::move(decision.grants);
        // A router that is missing, or that returns false because no plugin claims the name, gets
        // "not found" rather than a refusal, since access was already granted.
        if (!context.plugins || !context.plugins(plugin, command, call)) {
          call.resolver.reject(command_not_found_text(call.name));
        }
        return Delivery::delivered;
      }
      // These kinds are not expected for a prefixed name here. Both still get an answer instead of
      // falling through to the shell gate.
      case AccessDecision::Kind::channel_fetch:
      case AccessDecision::Kind::shell:
        // No channels here; a prefixed name never reaches the shell's own commands.
        call.resolver.reject(command_not_found_text(call.name));
        return Delivery::delivered;
    }
  }

  // 4. The shell's own commands: window "main", local content or the two product origins.
  if (!admits_shell_command(call.window_label, call.origin, context.command_origins)) {
    call.resolver.reject(access_refused_text(call.name));
    return Delivery::delivered;
  }
  // 5. The dispatcher, or "not found".
  if (!context.shell_commands || !context.shell_commands(call)) {
    call.resolver.reject(command_not_found_text(call.name));
  }
  return Delivery::delivered;
}

// ---- transport ----

namespace {

// Only request URIs starting exactly with this prefix name a command. The command name is the rest
// of the path.
constexpr std::string_view kIpcPrefix = "ipc://localhost/";

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII-only case folding, which is enough for HTTP header names and media types. Non-ASCII bytes
// must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Header names are compared without regard to case. The first match wins when a header repeats.
const std::string* find_header(const port::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as literal text. Example: "plugin%3Awindow%7Cclose" decodes to
// "plugin:window|close", while "a%zz" and a trailing "%4" are kept as they stand.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Rejects empty text, signs, trailing characters and values above 4294967295, since from_chars
  // reports those as errors or stops early.
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Drops parameters and surrounding blanks. Example: " application/json ; charset=utf-8" yields
// "application/json".
std::string_view media_type(std::string_view content_type) {
  const auto semi = content_type.find(';');
  std::string_view type = content_type.substr(0, semi);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return type;
}

// The wildcard origin lets pages from any origin read the answer. Exposing Shell-Response lets
// page script read the ok/error flag on a cross-origin response.
port::Headers cors_headers(std::string_view content_type) {
  return {{"Content-Type", std::string(content_type)},
          {"Access-Control-Allow-Origin", "*"},
          {"Access-Control-Expose-Headers", "Shell-Response"}};
}

}  // namespace

// Transport-level refusals use HTTP 400 with the error flag set. Command refusals instead travel
// as normal answers with Shell-Response "error".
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
  // Only text and bytes change the type. JSON and any other kind are sent as application/json.
  if (response.body.kind == InvokeBody::Kind::text) type = "text/plain";
  if (response.body.kind == InvokeBody::Kind::bytes) type = "application/octet-stream";
  r.headers = cors_headers(type);
  r.headers.emplace_back("Shell-Response", response.ok ? "ok" : "error");
  r.body = response.body.data;
  return r;
}

IpcDecoded decode_ipc_request(const port::SchemeRequest& request) {
  // The preflight is answered before any header checks, so it never needs the key.
  if (request.method == "OPTIONS") {
    port::SchemeResponse r;
    r.headers = cors_headers("text/plain");
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return r;
  }
  // Before anything else: the engine lets any frame, of any origin, reach the scheme.
  const std::string* key = find_header(request.headers, "Shell-Invoke-Key");
  // Missing headers get a visible 400. A present but wrong key gets no response at all. The key is
  // checked before the method, so unkeyed non-POST requests never learn the method rule.
  if (!key) return ipc_refusal("missing Shell-Invoke-Key header");
  const std::string* origin = find_header(request.headers, "Origin");
  if (!origin) return ipc_refusal("missing Origin header");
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
  // Both callback ids must be present and fit in 32 bits. The first one that fails decides the
  // refusal text.
  for (const auto& [header, field] :
       {std::pair{"Shell-Callback", &message.callback}, {"Shell-Error", &message.error}}) {
    const std::string* value = find_header(request.headers, header);
    if (!value) return ipc_refusal(std::string("missing ") + header + " header");
    auto id = parse_u32(*value);
    if (!id) return ipc_refusal(std::string("invalid ") + header + " header: " + *value);
    *field = *id;
  }

  std::string_view uri = request.uri;
  if (!uri.starts_with(kIpcPrefix)) return ipc_refusal("not a command address: " + request.uri);
  std::string_view path = uri.substr(kIpcPrefix.size());
  // The query and fragment are cut off before decoding, so an encoded "%3F" stays part of the
  // name.
  path = path.substr(0, path.find_first_of("?#"));
  message.name = percent_decode(path);

  const std::string* content_type = find_header(request.headers, "Content-Type");
  const std::string_view type = content_type ? media_type(*content_type) : std::string_view{};
  // Parameters such as charset are ignored. A missing Content-Type compares as an empty type and
  // is refused, with "(none)" in the text.
  const bool json = iequals(type, "application/json");
  if (!json && !iequals(type, "application/octet-stream")) {
    return ipc_refusal("unsupported Content-Type: " + (content_type ? *content_type : std::string("(none)")));
  }
  // With no body reader the body counts as empty. A reader returning nothing means the body went
  // past MAX_CALL_BYTES.
  auto body =
      request.read_body ? request.read_body(MAX_CALL_BYTES) : std::optional<std::string>(std::string());
  if (!body) return ipc_refusal(too_large_text());
  if (json) {
    // JSON is kept as text here. Parsing happens later, in parse_call_args, off the request
    // handler when the body is large.
    message.json_args = std::move(*body);
  } else {
    message.args = nlohmann::json::binary(std::vector<std::uint8_t>(body->begin(), body->end()));
  }
  return message;
}

Result<void> parse_call_args(InvokeMessage& message) {
  // A message without JSON text (binary arguments) is left as it is. The text is cleared on
  // success and on failure alike, so a second call does nothing.
  if (!message.json_args) return {};
  auto parsed = parse_bounded_json(*message.json_args);
  message.json_args.reset();
  if (!parsed) return fail(parsed.error());
  message.args = std::move(*parsed);
  return {};
}

// ---- installation ----

std::vector<std::string> bridge_scripts(std::span<const std::string_view> page_api, std::string_view key,
                                        std::string_view window_label, std::string_view webview_label,
                                        std::span<const std::string> origins) {
  // Each placeholder includes its quotes, so the whole string literal in the script is replaced by
  // a JSON literal. Example: "\"__SHELL_WINDOW_LABEL_VALUE__\"" becomes "\"main\"", and the
  // origins become a JSON array.
  const std::array<std::pair<std::string_view, std::string>, 4> fills = {{
      {"\"__SHELL_INVOKE_KEY_VALUE__\"", json_text(nlohmann::json(key))},
      {"\"__SHELL_WINDOW_LABEL_VALUE__\"", json_text(nlohmann::json(window_label))},
      {"\"__SHELL_WEBVIEW_LABEL_VALUE__\"", json_text(nlohmann::json(webview_label))},
      {"\"__SHELL_PAGE_ORIGINS_VALUE__\"",
       json_text(nlohmann::json(std::vector<std::string>(origins.begin(), origins.end())))},
  }};
  std::vector<std::string> out;
  out.reserve(page_api.size());
  for (std::string_view script : page_api) {
    std::string text(script);
    for (const auto& [placeholder, value] : fills) {
      // The search resumes after the inserted value, so a value that contains a placeholder is not
      // replaced again.
      for (auto at = text.find(placeholder); at != std::string::npos;
           at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
      }
    }
    out.push_back(std::move(text));
  }
  return out;
}

namespace {

// Runs fn on the main thread: inline there, posted from elsewhere. Dropped when the loop is gone.
void on_main(std::function<void()> fn) {
  // Runs inline when already on the main thread. Otherwise posting is the only path; a logic_error
  // from post_main is read as the loop being gone, and the function is dropped.
  if (on_main_thread()) {
    fn();
    return;
  }
  try {
    post_main(std::move(fn));
  } catch (const std::logic_error&) {
    // No main loop any more: the pages are gone with it.
  }
}

BridgeContext context_for(const AppHandle& app, const BridgeRoutes& routes) {
  BridgeContext context;
  context.app = app;
  // A raw pointer into the configuration, so the access authority must outlive every bridge
  // context built from it.
  context.authority = app.config().authority.get();
  // The front end given as a URL is the application URL; a folder ("../dist") does not parse as one.
  if (auto frontend = url::parse_url(app.config().settings.build.frontend_dist); frontend) {
    context.frontend_url = std::move(*frontend);
  }
  context.page_hosts = app.product_origins().page_hosts;
  // Compiled once per context. A pattern that does not compile throws here, at install time, not
  // on a call.
  context.command_origins = compile_command_origins(app.product_origins().command_origin_patterns);
  context.shell_commands = app.invoke_handler();
  // Captures the application handle and the route by value, so the closure does not depend on
  // routes outliving the install.
  context.plugins = [app, route = routes.plugins](std::string_view plugin, std::string_view command,
                                                  InvokeCall& call) {
    return route && route(app, plugin, command, call);
  };
  context.open_in_browser = [app, route = routes.open_in_browser](const std::string& url) -> Result<void> {
    if (!route) return fail("no browser to hand the page to");
    return route(app, url);
  };
  return context;
}

using ParsedSink = std::function<void(InvokeMessage, Result<void>)>;

// Example: a 10000-byte JSON body is parsed on the main thread, while a 20000-byte body goes to a
// worker (when the runtime runs).
constexpr std::size_t INLINE_PARSE_BYTES = 16 * 1024;

// A coroutine with its state in parameters (a capturing lambda's captures would die first).
Task<void> parse_on_worker(InvokeMessage message, ParsedSink done) {
  // Runs on a worker. The message and callback are coroutine parameters, so the coroutine frame
  // owns them until the post below.
  auto outcome = parse_call_args(message);
  try {
    // The result goes back to the main thread, where deliver_invoke and the sink are expected to
    // run.
    post_main([message = std::move(message), outcome = std::move(outcome), done = std::move(done)]() mutable {
      done(std::move(message), std::move(outcome));
    });
  } catch (const std::logic_error&) {
    // No main loop any more: the page is gone with it.
  }
  co_return;
}

// Main thread. The arguments' JSON is parsed on a worker; the call goes on on the main thread.
void deliver_parsed(std::shared_ptr<const BridgeContext> context, InvokeMessage message,
                    InvokeResolver::Sink sink, std::function<void(std::string)> refuse) {
  // Binary arguments need no parsing and are delivered at once.
  if (!message.json_args) {
    deliver_invoke(*context, std::move(message), std::move(sink));
    return;
  }
  ParsedSink finish = [context, sink = std::move(sink), refuse = std::move(refuse)](
                          InvokeMessage parsed, Result<void> outcome) mutable {
    // A parse error is answered through refuse, a 400 refusal, not through an invoke answer. The
    // sink is dropped without being turned into a resolver.
    if (!outcome) {
      refuse(outcome.error());
      return;
    }
    deliver_invoke(*context, std::move(parsed), std::move(sink));
  };
  // A small body parses in microseconds, less than the hand-over to a worker and back costs.
  if (message.json_args->size() <= INLINE_PARSE_BYTES || !runtime_running()) {
    auto outcome = parse_call_args(message);
    finish(std::move(message), std::move(outcome));
    return;
  }
  spawn_task(parse_on_worker(std::move(message), std::move(finish)));
}

// Any other http(s) URL goes to the desktop's browser under the opener's rules; nothing else leaves.
port::NavigationAnswer on_top_navigation(const BridgeContext& context, const std::string& url) {
  // The webview cancels every navigation that is not allowed. A hand-over to the browser only adds
  // an attempt to open the URL outside, and its outcome is just logged.
  switch (decide_navigation(url, context.frontend_url, context.page_hosts)) {
    case NavigationDecision::allow:
      return port::NavigationAnswer::proceed;
    case NavigationDecision::hand_to_browser:
      if (auto opened = context.open_in_browser(url); opened) {
        platform_log("navigation: handed to the browser: " + url);
      } else {
        platform_log("navigation: not handed to the browser: " + url + ": " + opened.error());
      }
      return port::NavigationAnswer::cancel;
    case NavigationDecision::refuse:
      break;
  }
  platform_log("navigation: refused: " + url);
  return port::NavigationAnswer::cancel;
}

}  // namespace

void install_bridge(const AppHandle& app, port::Webview& webview, std::string_view window_label,
                    const BridgeRoutes& routes) {
  const std::string webview_label = webview.label();
  const std::string window = std::string(window_label);
  // Everything in it is fixed once the application runs.
  auto context = std::make_shared<const BridgeContext>(context_for(app, routes));

  auto scheme = webview.register_uri_scheme(
      IPC_SCHEME, [context, window](port::SchemeRequest request, port::SchemeResponder respond) {
        IpcDecoded decoded = decode_ipc_request(request);
        // Preflights, bad requests and method errors are answered at once, before any delivery.
        if (auto* immediate = std::get_if<port::SchemeResponse>(&decoded)) {
          respond(std::move(*immediate));
          return;
        }
        auto* message = std::get_if<InvokeMessage>(&decoded);
        if (!message) return;  // a different key: never answered
        message->window_label = window;
        // Both the answer sink and the refusal path need the one-shot responder, so it is shared
        // between them.
        auto shared = std::make_shared<port::SchemeResponder>(std::move(respond));
        deliver_parsed(
            context, std::move(*message),
            [shared](InvokeResponse response) {
              // The invoke answer may come from any thread. It is forwarded to the main thread
              // before it is written back.
              on_main([shared, response = std::move(response)] { (*shared)(ipc_response(response)); });
            },
            [shared](std::string text) { (*shared)(ipc_refusal(std::move(text))); });
      });
  // The scheme is listed as registered only on success. classify_call_origin then treats only
  // working schemes as local, and a failed registration is just logged.
  if (scheme)
    note_registered_protocol(IPC_SCHEME);
  else
    std::fprintf(stderr, "bridge: cannot register the ipc scheme: %s\n", scheme.error().c_str());

  // The embedded pages, served from memory and from nothing else.
  auto pages = webview.register_uri_scheme(
      OWN_CONTENT_SCHEME, [app](port::SchemeRequest request, port::SchemeResponder respond) {
        // Each request reads the content from the configuration when it arrives, not at install
        // time.
        respond(own_content_response(app.config().content.get(), request));
      });
  if (pages)
    note_registered_protocol(OWN_CONTENT_SCHEME);
  else
    std::fprintf(stderr, "bridge: cannot register the own content scheme: %s\n", pages.error().c_str());

  const auto scripts = page_api_scripts();
  const auto origins = own_page_origins(context->frontend_url, context->page_hosts);
  const auto patterns = own_page_patterns(context->frontend_url, context->page_hosts);
  // The scripts carry the key and labels. They are added only for pages matching the own page
  // patterns, so other pages do not receive the key.
  for (const auto& script : bridge_scripts(scripts, invoke_key(), window_label, webview_label, origins)) {
    webview.add_user_script_for(script, patterns);
  }
  webview.on_navigation([context](const std::string& url) { return on_top_navigation(*context, url); });
  attach_event_target(app);
  // A new document has none of the old one's callbacks; a load that never replaced the document (a
  // navigation handed to the browser) keeps them.
  webview.on_load_changed([webview_label](const port::LoadEvent& event) {
    // Only a committed load replaced the document, so only then are the old listeners dropped. A
    // navigation cancelled and handed to the browser never commits.
    if (event.kind == port::LoadEvent::Kind::committed) forget_listeners(webview_label);
  });
}

WebviewInstaller bridge_installer(BridgeRoutes routes) {
  (void)invoke_key();
  // The key was already made in the line above, before any webview exists, so no page or install
  // ever triggers its creation. The routes are moved into the installer, which then installs the
  // bridge into each webview it is given.
  return [routes = std::move(routes)](const AppHandle& app, port::Webview& webview, std::string_view window_label) {
    install_bridge(app, webview, window_label, routes);
  };
}

}  // namespace wendro
