/*
 * Installs a verified update package by download, signature and kind check, a write into a fresh
 * private folder under the temporary folder, and a hand-over to the caller's start hook.
 * install_update runs these steps in that order and stops at the first failure. write_package owns
 * the folder it creates and removes it on any write failure. install_update removes it again when
 * the start hook fails. On success the folder and file are left in place for the started package.
 */
#include "platform/plugins/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wendro::updater {
namespace {

namespace fs = std::filesystem;

// errno is read at the moment of the call, so this has to run before any other call that could
// change errno.
std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Each kind gets a fixed file name in its own folder. elf, and any value the switch does not list,
// falls through to the plain name after the switch.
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

// Loops because write may take only part of the bytes. A write stopped by a signal (EINTR) is
// retried. A return of 0 counts as failure, so the loop cannot spin without progress.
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
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template lives in a mutable
  // std::string.
  std::string tmpl = (temp_dir / "wendro-update-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700 and a name nobody could have prepared.
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(errno_text("could not create the update folder"));
  fs::path dir = tmpl;
  fs::path file = dir / package_file_name(kind);
  // Only an ELF package is made executable for its owner; the others stay readable and writable
  // only.
  mode_t mode = kind == PackageKind::elf ? 0700 : 0600;
  // O_EXCL together with O_NOFOLLOW refuses both an existing file and a symbolic link at that
  // name.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    // The message is built before remove_all so that errno still describes the failed open.
    auto error = errno_text("could not create the update package");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return fail(error);
  }
  auto written = write_all(fd, bytes);
  // fsync runs before close so the bytes are on disk before anything starts them. Each step runs
  // only if the earlier ones succeeded.
  if (written && ::fsync(fd) != 0) written = fail(errno_text("could not write the update package"));
  // close always runs, but its error replaces the result only when nothing failed before, so the
  // first failure is the one reported.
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
    // The package's parent is the folder mkdtemp created, so the whole folder goes away.
    fs::remove_all(file->parent_path(), ec);
    return Error{started.error()};
  }
  return {};
}

}  // namespace wendro::updater
