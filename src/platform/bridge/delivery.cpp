#include "platform/bridge/delivery.h"

#include "platform/bridge/admission.h"
#include "platform/bridge/classify_origin.h"
#include "platform/bridge/invoke_key.h"

namespace wendro {
namespace {

const OriginMemo& classify(const BridgeContext& context, const std::string& call_url,
                           const std::string& window_label) {
  OriginMemo& memo = context.last_origin;
  const std::uint64_t version = registered_protocols_version();
  if (memo.valid && memo.protocols_version == version && memo.call_url == call_url &&
      memo.window_label == window_label) {
    return memo;
  }
  memo.valid = false;
  // An Origin that does not parse ("null" from a sandboxed frame) is a remote origin that no
  // pattern matches.
  auto parsed = url::parse_url(call_url);
  memo.origin = parsed ? classify_call_origin(*parsed, context.frontend_url, registered_protocols())
                       : CallOrigin::remote(url::Url{});
  memo.admitted = admits_shell_command(window_label, memo.origin, context.command_origins);
  memo.call_url = call_url;
  memo.window_label = window_label;
  memo.protocols_version = version;
  memo.valid = true;
  return memo;
}

}  // namespace

Delivery deliver_invoke(const BridgeContext& context, InvokeMessage message, InvokeResolver::Sink sink) {
  // A call without the process's key is dropped: no answer at all.
  if (!invoke_key_matches(message.key)) return Delivery::dropped;

  InvokeCall call;
  call.name = std::move(message.name);
  call.args = std::move(message.args);
  call.window_label = std::move(message.window_label);
  call.webview_label = std::move(message.webview_label);
  call.app = context.app;
  call.resolver = InvokeResolver(std::move(sink));
  const OriginMemo& where = classify(context, message.call_url, call.window_label);
  call.origin = where.origin;

  // Plugin names go to the access check and the plugins.
  if (call.name.starts_with(PLUGIN_PREFIX)) {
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
        const std::string plugin(decision.plugin);
        const std::string command(decision.command);
        call.grants = std::move(decision.grants);
        if (!context.plugins || !context.plugins(plugin, command, call)) {
          call.resolver.reject(command_not_found_text(call.name));
        }
        return Delivery::delivered;
      }
      case AccessDecision::Kind::channel_fetch:
      case AccessDecision::Kind::shell:
        // No channels here; a prefixed name never reaches the shell's own commands.
        call.resolver.reject(command_not_found_text(call.name));
        return Delivery::delivered;
    }
  }

  // The shell's own commands: window "main", local content or the two product origins.
  if (!where.admitted) {
    call.resolver.reject(access_refused_text(call.name));
    return Delivery::delivered;
  }
  // The dispatcher, or "not found".
  if (!context.shell_commands || !context.shell_commands(call)) {
    call.resolver.reject(command_not_found_text(call.name));
  }
  return Delivery::delivered;
}

}  // namespace wendro
