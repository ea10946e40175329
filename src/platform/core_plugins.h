// The window shell's built-in plugins served by the shell itself: events, the application's identity,
// the window and webview, path rules and the resource table. The builder adds them beside the
// configured plugins; each answers its admitted commands through on_command on the main thread.
#pragma once

#include <memory>

#include "platform/app.h"

namespace wendro {

std::unique_ptr<Plugin> event_plugin();      // "event": listen, unlisten, emit, emit_to
std::unique_ptr<Plugin> app_plugin();        // "app": identity, versions, application event listeners
std::unique_ptr<Plugin> window_plugin();     // "window": queries of the native window and its controls
std::unique_ptr<Plugin> webview_plugin();    // "webview": the webviews, their place, the developer tools
std::unique_ptr<Plugin> path_plugin();       // "path": path texts and base folders
std::unique_ptr<Plugin> resources_plugin();  // "resources": close

}  // namespace wendro
