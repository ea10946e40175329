// The deep-link plugin's page side: the links this start was opened with.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/bridge.h"
#include "platform/plugins/plugins.h"

namespace wendro {
namespace {

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }

  // Main thread, for an admitted call: false leaves it to the bridge's "not found".
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    (void)app;
    if (command != "get_current") return false;
    std::lock_guard lock(mutex_);
    // Null until a start carries deep-link URLs.
    call.resolver.resolve(current_.empty() ? nlohmann::json(nullptr) : nlohmann::json(current_));
    return true;
  }

 private:
  std::mutex mutex_;
  // FIXME: filled from the start's arguments once the scheme registration and hand-over exist.
  std::vector<std::string> current_;
};

}  // namespace

std::unique_ptr<Plugin> deep_link_plugin() {
  return std::make_unique<DeepLinkPlugin>();
}

}  // namespace wendro
