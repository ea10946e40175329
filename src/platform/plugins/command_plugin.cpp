/*
 * Wraps a plain answering function as a Plugin. on_command passes each command to the function;
 * when it returns an answer, that result goes to the call's resolver and the call counts as taken.
 */
#include "platform/plugins/command_plugin.h"

namespace wendro {
namespace {

class CommandPlugin final : public Plugin {
 public:
  CommandPlugin(std::string_view name, CommandAnswerer answerer) : name_(name), answerer_(answerer) {}
  std::string_view name() const override { return name_; }
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    auto answer = answerer_(app, command, call);
    if (!answer) return false;
    call.resolver.answer(*answer);
    return true;
  }

 private:
  std::string_view name_;
  CommandAnswerer answerer_;
};

}  // namespace

std::unique_ptr<Plugin> command_plugin(std::string_view name, CommandAnswerer answerer) {
  return std::make_unique<CommandPlugin>(name, answerer);
}

}  // namespace wendro
