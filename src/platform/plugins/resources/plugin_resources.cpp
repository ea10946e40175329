// The resources plugin: the page lets go of an object it holds by number.
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/resources.h"
#include "platform/plugins/core_plugins.h"

namespace wendro {
namespace {

class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  // Main thread, for an admitted call: false leaves it to the bridge's "not found".
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    if (command != "close") return false;
    auto rid = count_arg(call.args, call.name, "rid");
    if (!rid) {
      call.resolver.reject(rid.error());
      return true;
    }
    call.resolver.answer(resource_table(app)->close(*rid));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> resources_plugin() {
  return std::make_unique<ResourcesPlugin>();
}

}  // namespace wendro
