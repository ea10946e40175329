// Delivery of one call: the invoke key, where the call comes from, the access check or the
// admission of the shell's own commands, and the hand-over to the plugins or the dispatcher.
//
// Threads: deliver_invoke runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/access.h"
#include "platform/access/call_origin.h"
#include "platform/base/result.h"
#include "platform/bridge/answers.h"
#include "platform/core/app.h"
#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace wendro {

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

// The last call origin delivered and what became of it. A page calls from one origin, so its URL is
// parsed, classified and matched once rather than at every call. Main thread only, as deliver_invoke.
struct OriginMemo {
  std::string call_url;
  std::string window_label;
  std::uint64_t protocols_version = 0;
  CallOrigin origin;
  bool admitted = false;  // to the shell's own commands
  bool valid = false;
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
  mutable OriginMemo last_origin;
};

enum class Delivery : std::uint8_t { dropped, delivered };

// One call from key to dispatch. `dropped` (a different key) means the sink was not used and must
// never be answered.
Delivery deliver_invoke(const BridgeContext& context, InvokeMessage message, InvokeResolver::Sink sink);

}  // namespace wendro
