// Per-user folders of the program. The folders follow the path plugin's base folders, so that what the
// shell uses and what a page is told are one answer.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

// $XDG_DATA_HOME, else ~/.local/share (a relative or empty value is ignored, as the XDG rules say).
Result<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else ~/.config (same rule).
Result<std::filesystem::path> config_home();
// The roaming folder of the application `identifier`: config_home() + the identifier. It holds the
// key-value store files.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
// The local folder: data_home() + the identifier. It holds origin.json and the webview's data, out of
// reach of a store path. Neither folder is created here.
Result<std::filesystem::path> app_local_data_dir(std::string_view identifier);
// The cache folder: the cache home + the identifier; not created here either.
Result<std::filesystem::path> app_cache_dir(std::string_view identifier);

// Replaces the file whole through a temporary file and a rename (see replace_file_beneath): a reader sees
// the old content or the new, never a part; a symbolic link at the file is refused.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace wendro
