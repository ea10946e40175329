#include "webview_hooks/webview_hooks.h"

#include <exception>
#include <utility>

#include "config/origins.h"
#include "log/log.h"
#include "platform/core/runtime.h"
#include "platform/url/url.h"

namespace wendro {
namespace {

struct OriginKey {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const OriginKey&) const = default;
};

std::optional<OriginKey> origin_key(std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return std::nullopt;
  // Only tuple origins compare; a URL without a host (about:blank, data:) has an opaque origin.
  if (parsed->hostname().empty()) return std::nullopt;
  auto port = parsed->port_number();
  if (!port) port = url::default_port(parsed->scheme());
  return OriginKey{std::string(parsed->scheme()), parsed->hostname(), port};
}

}  // namespace

bool is_trusted_origin(std::string_view uri) {
  auto key = origin_key(uri);
  if (!key) return false;
  for (std::string_view trusted : trusted_origins) {
    if (origin_key(trusted) == key) return true;
  }
  return false;
}

std::string permission_kind_text(const port::PermissionRequest& request) {
  using K = port::PermissionRequest::Kind;
  switch (request.kind) {
    case K::user_media:
      if (request.audio && request.video) return "user_media(microphone,camera)";
      if (request.audio) return "user_media(microphone)";
      if (request.video) return "user_media(camera)";
      return "user_media()";
    case K::notifications:
      return "notifications";
    case K::clipboard:
      return "clipboard";
    case K::device_info:
      return "device_info";
    case K::other:
      break;
  }
  return "other";
}

bool grants_permission(const port::PermissionRequest& request) {
  using K = port::PermissionRequest::Kind;
  bool kind_granted = false;
  switch (request.kind) {
    case K::user_media:
      // A capture of neither device (the screen) is not one of the granted kinds.
      kind_granted = request.audio || request.video;
      break;
    case K::notifications:
    case K::clipboard:
      kind_granted = true;
      break;
    case K::device_info:
    case K::other:
      break;
  }
  return kind_granted && is_trusted_origin(request.view_uri);
}

port::PermissionAnswer on_permission_requested(const port::PermissionRequest& request) {
  const std::string kind = permission_kind_text(request);
  write_log("webview2: permission-request kind=" + kind + " uri=" + request.view_uri);
  if (!grants_permission(request)) return port::PermissionAnswer::leave;
  write_log("webview2: granted " + kind + " for trusted origin");
  return port::PermissionAnswer::allow;
}

void webview2_setup(port::Webview& webview, const std::vector<std::string>& scripts) {
  // The permission handler, for the webview's life.
  webview.on_permission_request(on_permission_requested);
  write_log("webview2: permission-request handler attached");

  // Notification grants for the trusted origins. The engine keeps no per-origin store for media or
  // clipboard answers, so those are granted per request by the handler; notifications are initialised
  // for the web context (and repeated for every web process it starts), one grant per origin.
  std::vector<std::string> origins(trusted_origins.begin(), trusted_origins.end());
  const std::size_t count = origins.size();
  webview.initialize_notification_permissions(std::move(origins));
  write_log("webview2: initialised " + std::to_string(count) + " origin grant(s) in web context");

  // The page scripts at document start, top frame, in order.
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    webview.add_user_script(scripts[i]);
    write_log("webview2: document_start script #" + std::to_string(i) + " registered");
  }
}

Result<void> with_platform_webview(const AppHandle& app, const WindowHandle& window,
                                   std::vector<std::string> scripts, PlatformWebviewClosure closure) {
  auto run = [app, label = window.label(), scripts = std::move(scripts),
              closure = std::move(closure)]() -> Result<void> {
    port::Webview* webview = app.webview(label);
    if (webview == nullptr) return fail("window " + label + " has no webview");
    closure(*webview, scripts);
    return {};
  };
  auto outcome = ask_main(std::move(run));
  if (!outcome) return fail("the event loop cannot take the webview hook: " + outcome.error());
  return std::move(outcome).value();
}

}  // namespace wendro
