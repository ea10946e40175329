#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace wendro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempPrefix = ".wendro-tmp-";

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool valid() const { return fd_ >= 0; }
  // Closes now and answers whether the close succeeded (a write error may only show here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

Error os_error(std::string_view what, const fs::path& path, int error) {
  if (error == ELOOP)
    return fail(std::string(what) + " " + path.string() + ": a symbolic link on the way is refused");
  return fail(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// The components of a relative path that must stay beneath its folder: no root, no "..", no empty name.
std::optional<std::vector<std::string>> components(const fs::path& relative) {
  if (relative.empty() || relative.has_root_path()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    parts.push_back(name);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

int retry_open(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder the last of `parts` sits in, opened beneath `dir` one component at a time without following
// links; the missing subfolders are made when `make_mode` is set. -1 with errno on failure.
int open_parent_fd(int dir, const std::vector<std::string>& parts, std::optional<mode_t> make_mode) {
  Fd current(::dup(dir));
  if (!current.valid()) return -1;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (make_mode && ::mkdirat(current.get(), parts[i].c_str(), *make_mode) != 0 && errno != EEXIST)
      return -1;
    Fd next(retry_open(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next.valid()) {
      // A link to a folder fails the folder test first; tell it as the link it is.
      struct stat st {};
      if (errno == ENOTDIR && ::fstatat(current.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
      return -1;
    }
    current = std::move(next);
  }
  return current.release();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string temp_name() {
  static std::atomic<std::uint64_t> counter{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x-%llx", static_cast<unsigned>(::getpid()),
                static_cast<unsigned long long>(now ^ (counter.fetch_add(1) << 48)));
  return std::string(kTempPrefix) + buf;
}

}  // namespace

int open_beneath_by_components(int dir, const fs::path& relative, int flags, mode_t mode) {
  auto parts = components(relative);
  if (!parts) {
    errno = EXDEV;
    return -1;
  }
  Fd parent(open_parent_fd(dir, *parts, std::nullopt));
  if (!parent.valid()) return -1;
  return retry_open(parent.get(), parts->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int open_beneath(int dir, const fs::path& relative, int flags, mode_t mode) {
  if (!components(relative)) {
    errno = EXDEV;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  // Older kernels, and sandboxes that filter the call, answer ENOSYS or EPERM.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM))
    return open_beneath_by_components(dir, relative, flags, mode);
  return static_cast<int>(fd);
}

Result<std::optional<std::string>> read_file_beneath(const fs::path& folder, const fs::path& relative,
                                                     std::size_t max_bytes) {
  const fs::path shown = folder / relative;
  Fd dir(retry_open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return os_error("cannot open", folder, errno);
  }
  // Non-blocking, so that opening a named pipe answers at once; the type check below refuses it.
  Fd fd(open_beneath(dir.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return os_error("cannot open", shown, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error("cannot read", shown, errno);
  if (!S_ISREG(st.st_mode)) return fail("cannot read " + shown.string() + ": not a regular file");
  const auto too_large = [&] {
    return fail("cannot read " + shown.string() + ": larger than " + std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  std::string bytes;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("cannot read", shown, errno);
    if (n == 0) break;
    // The file may have grown since the size was taken.
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return too_large();
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<void> replace_file_beneath(const fs::path& folder, const fs::path& relative, std::string_view bytes,
                                  mode_t mode) {
  const fs::path shown = folder / relative;
  auto parts = components(relative);
  if (!parts) return fail("cannot write " + shown.string() + ": the path must stay inside its folder");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create the folder " + folder.string() + ": " + ec.message());
  Fd dir(retry_open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir.valid()) return os_error("cannot open", folder, errno);
  Fd parent(open_parent_fd(dir.get(), *parts, mode_t{0700}));
  if (!parent.valid()) return os_error("cannot open the folder of", shown, errno);
  const std::string& name = parts->back();

  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
    temp = temp_name();
    out = Fd(retry_open(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() && errno != EEXIST) break;
  }
  if (!out.valid()) return os_error("cannot create a temporary file in", folder, errno);

  const auto give_up = [&](std::string_view what, int error) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return os_error(what, shown, error);
  };
  if (::fchmod(out.get(), mode) != 0) return give_up("cannot set the mode of", errno);
  if (!write_all(out.get(), bytes)) return give_up("cannot write", errno);
  if (::fsync(out.get()) != 0) return give_up("cannot flush", errno);
  if (!out.close()) return give_up("cannot write", errno);

  // The rename would replace a link rather than write through it; refusing it keeps the rule plain.
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    if (S_ISLNK(st.st_mode)) return os_error("cannot replace", shown, ELOOP);
    return fail("cannot replace " + shown.string() + ": not a regular file");
  }
  if (::renameat(dir.get(), temp.c_str(), parent.get(), name.c_str()) != 0)
    return give_up("cannot replace", errno);
  // The rename is durable only once its folder is flushed; a failure here loses nothing already read.
  ::fsync(parent.get());
  return {};
}

bool is_interrupted_write_name(std::string_view name) {
  return name.starts_with(kTempPrefix) && name.size() > kTempPrefix.size();
}

std::size_t remove_interrupted_writes(const fs::path& folder) {
  Fd dir(retry_open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir.valid()) return 0;
  DIR* listing = ::fdopendir(::dup(dir.get()));
  if (listing == nullptr) return 0;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_interrupted_write_name(entry->d_name)) found.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  std::size_t removed = 0;
  for (const auto& name : found) {
    struct stat st {};
    // Only files: a folder of that name is not ours.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace wendro
