// A plugin that is nothing but its commands: one function answers each admitted call at once.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/core/app.h"

namespace wendro {

// Main thread. The answer to an admitted call, or nothing when the command is not this plugin's (the
// bridge then answers "not found").
using CommandAnswerer = std::optional<Result<nlohmann::json>> (*)(const AppHandle& app, std::string_view command,
                                                                  const InvokeCall& call);

// `name` must outlive the plugin (a literal).
std::unique_ptr<Plugin> command_plugin(std::string_view name, CommandAnswerer answerer);

}  // namespace wendro
