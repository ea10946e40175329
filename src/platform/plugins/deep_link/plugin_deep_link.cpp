// The deep-link plugin's page side: the links this start was opened with.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/bridge.h"
#include "platform/plugins/deep_link/deep_link_current.h"
#include "platform/plugins/plugins.h"

namespace wendro {
namespace {

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }

  // Main thread, for an admitted call: false leaves it to the bridge's "not found".
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    if (command != "get_current") return false;
    std::vector<std::string> links;
    if (auto current = app.managed_state<DeepLinkCurrent>()) {
      std::lock_guard lock(current->mutex);
      links = current->links;
    }
    // Null while no start carried a link.
    call.resolver.resolve(links.empty() ? nlohmann::json(nullptr) : nlohmann::json(links));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> deep_link_plugin() {
  return std::make_unique<DeepLinkPlugin>();
}

}  // namespace wendro
