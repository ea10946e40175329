#include "platform/bridge/install.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/bridge/admission.h"
#include "platform/bridge/answers.h"
#include "platform/bridge/classify_origin.h"
#include "platform/bridge/events.h"
#include "platform/bridge/invoke_key.h"
#include "platform/bridge/ipc_transport.h"
#include "platform/bridge/navigation_policy.h"
#include "platform/bridge/page_api.h"
#include "platform/core/own_content.h"
#include "platform/core/runtime.h"
#include "platform/core/shell_config.h"

namespace wendro {

std::vector<std::string> bridge_scripts(std::span<const std::string_view> page_api, std::string_view key,
                                        std::string_view window_label, std::string_view webview_label,
                                        std::span<const std::string> origins) {
  const std::array<std::pair<std::string_view, std::string>, 4> fills = {{
      {"\"__SHELL_INVOKE_KEY_VALUE__\"", page_json_text(nlohmann::json(key))},
      {"\"__SHELL_WINDOW_LABEL_VALUE__\"", page_json_text(nlohmann::json(window_label))},
      {"\"__SHELL_WEBVIEW_LABEL_VALUE__\"", page_json_text(nlohmann::json(webview_label))},
      {"\"__SHELL_PAGE_ORIGINS_VALUE__\"",
       page_json_text(nlohmann::json(std::vector<std::string>(origins.begin(), origins.end())))},
  }};
  std::vector<std::string> out;
  out.reserve(page_api.size());
  for (std::string_view script : page_api) {
    std::string text(script);
    for (const auto& [placeholder, value] : fills) {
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

BridgeContext context_for(const AppHandle& app, const BridgeRoutes& routes) {
  BridgeContext context;
  context.app = app;
  context.authority = app.config().authority.get();
  // The front end given as a URL is the application URL; a folder ("../dist") does not parse as one.
  if (auto frontend = url::parse_url(app.config().settings.build.frontend_dist); frontend) {
    context.frontend_url = std::move(*frontend);
  }
  context.page_hosts = app.product_origins().page_hosts;
  context.command_origins = compile_command_origins(app.product_origins().command_origin_patterns);
  context.shell_commands = app.invoke_handler();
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

constexpr std::size_t INLINE_PARSE_BYTES = 16 * 1024;

// A coroutine with its state in parameters (a capturing lambda's captures would die first).
Task<void> parse_on_worker(InvokeMessage message, ParsedSink done) {
  auto outcome = parse_call_args(message);
  // Without a main loop the page is gone with it: nothing is left to answer.
  (void)queue_main([message = std::move(message), outcome = std::move(outcome),
                    done = std::move(done)]() mutable { done(std::move(message), std::move(outcome)); });
  co_return;
}

// Main thread. The arguments' JSON is parsed on a worker; the call goes on on the main thread.
void deliver_parsed(std::shared_ptr<const BridgeContext> context, InvokeMessage message,
                    InvokeResolver::Sink sink, std::function<void(std::string)> refuse) {
  if (!message.json_args) {
    deliver_invoke(*context, std::move(message), std::move(sink));
    return;
  }
  ParsedSink finish = [context, sink = std::move(sink), refuse = std::move(refuse)](
                          InvokeMessage parsed, Result<void> outcome) mutable {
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
        if (auto* immediate = std::get_if<port::SchemeResponse>(&decoded)) {
          respond(std::move(*immediate));
          return;
        }
        auto* message = std::get_if<InvokeMessage>(&decoded);
        if (!message) return;  // a different key: never answered
        message->window_label = window;
        auto shared = std::make_shared<port::SchemeResponder>(std::move(respond));
        deliver_parsed(
            context, std::move(*message),
            [shared](InvokeResponse response) {
              // Without a main loop the page is gone with it: nothing is left to answer.
              (void)run_main([shared, response = std::move(response)] { (*shared)(ipc_response(response)); });
            },
            [shared](std::string text) { (*shared)(ipc_refusal(std::move(text))); });
      });
  if (scheme)
    note_registered_protocol(IPC_SCHEME);
  else
    std::fprintf(stderr, "bridge: cannot register the ipc scheme: %s\n", scheme.error().c_str());

  // The embedded pages, served from memory and from nothing else.
  auto pages = webview.register_uri_scheme(
      OWN_CONTENT_SCHEME, [app](port::SchemeRequest request, port::SchemeResponder respond) {
        respond(own_content_response(app.config().content.get(), request));
      });
  if (pages)
    note_registered_protocol(OWN_CONTENT_SCHEME);
  else
    std::fprintf(stderr, "bridge: cannot register the own content scheme: %s\n", pages.error().c_str());

  const auto scripts = page_api_scripts();
  const auto origins = own_page_origins(context->frontend_url, context->page_hosts);
  const auto patterns = own_page_patterns(context->frontend_url, context->page_hosts);
  for (const auto& script : bridge_scripts(scripts, invoke_key(), window_label, webview_label, origins)) {
    webview.add_user_script_for(script, patterns);
  }
  webview.on_navigation([context](const std::string& url) { return on_top_navigation(*context, url); });
  attach_event_target(app);
  // A new document has none of the old one's callbacks; a load that never replaced the document (a
  // navigation handed to the browser) keeps them.
  webview.on_load_changed([webview_label](const port::LoadEvent& event) {
    if (event.kind == port::LoadEvent::Kind::committed) forget_listeners(webview_label);
  });
}

WebviewInstaller bridge_installer(BridgeRoutes routes) {
  (void)invoke_key();
  return [routes = std::move(routes)](const AppHandle& app, port::Webview& webview,
                                      std::string_view window_label) {
    install_bridge(app, webview, window_label, routes);
  };
}

}  // namespace wendro
