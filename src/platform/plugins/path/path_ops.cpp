/*
 * Takes POSIX path texts apart and puts them together, and maps base-folder numbers to folders.
 * current_path_environment gathers the home, an environment lookup, the executable's folder and
 * the user-dirs.dirs text once. Resolver then reads only that PathEnvironment, so base_directory
 * and resolve_directory work the same on a hand-made environment. Folder answers are normalized,
 * with trailing slashes cut, and nothing checks that a folder exists.
 */
#include "platform/plugins/path/path_ops.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace wendro::paths {
namespace {

namespace fs = std::filesystem;

// Keeps a lone "/" so the root never becomes empty: "a//" gives "a", and "///" gives "/".
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Fallback used when HOME is unset or empty: the user's password-database entry, read with the
// reentrant call; "" when the lookup fails.
std::string password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // A non-positive sysconf answer means no size is known, so a 16384-byte buffer is used instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

// The whole file as bytes, or "" when it cannot be opened, which user_dir treats as having no
// entries.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds a reference, so the environment must outlive every Resolver made from it.
struct Resolver {
  const PathEnvironment& e;

  Result<std::string> home() const {
    if (e.home.empty())
      return fail("cannot find the home folder: HOME is not set and the user has no password entry");
    return e.home;
  }

  // The XDG rule: an unset, empty or relative value is ignored.
  Result<std::string> xdg(std::string_view variable, std::string_view fallback) const {
    // Only an absolute value wins. With XDG_CACHE_HOME="cache" and home "/h", the result is
    // "/h/.cache"; an accepted value is returned as is, and base_directory normalizes it later.
    if (auto value = e.env(variable); value && !value->empty() && value->front() == '/') return *value;
    auto h = home();
    if (!h) return h;
    return normalize(*h + "/" + std::string(fallback));
  }

  // Passes an error through unchanged; otherwise appends the identifier: "/h/.config" with "app"
  // gives "/h/.config/app".
  Result<std::string> in_identifier(Result<std::string> base) const {
    if (!base) return base;
    return normalize(*base + "/" + e.identifier);
  }

  // A folder of user-dirs.dirs: lines of NAME="$HOME/sub" or NAME="/absolute".
  std::optional<std::string> user_dir(std::string_view name) const {
    std::optional<std::string> found;
    std::istringstream lines(e.user_dirs);
    for (std::string line; std::getline(lines, line);) {
      std::string_view l(line);
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      // Requires "=" right after the name, so XDG_MUSIC_DIR does not match a line such as
      // XDG_MUSIC_DIRS=; comment lines never start with the name.
      if (!l.starts_with(name) || l.substr(name.size()).substr(0, 1) != "=") continue;
      std::string_view value = l.substr(name.size() + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
        value.remove_suffix(1);
      }
      // Quotes are removed only as a matched pair around the whole value.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      std::string text;
      // Accepts only "$HOME" or "$HOME/..."; substr(5) keeps the rest with its slash, so home "/h"
      // and "$HOME/Music" give "/h/Music". "$HOMEX" falls to the skip, and $HOME entries are
      // skipped while the home is unknown.
      if (value == "$HOME" || value.starts_with("$HOME/")) {
        if (e.home.empty()) continue;
        text = e.home + std::string(value.substr(5));
      } else if (value.starts_with("/")) {
        text = std::string(value);
      } else {
        continue;  // the format allows only these two forms
      }
      found = normalize(text);  // the last assignment wins, as in a shell
    }
    return found;
  }

  // Reads user-dirs.dirs only, with no default folder, so an unset entry is an error.
  Result<std::string> special(std::string_view variable, std::string_view what) const {
    if (auto dir = user_dir(variable)) return *dir;
    return fail("no " + std::string(what) + " folder is set for this user (" + std::string(variable) +
                " in user-dirs.dirs)");
  }

  Result<std::string> folder(BaseDirectory d) const {
    using B = BaseDirectory;
    // Every enumerator has a case; the fail after the switch is reached only by a value outside
    // them, which base_directory already rejects.
    switch (d) {
      case B::audio:
        return special("XDG_MUSIC_DIR", "music");
      case B::cache:
        return xdg("XDG_CACHE_HOME", ".cache");
      case B::config:
        return xdg("XDG_CONFIG_HOME", ".config");
      case B::data:
      case B::local_data:
        return xdg("XDG_DATA_HOME", ".local/share");
      case B::document:
        return special("XDG_DOCUMENTS_DIR", "documents");
      case B::download:
        return special("XDG_DOWNLOAD_DIR", "download");
      case B::picture:
        return special("XDG_PICTURES_DIR", "pictures");
      case B::public_share:
        return special("XDG_PUBLICSHARE_DIR", "public share");
      case B::video:
        return special("XDG_VIDEOS_DIR", "videos");
      case B::resource:
        return executable_dir();
      case B::temp: {
        auto tmp = e.env("TMPDIR");
        // An absolute TMPDIR is normalized; an unset, empty or relative one gives "/tmp".
        return (tmp && !tmp->empty() && tmp->front() == '/') ? normalize(*tmp) : std::string("/tmp");
      }
      // The roaming folder (the stores) and the local one (origin.json, the webview's data) stay apart,
      // so that a store path can never name a file of the local one.
      case B::app_config:
      // app_data lands in the same folder as app_config under the config home, for example
      // "/h/.config/app".
      case B::app_data:
        return in_identifier(xdg("XDG_CONFIG_HOME", ".config"));
      case B::app_local_data:
        return in_identifier(xdg("XDG_DATA_HOME", ".local/share"));
      case B::app_cache:
        return in_identifier(xdg("XDG_CACHE_HOME", ".cache"));
      case B::app_log: {
        auto exe = executable_dir();
        if (!exe) return exe;
        return normalize(*exe + "/logs");
      }
      case B::desktop: {
        if (auto dir = user_dir("XDG_DESKTOP_DIR")) return *dir;
        auto h = home();
        if (!h) return h;
        return normalize(*h + "/Desktop");
      }
      case B::executable:
        // Follows the XDG rule for a home, with ".local/bin" under the home as the default.
        return xdg("XDG_BIN_HOME", ".local/bin");
      case B::font: {
        auto data = xdg("XDG_DATA_HOME", ".local/share");
        if (!data) return data;
        return normalize(*data + "/fonts");
      }
      case B::home:
        return home();
      case B::runtime: {
        auto dir = e.env("XDG_RUNTIME_DIR");
        // Unlike the homes, this has no default: an unset or relative value is an error.
        if (dir && !dir->empty() && dir->front() == '/') return normalize(*dir);
        return fail("no runtime folder: XDG_RUNTIME_DIR is not set");
      }
      case B::template_dir:
        return special("XDG_TEMPLATES_DIR", "templates");
    }
    return fail("unknown base directory");
  }

