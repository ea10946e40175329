// The command bridge: the page's calls to the shell and their answers.
//
// Threads: the transport entry points, deliver_invoke and install_bridge run on the main thread.
// An InvokeResolver may be answered from any thread; the answer reaches the page through the main
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/access/access.h"
#include "platform/access/call_origin.h"
#include "platform/base/result.h"
#include "platform/core/app.h"
#include "platform/core/port.h"
#include "platform/url/url.h"

namespace wendro {

// ---- the invoke key ----

// The process's key: 16 bytes from getrandom(2) as Z85 (20 characters), made on the first call.
// The builder calls it first, so the key exists before any page.
const std::string& invoke_key();
// Constant-time comparison with the process's key.
bool invoke_key_matches(std::string_view given);

// ---- answers ----

struct InvokeBody {
  enum class Kind : std::uint8_t { json, text, bytes };
  Kind kind = Kind::json;
  std::string data;  // JSON text, UTF-8 text or raw bytes

  static InvokeBody json_value(const nlohmann::json& value);
  static InvokeBody text(std::string text) { return {Kind::text, std::move(text)}; }
};

struct InvokeResponse {
  bool ok = true;
  InvokeBody body;
};

// A command's outcome as the page receives it: the JSON value, or the error text as a JSON string.
InvokeResponse answer_of(const Result<nlohmann::json>& outcome);

// Answers one call exactly once; copies share the call. Callable from any thread. A call whose
// last copy goes away unanswered is answered with an error, so no promise waits forever by mistake.
class InvokeResolver {
 public:
  using Sink = std::function<void(InvokeResponse)>;

  InvokeResolver() = default;  // answers into nothing
  explicit InvokeResolver(Sink sink);

  void respond(InvokeResponse response) const;
  void resolve(const nlohmann::json& value) const { respond({true, InvokeBody::json_value(value)}); }
  void reject(std::string_view text) const { respond({false, InvokeBody::json_value(nlohmann::json(text))}); }
  // answer_invoke: null/JSON on success, the error text otherwise.
  void answer(const Result<nlohmann::json>& outcome) const { respond(answer_of(outcome)); }
  void answer(const Result<void>& outcome) const { outcome ? resolve(nullptr) : reject(outcome.error()); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A command call as the bridge hands it on.
struct InvokeCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // an object, or binary for a raw body
  std::string window_label = "main";
  std::string webview_label = "main";
  CallOrigin origin;
  decltype(AccessDecision::grants) grants;  // for an admitted plugin command
  std::optional<AppHandle> app;             // null only in tests without an application
  InvokeResolver resolver;
};

// "Command {} not allowed by ACL" for the shell's own commands outside the three contexts.
bool admits_shell_command(std::string_view window_label, const CallOrigin& origin,
                          std::span<const OriginPattern> admitted);
// The product's admission patterns (ProductOrigins::command_origin_patterns), compiled once per
// application; one that does not compile is a broken build and throws std::logic_error.
std::vector<OriginPattern> compile_command_origins(std::span<const std::string> patterns);

// ---- call origin ----

// `frontend_url`: the configured front-end URL, or nothing when the front end is a folder.
// `protocols`: the URI-scheme protocols registered with the webview. Local is only the embedded
// pages' origin "shell://localhost", the front end's origin and a registered content scheme's exact
// origin "<scheme>://localhost"; http(s) on a
// localhost name never is (any local process may listen there).
CallOrigin classify_call_origin(const url::Url& call_url, const std::optional<url::Url>& frontend_url,
                                std::span<const std::string> protocols);

// The protocol names the webviews serve (main thread writes; read under a lock).
void note_registered_protocol(std::string_view name);
std::vector<std::string> registered_protocols();

// ---- delivery ----

// A call as the transport decoded it.
struct InvokeMessage {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> json_args;  // the arguments' JSON text, parsed off the main thread
  std::string key;
  std::string call_url;  // the Origin header
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string window_label = "main";
  std::string webview_label = "main";
};

// What deliver_invoke needs from the running application.
struct BridgeContext {
  std::optional<AppHandle> app;
  const AccessAuthority* authority = nullptr;  // null: every plugin name is refused
  std::optional<url::Url> frontend_url;
  // The product's own pages, and the remote pages admitted to its own commands.
  std::vector<std::string> page_hosts;
  std::vector<OriginPattern> command_origins;
  std::function<bool(InvokeCall&)> shell_commands;  // dispatch_command
  // An admitted plugin call: answers false when no plugin handles it.
  std::function<bool(std::string_view plugin, std::string_view command, InvokeCall&)> plugins;
  // A top-level navigation to another web page: to the desktop's browser, or the refusal's text.
  std::function<Result<void>(const std::string& url)> open_in_browser;
};

enum class Delivery : std::uint8_t { dropped, delivered };

// Steps 1-5 of a call: key, origin, access check or admission, dispatch. `dropped` (a different
// key) means the sink was not used and must never be answered.
Delivery deliver_invoke(const BridgeContext& context, InvokeMessage message, InvokeResolver::Sink sink);

// ---- transport ----

// Calls travel as POSTs to this scheme: "ipc://localhost/" + the URI-encoded name. WebKitGTK sends
// a page's requests for http://*.localhost to the network and serves only custom schemes itself,
// so the host form cannot be used here. There is no second channel: the engine's script messages
// carry no sending document, so their origin cannot be known.
inline constexpr std::string_view IPC_SCHEME = "ipc";

// A request with a different key: it is never answered.
struct IpcDropped {};
// A decoded call, the immediate answer (OPTIONS, 405, a refused request), or nothing at all. The key
// is checked before the body is read; a body over MAX_CALL_BYTES is refused unread, and JSON is
// left in `json_args` for parse_call_args.
using IpcDecoded = std::variant<InvokeMessage, port::SchemeResponse, IpcDropped>;
IpcDecoded decode_ipc_request(const port::SchemeRequest& request);
port::SchemeResponse ipc_response(const InvokeResponse& response);
// A bridge error of the transport itself (status 400, text body).
port::SchemeResponse ipc_refusal(std::string text);

// Parses `json_args` into `args` within the size and depth limits (any thread).
Result<void> parse_call_args(InvokeMessage& message);

// ---- installation ----

// The page API scripts with the placeholders of the core script filled in for one webview.
// `origins`: the own pages' origins, the only documents where the core script sets anything up.
std::vector<std::string> bridge_scripts(std::span<const std::string_view> page_api, std::string_view key,
                                        std::string_view window_label, std::string_view webview_label,
                                        std::span<const std::string> origins);

// Where the bridge hands on what it does not answer itself; both live in the layers above it.
struct BridgeRoutes {
  // An admitted plugin call (the plugin table): false when no plugin takes it.
  std::function<bool(const AppHandle& app, std::string_view plugin, std::string_view command, InvokeCall& call)>
      plugins;
  // A URL for the desktop's browser (under the opener's scope): its refusal's text otherwise.
  std::function<Result<void>(const AppHandle& app, const std::string& url)> open_in_browser;
};

// Main thread, once per webview before its first navigation: the scheme, the page API scripts (top
// frame of the own pages only, so the key reaches no other document) and the navigation policy.
void install_bridge(const AppHandle& app, port::Webview& webview, std::string_view window_label,
                    const BridgeRoutes& routes);
// The installer for Builder::install_on_webviews. Makes the invoke key at once, so it exists before
// any page can ask for it.
WebviewInstaller bridge_installer(BridgeRoutes routes);

}  // namespace wendro
