#include "platform/plugins/updater/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace wendro::updater {
namespace {

namespace fs = std::filesystem;

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

const char* package_file_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::exe:
      return "setup.exe";
    case PackageKind::msi:
      return "setup.msi";
    case PackageKind::zip:
      return "package.zip";
    case PackageKind::elf:
      break;
  }
  return "wendro-update";
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_text("could not write the update package"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<fs::path> write_package(std::string_view bytes, PackageKind kind, const fs::path& temp_dir) {
  std::string tmpl = (temp_dir / "wendro-update-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700 and a name nobody could have prepared.
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(errno_text("could not create the update folder"));
  fs::path dir = tmpl;
  fs::path file = dir / package_file_name(kind);
  mode_t mode = kind == PackageKind::elf ? 0700 : 0600;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    auto error = errno_text("could not create the update package");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return fail(error);
  }
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(errno_text("could not write the update package"));
  if (::close(fd) != 0 && written) written = fail(errno_text("could not write the update package"));
  if (!written) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    return Error{written.error()};
  }
  return file;
}

Result<void> install_update(const Update& update, const UpdaterConfig& config, const UpdateContext& context,
                            const InstallHooks& hooks) {
  auto bytes = download_update(update, context);
  if (!bytes) return Error{bytes.error()};
  auto kind = verify_package(*bytes, update, config, context.target);
  if (!kind) return Error{kind.error()};
  auto file = write_package(*bytes, *kind, hooks.temp_dir);
  if (!file) return Error{file.error()};
  auto started = hooks.start(*file, *kind);
  if (!started) {
    std::error_code ec;
    fs::remove_all(file->parent_path(), ec);
    return Error{started.error()};
  }
  return {};
}

Result<void> start_detached(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, so the installer outlives this process and its terminal; default signal handling.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, owned[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("could not start the update: " + std::string(std::strerror(rc)));
  return {};
}

}  // namespace wendro::updater
