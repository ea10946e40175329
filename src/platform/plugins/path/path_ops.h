// The path plugin's rules: POSIX path texts taken apart and put together (as the page's path API
// expects them, whatever the file system holds), and the base folders a page may ask for.
//
// Threads: pure functions, any thread; current_path_environment reads the process environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro::paths {

// Nothing here touches the file system: "." and ".." are resolved on the text, so a ".." after a
// symbolic link goes to the link's parent, not the target's.

// "" -> "."; slashes collapsed; "." dropped; ".." removed with the segment before it (kept at the
// start of a relative path, dropped above the root); a trailing slash kept.
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalized; no parts (or only empty ones) -> ".".
std::string join(std::span<const std::string> parts);
// Right to left until a part is absolute, then `cwd` in front when none is; normalized, without a
// trailing slash.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
// Everything before the last segment, trailing slashes ignored: "/a/b/" -> "/a", "a" -> ".", "/" -> "/".
std::string dirname(std::string_view path);
// The last segment, trailing slashes ignored; `ext` is cut off when the segment ends with it and is
// longer than it: basename("/a/b.txt", ".txt") -> "b".
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// From the last "." of the last segment: "b.tar.gz" -> ".gz", "b." -> ".", "b", ".profile", ".." -> "".
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

// ---- base folders ----
//
// The numbers a page passes to resolve_directory (the page API names them in BaseDirectory):
//   1 Audio      XDG_MUSIC_DIR           13 AppConfig     config home + identifier
//   2 Cache      XDG_CACHE_HOME          14 AppData       data home + identifier
//   3 Config     XDG_CONFIG_HOME         15 AppLocalData  data home + identifier (one folder serves both)
//   4 Data       XDG_DATA_HOME           16 AppCache      cache home + identifier
//   5 LocalData  XDG_DATA_HOME           17 AppLog        the executable's folder + "logs"
//   6 Document   XDG_DOCUMENTS_DIR       18 Desktop       XDG_DESKTOP_DIR, else home + "Desktop"
//   7 Download   XDG_DOWNLOAD_DIR        19 Executable    XDG_BIN_HOME, else home + ".local/bin"
//   8 Picture    XDG_PICTURES_DIR        20 Font          data home + "fonts"
//   9 Public     XDG_PUBLICSHARE_DIR     21 Home          HOME
//  10 Video      XDG_VIDEOS_DIR          22 Runtime       XDG_RUNTIME_DIR (an error when unset)
//  11 Resource   the executable's folder 23 Template      XDG_TEMPLATES_DIR
//  12 Temp       TMPDIR, else "/tmp"
// AppLog is where the diagnostic log goes. The XDG_*_DIR folders come from the user's user-dirs.dirs; one
// that is not set there is an error (Desktop excepted). Homes follow the XDG rule: an unset, empty or
// relative value means the default.
enum class BaseDirectory : std::uint16_t {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_dir,
};
inline constexpr std::uint16_t BASE_DIRECTORY_LAST = 23;

// What the base folders are made from; tests make their own.
struct PathEnvironment {
  // A variable's value, if set.
  std::function<std::optional<std::string>(std::string_view)> env;
  std::string home;                      // the home folder ("" when unknown)
  std::string identifier;                // the application identifier
  std::filesystem::path executable_dir;  // the running program's folder
  std::string user_dirs;                 // the text of user-dirs.dirs ("" when absent)
};

// This process: its environment, its executable and the user's user-dirs.dirs.
PathEnvironment current_path_environment(std::string_view identifier);

// The folder for `directory`, or an error for an unknown number or a folder the user has not got.
Result<std::string> base_directory(std::uint64_t directory, const PathEnvironment& environment);

// resolve_directory: the base folder, and `path` joined onto it when given (normalized).
Result<std::string> resolve_directory(std::uint64_t directory, const std::optional<std::string>& path,
                                      const PathEnvironment& environment);

}  // namespace wendro::paths
