// The path plugin: path texts taken apart and put together, and the application's base folders.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/app.h"
#include "platform/core/shell_config.h"
#include "platform/plugins/command_plugin.h"
#include "platform/plugins/core_plugins.h"
#include "platform/plugins/path/path_ops.h"

namespace wendro {
namespace {

// Answers one path command, or returns std::nullopt for a name outside the commands handled here.
// A bad argument gives a failed answer, never nullopt, so a known command always gets a reply.
std::optional<Result<nlohmann::json>> path_command(const AppHandle& app, std::string_view command,
                                                   const InvokeCall& call) {
  using Answer = Result<nlohmann::json>;
  const auto& args = call.args;
  const std::string& name = call.name;

  if (command == "resolve_directory") {
    auto directory = count_arg(args, name, "directory");
    if (!directory) return Answer(fail(directory.error()));
    auto path = optional_text_arg(args, name, "path");
    if (!path) return Answer(fail(path.error()));
    // The configured identifier goes into the path environment, so application-specific folders
    // are built from it. The optional `path` is passed on as read.
    const std::string& identifier = app.config().settings.identifier;
    auto folder = paths::resolve_directory(*directory, *path, paths::current_path_environment(identifier));
    if (!folder) return Answer(fail(folder.error()));
    return Answer(nlohmann::json(*folder));
  }
  if (command == "resolve" || command == "join") {
    auto parts = text_list_arg(args, name, "paths");
    if (!parts) return Answer(fail(parts.error()));
    // join needs no working folder. resolve reads the working folder on every call, so a change of
    // working folder changes later answers.
    if (command == "join") return Answer(nlohmann::json(paths::join(*parts)));
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    // If the working folder cannot be read, the call fails with the system's message rather than
    // resolving against an empty base.
    if (error) return Answer(fail("cannot read the working folder: " + error.message()));
    return Answer(nlohmann::json(paths::resolve(*parts, cwd.string())));
  }
  const bool one_path = command == "normalize" || command == "dirname" || command == "extname" ||
                        command == "basename" || command == "is_absolute";
  // The one-path commands all need a required `path`. Any other name ends here, before any
  // argument is read.
  if (!one_path) return std::nullopt;
  auto path = text_arg(args, name, "path");
  if (!path) return Answer(fail(path.error()));
  if (command == "normalize") return Answer(nlohmann::json(paths::normalize(*path)));
  if (command == "dirname") return Answer(nlohmann::json(paths::dirname(*path)));
  if (command == "extname") return Answer(nlohmann::json(paths::extname(*path)));
  if (command == "is_absolute") return Answer(nlohmann::json(paths::is_absolute(*path)));
  // `ext` is read only for basename, the one command left after the checks above. When `ext` is
  // absent, the one-argument overload is called.
  auto ext = optional_text_arg(args, name, "ext");
  if (!ext) return Answer(fail(ext.error()));
  return Answer(nlohmann::json(ext->has_value() ? paths::basename(*path, **ext) : paths::basename(*path)));
}

}  // namespace

// Registers path_command under the name "path" through the shared command-plugin wrapper.
std::unique_ptr<Plugin> path_plugin() { return command_plugin("path", path_command); }

}  // namespace wendro
