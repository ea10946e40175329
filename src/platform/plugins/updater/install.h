// Installing a checked update: download, verification, the package written to a new private folder
// under the temporary folder, and the hand-over to it. Nothing is written before the signature and the
// kind are checked, and the folder goes away again when the hand-over fails.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/plugins/updater/updater.h"

namespace wendro::updater {

struct InstallHooks {
  // The user's temporary folder.
  std::filesystem::path temp_dir;
  // Starts the written package; the caller exits 0 after success.
  using Start = std::function<Result<void>(const std::filesystem::path& package, PackageKind kind)>;
  Start start;
};

// Writes the bytes as the package file in a new folder only this user can enter; answers its path.
Result<std::filesystem::path> write_package(std::string_view bytes, PackageKind kind,
                                            const std::filesystem::path& temp_dir);

Result<void> install_update(const Update& update, const UpdaterConfig& config, const UpdateContext& context,
                            const InstallHooks& hooks);

}  // namespace wendro::updater
