/*
 * Finds the per-user folders and reads or atomically replaces whole files. xdg_home uses an XDG
 * variable only when it holds an absolute path; otherwise it falls back to a folder under
 * home_dir, which prefers $HOME to the password database. app_data_dir appends the application
 * identifier to data_home. Failures become Result errors that carry the operation, the path and
 * the strerror text, built by os_error.
 */
#include "platform/core/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/app_config.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;

Result<fs::path> xdg_home(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value && fs::path(value).is_absolute()) return fs::path(value);
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback;
}

Error os_error(std::string_view what, const fs::path& path, int error) {
  return fail(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// write may accept only part of the bytes, so the loop resumes after the written prefix and
// retries on EINTR. Any other error returns false and leaves errno for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf reports no limit, the buffer is 16384 bytes; an entry too large for it makes
  // getpwuid_r fail, which ends in the error below.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return fail("cannot find the home folder: HOME is not set and the user has no password entry");
}

Result<fs::path> data_home() {
  return xdg_home("XDG_DATA_HOME", ".local/share");
}

Result<fs::path> config_home() {
  return xdg_home("XDG_CONFIG_HOME", ".config");
}

Result<fs::path> app_data_dir() {
  auto base = data_home();
  if (!base) return base;
  return *base / APP_IDENTIFIER;
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return os_error("cannot open", path, errno);
  std::ostringstream out;
  out << in.rdbuf();
  // Only bad() counts as a read failure; an empty file gives an empty string.
  if (in.bad()) return os_error("cannot read", path, errno);
  return std::move(out).str();
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file sits beside the target so that the rename stays on one filesystem. For
  // example, "/d/store.json" gives "/d/.store.json.XXXXXX", and mkostemp fills in the Xs.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return os_error("cannot create a temporary file in", folder, errno);

  auto give_up = [&](std::string_view what) {
    // errno is saved first because close and unlink may overwrite it.
    int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return os_error(what, path, error);
  };
  // mkostemp creates the file with mode 0600, so the replacement is widened to 0644 before its
  // name takes over the target.
  if (::fchmod(fd, 0644) != 0) return give_up("cannot set the mode of");
  if (!write_all(fd, bytes)) return give_up("cannot write");
  // Flushing before the rename means the name never points at bytes that are not yet on disk.
  if (::fsync(fd) != 0) return give_up("cannot flush");
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return os_error("cannot write", path, error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return os_error("cannot replace", path, error);
  }
  // The rename itself is durable only once the folder is flushed; a failure here loses nothing already read.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace wendro
