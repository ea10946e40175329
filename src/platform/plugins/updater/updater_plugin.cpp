/*
 * Builds the Linux updater from the application's "updater" plugin entry and runs a check or an
 * install through the shared updater engine. updater_handle gathers all the state: the parsed
 * settings, the program's version, the Linux target, a curl client, the program's arguments and
 * the temporary folder. check and download_and_install only pass that state on.
 * download_and_install gives install_update a start hook that hands the written package to
 * start_package, which runs it in a session of its own.
 */
#include "platform/plugins/updater/updater_plugin.h"

#include <cstdlib>

#include "platform/core/desktop.h"
#include "platform/plugins/updater/install.h"

namespace wendro::updater {

// An empty TMPDIR counts as unset, so the result is never an empty path.
std::filesystem::path temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

Result<Updater> updater_handle(const AppHandle& app) {
  const AppSettings& app_config = app.config().settings;
  auto entry = app_config.plugins.find("updater");
  if (entry == app_config.plugins.end()) return fail("the updater plugin is not configured");
  auto config = read_updater_config(entry->second);
  if (!config) return Error{config.error()};
  Updater updater;
  updater.config = std::move(config).value();
  updater.context.current_version = app_config.version;
  updater.context.target = linux_update_target();
  // Every request carries kUpdaterUserAgent, and the client accepts http endpoints only when the
  // settings' insecure_transport flag is set.
  updater.context.http = curl_http_client({.user_agent = std::string(kUpdaterUserAgent),
                                           .allow_insecure_transport = updater.config.insecure_transport});
  updater.args = app.args();
  updater.temp_dir = temp_folder();
  return updater;
}

Result<void> start_package(const AppHandle& app, const Updater& updater,
                           const std::filesystem::path& package) {
  // The package path becomes argv[0], followed by the program's stored arguments in their original
  // order.
  std::vector<std::string> argv{package.string()};
  argv.insert(argv.end(), updater.args.begin(), updater.args.end());
  auto started = desktop::spawn_in_own_session(app, argv);
  if (!started) return fail("could not start the update: " + started.error());
  return {};
}

Result<std::optional<Update>> check(const Updater& updater) {
  return check_for_update(updater.config, updater.context);
}

Result<void> download_and_install(const AppHandle& app, const Updater& updater, const Update& update) {
  InstallHooks hooks{.temp_dir = updater.temp_dir,
                     .start = [&](const std::filesystem::path& package, PackageKind) {
                       return start_package(app, updater, package);
                     }};
  return install_update(update, updater.config, updater.context, hooks);
}

}  // namespace wendro::updater
