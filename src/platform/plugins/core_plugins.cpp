/*
 * Finds built-in plugins by name and routes an admitted plugin call to the built-in one first,
 * then to the application's added plugins. The routes pair that dispatch with the opener's URL
 * check for web pages.
 */
#include "platform/plugins/core_plugins.h"

#include <vector>

#include "platform/plugins/desktop_plugins.h"

namespace wendro {

Plugin* find_core_plugin(std::string_view name) {
  // Built on the first lookup through a function-local static, which the language initializes once
  // even under concurrent first calls, and shared by every application in the process.
  static const std::vector<std::unique_ptr<Plugin>> plugins = [] {
    std::vector<std::unique_ptr<Plugin>> all;
    all.push_back(event_plugin());
    all.push_back(app_plugin());
    all.push_back(window_plugin());
    all.push_back(webview_plugin());
    all.push_back(path_plugin());
    all.push_back(resources_plugin());
    return all;
  }();
  for (const auto& p : plugins) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

bool dispatch_plugin_command(const AppHandle& app, std::string_view plugin, std::string_view command,
                             InvokeCall& call) {
  // A mutable copy, because on_command takes a non-const AppHandle while this function receives a
  // const one.
  AppHandle handle = app;
  if (Plugin* core = find_core_plugin(plugin)) return core->on_command(handle, command, call);
  for (Plugin* added : app.plugins()) {
    if (added->name() == plugin) return added->on_command(handle, command, call);
  }
  return false;
}

BridgeRoutes plugin_routes() {
  return {dispatch_plugin_command, open_url_by_opener};
}

}  // namespace wendro
