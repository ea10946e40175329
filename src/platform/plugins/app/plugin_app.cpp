// The app plugin: the application's identity, the window shell's version, and listeners for the
// application's own events.
#include <string>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/bridge/events.h"
#include "platform/core/app.h"
#include "platform/core/shell_config.h"
#include "platform/core/shell_version.h"
#include "platform/plugins/command_plugin.h"
#include "platform/plugins/core_plugins.h"

namespace wendro {
namespace {

// Application events reach the page through the event registry under this prefix, so they share its
// delivery script and are forgotten with the page like every other listener.
std::string app_event_name(std::string_view event) {
  return "app:" + std::string(event);
}

std::optional<Result<nlohmann::json>> app_command(const AppHandle& app, std::string_view command,
                                                  const InvokeCall& call) {
  using Answer = Result<nlohmann::json>;
  const AppSettings& settings = app.config().settings;
  if (command == "version") return Answer(nlohmann::json(settings.version));
  if (command == "name") return Answer(nlohmann::json(settings.product_name));
  if (command == "identifier") return Answer(nlohmann::json(settings.identifier));
  if (command == "shell_version") return Answer(nlohmann::json(WINDOW_SHELL_VERSION));
  // The program runs as it was built, not from an installer package it could name.
  if (command == "bundle_type") return Answer(nlohmann::json(nullptr));
  if (command != "register_listener" && command != "remove_listener") return std::nullopt;

  auto event = text_arg(call.args, call.name, "event");
  if (!event) return Answer(fail(event.error()));
  const std::string name = app_event_name(*event);
  if (auto checked = check_event_name(*event); !checked) return Answer(fail(checked.error()));
  if (command == "register_listener") {
    auto handler = count_arg(call.args, call.name, "handler");
    if (!handler) return Answer(fail(handler.error()));
    return Answer(nlohmann::json(listen(call.webview_label, name, *handler)));
  }
  auto id = count_arg(call.args, call.name, "id");
  if (!id) return Answer(fail(id.error()));
  unlisten(call.webview_label, name, *id);
  return Answer(nlohmann::json(nullptr));
}

}  // namespace

std::unique_ptr<Plugin> app_plugin() { return command_plugin("app", app_command); }

}  // namespace wendro
