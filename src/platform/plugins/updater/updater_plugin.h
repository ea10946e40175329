// The updater as the application holds it: the settings of the plugin entry "updater", this program's
// version and platform, a libcurl client, and the hand-over to a verified package.
//
// Threads: any; check and install block the calling thread (run them on the blocking pool).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/app.h"
#include "platform/plugins/updater/updater.h"

namespace wendro::updater {

struct Updater {
  UpdaterConfig config;
  UpdateContext context;
  std::vector<std::string> args;  // the program's own arguments, for the installer
  std::filesystem::path temp_dir;
};

// The user's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temp_folder();

// The updater for the running application; an error when its settings do not read.
Result<Updater> updater_handle(const AppHandle& app);

// Nothing when the server offers no newer version.
Result<std::optional<Update>> check(const Updater& updater);

// Starts the written package with the program's arguments in a session of its own, through the
// application's port, not waiting for it.
Result<void> start_package(const AppHandle& app, const Updater& updater,
                           const std::filesystem::path& package);

// Download, verification, the package written to a new private folder and started detached with the
// program's arguments. After success the caller ends the process.
Result<void> download_and_install(const AppHandle& app, const Updater& updater, const Update& update);

}  // namespace wendro::updater
