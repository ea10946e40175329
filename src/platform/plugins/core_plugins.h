// The window shell's built-in plugins served by the shell itself: events, the application's identity,
// the window and webview, path rules and the resource table. The builder adds them beside the
// configured plugins; each answers its admitted commands through on_command on the main thread.
#pragma once

#include <memory>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/core/app.h"

namespace wendro {

std::unique_ptr<Plugin> event_plugin();      // "event": listen, unlisten, emit, emit_to
std::unique_ptr<Plugin> app_plugin();        // "app": identity, versions, application event listeners
std::unique_ptr<Plugin> window_plugin();     // "window": queries of the native window and its controls
std::unique_ptr<Plugin> webview_plugin();    // "webview": the webviews, their place, the developer tools
std::unique_ptr<Plugin> path_plugin();       // "path": path texts and base folders
std::unique_ptr<Plugin> resources_plugin();  // "resources": close

// The built-in plugin of that name, made once for the process (they keep no state of their own), or
// null. Menu, tray and image are not built: their admitted commands answer "not found".
Plugin* find_core_plugin(std::string_view name);

// Main thread: an admitted plugin call, to the built-in plugin of that name or else to the added plugin
// of that name; false when none takes it.
bool dispatch_plugin_command(const AppHandle& app, std::string_view plugin, std::string_view command,
                             InvokeCall& call);

// The bridge's routes to the plugins: plugin calls to dispatch_plugin_command, web pages to the
// desktop's browser under the opener's scope.
BridgeRoutes plugin_routes();

}  // namespace wendro