  // Empty when /proc/self/exe could not be read, so Resource and AppLog fail then.
  Result<std::string> executable_dir() const {
    if (e.executable_dir.empty()) return fail("cannot find the program's folder");
    return normalize(e.executable_dir.string());
  }
};

}  // namespace

std::string normalize(std::string_view path) {
  // For example, "a/./b/../c/" gives "a/c/", "../x" stays "../x", and "/../x" gives "/x".
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> segments;
  std::size_t at = 0;
  // Uses <= so the segment after the last slash is visited; at then passes the size and ends the
  // loop.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(at, end - at);
    at = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // Pops only a real name, so leading ".." segments of a relative path stack: "../../a" keeps
      // both.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(segment);
      }
      continue;
    }
    segments.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  // A relative path that cancels out, such as "a/..", becomes "."; it returns before any trailing
  // slash is added.
  if (out.empty()) return ".";
  if (trailing && out != "/") out += '/';
  return out;
}

// Empty parts are skipped, and a trailing slash survives normalize: {"/a", "", "b/"} gives
// "/a/b/".
std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Walks from the last part back and stops after the first absolute one: {"x", "/a", "b"} gives
  // "/a/b", and {"b"} with cwd "/c" gives "/c/b".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = it->front() == '/';
  }
  if (!absolute) resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
  return std::string(strip_trailing_slashes(normalize(resolved)));
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  // "/a/b/" becomes "/a/b" and yields "/a"; "/a" has its slash at 0, so the empty parent becomes
  // "/".
  std::string_view p = strip_trailing_slashes(path);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = strip_trailing_slashes(p.substr(0, slash));
  return parent.empty() ? "/" : std::string(parent);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string_view p = strip_trailing_slashes(path);
  // The root has no last segment, so its name is empty.
  if (p == "/") return "";
  const auto slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // The extension is cut only from a longer name, so basename(".txt", ".txt") stays ".txt".
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.remove_suffix(ext->size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  // ".." is excluded explicitly, and "." has its dot at 0, so both give "".
  if (name == "..") return "";
  const auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

PathEnvironment current_path_environment(std::string_view identifier) {
  PathEnvironment e;
  // Reads the process environment on each call, so later changes are seen; an unset variable gives
  // nullopt, while a set but empty one gives "".
  e.env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const char* home = std::getenv("HOME");
  // An empty HOME is treated like an unset one.
  e.home = (home != nullptr && *home != '\0') ? std::string(home) : password_home();
  e.identifier = std::string(identifier);
  std::error_code error;
  // The /proc link to the running program; on failure executable_dir stays empty.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) e.executable_dir = exe.parent_path();
  Resolver r{e};
  // user-dirs.dirs comes from the config home by the same XDG rule; when the home is unknown and
  // XDG_CONFIG_HOME is unusable, user_dirs stays "".
  if (auto config = r.xdg("XDG_CONFIG_HOME", ".config"))
    e.user_dirs = read_text(fs::path(*config) / "user-dirs.dirs");
  return e;
}

Result<std::string> base_directory(std::uint64_t directory, const PathEnvironment& environment) {
  // Range-checked before the cast, so the cast only ever sees enumerator values; 0 and 24 are
  // rejected.
  if (directory < 1 || directory > BASE_DIRECTORY_LAST) {
    return fail("unknown base directory " + std::to_string(directory));
  }
  auto folder = Resolver{environment}.folder(static_cast<BaseDirectory>(directory));
  if (!folder) return folder;
  // Normalizes again because an environment value may be returned raw, then cuts trailing slashes:
  // "/h/.cache/" gives "/h/.cache".
  return std::string(strip_trailing_slashes(normalize(*folder)));
}

Result<std::string> resolve_directory(std::uint64_t directory, const std::optional<std::string>& path,
                                      const PathEnvironment& environment) {
  auto base = base_directory(directory, environment);
  // An error, or no path, returns the base unchanged.
  if (!base || !path) return base;
  const std::string parts[] = {*base, *path};
  // join normalizes the pair, so base "/b" with "c/../d" gives "/b/d", and an absolute "/x" is
  // appended under the base as "/b/x" rather than replacing it.
  return join(parts);
}

}  // namespace wendro::paths
