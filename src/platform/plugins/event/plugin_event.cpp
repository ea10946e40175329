// The event plugin: the page's listeners (one registry per webview) and its own emits.
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/events.h"
#include "platform/plugins/core_plugins.h"

namespace wendro {
namespace {

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  // Main thread, for an admitted call: false leaves it to the bridge's "not found".
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    (void)app;
    return handle_event_command(command, call);
  }
};

}  // namespace

std::unique_ptr<Plugin> event_plugin() {
  return std::make_unique<EventPlugin>();
}

}  // namespace wendro
