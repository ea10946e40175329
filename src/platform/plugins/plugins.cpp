#include "platform/plugins/plugins.h"

#include <string_view>
#include <utility>

#include "platform/plugins/desktop_plugins.h"

namespace wendro {

namespace {

class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};

class SingleInstancePlugin final : public NamedPlugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceHandler handler)
      : NamedPlugin("single-instance"), handler_(std::move(handler)) {}
  // FIXME: the hand-over socket; a second start then reaches handler_.

 private:
  SecondInstanceHandler handler_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceHandler on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}
std::unique_ptr<Plugin> global_shortcut_plugin() { return std::make_unique<NamedPlugin>("global-shortcut"); }
std::unique_ptr<Plugin> notification_plugin() { return make_notification_plugin(); }
std::unique_ptr<Plugin> store_plugin() { return make_store_plugin(); }
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<NamedPlugin>("updater"); }
std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launcher_args) {
  return make_autostart_plugin(std::move(launcher_args));
}
std::unique_ptr<Plugin> opener_plugin(bool intercept_links) { return make_opener_plugin(intercept_links); }

}  // namespace wendro
