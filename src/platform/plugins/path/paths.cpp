/*
 * Maps each per-user folder request to a numbered base folder of the path plugin and resolves it
 * against the current path environment. replace_file splits a path into its folder and file name
 * and hands both to replace_file_beneath.
 */
#include "platform/plugins/path/paths.h"

#include "platform/core/files.h"
#include "platform/plugins/path/path_ops.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;

// Casts the enum to the numeric base-folder code that path_ops takes. data_home and config_home
// pass an empty identifier here. A failure's error text is passed on unchanged.
Result<fs::path> base_folder(paths::BaseDirectory directory, std::string_view identifier = {}) {
  auto folder = paths::base_directory(static_cast<std::uint64_t>(directory),
                                      paths::current_path_environment(identifier));
  if (!folder) return fail(folder.error());
  return fs::path(*folder);
}

}  // namespace

Result<fs::path> data_home() {
  return base_folder(paths::BaseDirectory::data);
}

Result<fs::path> config_home() {
  return base_folder(paths::BaseDirectory::config);
}

Result<fs::path> app_data_dir(std::string_view identifier) {
  return base_folder(paths::BaseDirectory::app_data, identifier);
}

Result<fs::path> app_local_data_dir(std::string_view identifier) {
  return base_folder(paths::BaseDirectory::app_local_data, identifier);
}

Result<fs::path> app_cache_dir(std::string_view identifier) {
  return base_folder(paths::BaseDirectory::app_cache, identifier);
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  // A bare name such as "store.json" has no parent path, so the working folder "." is used.
  // "a/b.json" gives folder "a" and name "b.json". The new file gets mode 0644.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  return replace_file_beneath(folder, path.filename(), bytes, 0644);
}

}  // namespace wendro
