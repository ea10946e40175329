// The webview of the window "main", hooked at the end of setup: permission answers for the trusted
// origins, their notification grants, and the two page scripts at document start.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/app.h"
#include "platform/core/port.h"

namespace wendro {

// Whether `uri` has the same origin as one of trusted_origins: scheme, exact host and port, the default
// port standing for one not written. A URI that does not parse is not trusted.
bool is_trusted_origin(std::string_view uri);

// The port's request as its log lines name it: "user_media(microphone)", "user_media(camera)",
// "user_media(microphone,camera)", "notifications", "clipboard", "device_info", "other".
std::string permission_kind_text(const port::PermissionRequest& request);

// The kinds granted without a prompt: user media (microphone, camera), notifications, clipboard read.
// Geolocation and everything else reach the port as other kinds and are never granted.
bool grants_permission(const port::PermissionRequest& request);

// The permission handler: logs the request, and allows it (logging the grant) or leaves it to the
// webview's default.
port::PermissionAnswer on_permission_requested(const port::PermissionRequest& request);

// Main thread. Never fails; logs each step. `scripts`: the title-bar script (#0), the microphone
// hook (#1).
void webview2_setup(port::Webview& webview, const std::vector<std::string>& scripts);

using PlatformWebviewClosure = std::function<void(port::Webview&, const std::vector<std::string>&)>;
// Runs `closure` on the main thread (at once there) with the window's webview and the scripts.
// Fails when the window or its webview is gone or the main loop cannot take it.
Result<void> with_platform_webview(const AppHandle& app, const WindowHandle& window,
                                   std::vector<std::string> scripts, PlatformWebviewClosure closure);

}  // namespace wendro
