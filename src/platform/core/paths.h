// Per-user folders of the program and whole-file reads and replacements.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

// The user's home folder: $HOME, else the password database's entry.
Result<std::filesystem::path> home_dir();
// $XDG_DATA_HOME, else ~/.local/share (a relative or empty value is ignored, as the XDG rules say).
Result<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else ~/.config (same rule).
Result<std::filesystem::path> config_home();
// The program's own data folder: data_home() + the application identifier. It holds origin.json, the
// key-value store file and the webview's data. Not created here.
Result<std::filesystem::path> app_data_dir();

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);
// Replaces the file whole: the bytes go to a temporary file in the same folder, which is flushed to disk and
// then renamed over the target, so a reader sees the old content or the new, never a part. On failure the
// target is untouched and the temporary file removed.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace wendro
