// The webview plugin: the webviews, where each sits in its window, and the developer tools.
#include <string>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/app.h"
#include "platform/core/shell_config.h"
#include "platform/core/window_inspector.h"
#include "platform/plugins/command_plugin.h"
#include "platform/plugins/core_plugins.h"

namespace wendro {
namespace {

using Answer = Result<nlohmann::json>;

// Result of find_webview. A null window means no window holds the webview, and window_label is
// then empty.
struct Found {
  std::string window_label;
  port::Window* window = nullptr;
};

// Main thread: the window holding the webview labelled `label`.
Found find_webview(const AppHandle& app, std::string_view label) {
  // Linear scan over the open windows. The first window whose webview carries the label wins, so a
  // duplicate webview label resolves to the earliest window in window_labels order.
  for (const auto& window_label : app.window_labels()) {
    port::Window* w = app.window(window_label);
    if (w != nullptr && w->webview().label() == label) return {window_label, w};
  }
  return {};
}

// Looks up the window's settings by label. A window with no settings entry never gets developer
// tools.
bool devtools_allowed(const AppHandle& app, std::string_view window_label) {
  for (const auto& w : app.config().settings.windows) {
    if (w.label != window_label) continue;
#ifdef NDEBUG
    // With NDEBUG defined, the tools stay off unless the setting enables them; other builds leave
    // them on unless the setting disables them.
    return w.devtools.value_or(false);
#else
    return w.devtools.value_or(true);
#endif
  }
  return false;
}

// Returns nullopt for commands this plugin does not own. get_all_webviews needs no arguments and
// lists one entry per open window.
std::optional<Result<nlohmann::json>> webview_command(const AppHandle& app, std::string_view command,
                                                      const InvokeCall& call) {
  if (command == "get_all_webviews") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& window_label : app.window_labels()) {
      if (port::Window* w = app.window(window_label)) {
        list.push_back({{"label", w->webview().label()}, {"windowLabel", window_label}});
      }
    }
    return Answer(list);
  }
  if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools") {
    return std::nullopt;
  }
  auto label = optional_text_arg(call.args, call.name, "label");
  if (!label) return Answer(fail(label.error()));
  // Without a "label" argument, the call targets the webview that issued it.
  const std::string name = label->value_or(call.webview_label);
  Found found = find_webview(app, name);
  if (found.window == nullptr) return Answer(fail("webview " + name + " not found"));

  if (command == "internal_toggle_devtools") {
    // Only where the window's settings allow the developer tools at all.
    if (devtools_allowed(app, found.window_label)) found.window->webview().toggle_devtools();
    // Answers null whether or not the toggle happened, so a refused toggle is silent.
    return Answer(nlohmann::json(nullptr));
  }
  WindowInspector* inspector = window_inspector(app);
  if (!inspector) return Answer(fail("window queries are not available on this platform"));
  auto info = inspector->window_info(*found.window);
  if (!info) return Answer(fail(info.error()));
  // Both answers come from one window_info query; the filter above lets no other command reach
  // this line.
  return Answer(command == "webview_position" ? to_json(info->webview_position)
                                              : to_json(info->webview_size));
}

}  // namespace

std::unique_ptr<Plugin> webview_plugin() {
  return command_plugin("webview", webview_command);
}

}  // namespace wendro
