/*
 * Decides at start whether this process is the user's first instance or should pass its text to
 * one already running. claim_single_instance finds a private folder, opens the lock file and
 * loops: taking the flock makes this start the first, and become_first clears any leftover socket,
 * binds, listens and gives the lock, the socket and a wake pipe to a Listener; otherwise it
 * connects and sends the text with its NUL, retrying every 50 ms until connect_patience runs out.
 * The Listener's thread accepts one peer at a time, checks its uid, reads one bounded message and
 * posts it to the main thread. Destroying the Listener writes to the wake pipe, joins the thread
 * and unlinks the socket before the lock closes.
 */
#include "platform/linux/gtk_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/url/utf8.h"

namespace wendro::gtk {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int err) {
  return std::strerror(err);
}

// A folder of `uid` that neither group nor others can enter or list.
bool private_folder(const struct stat& st, uid_t uid) {
  // Masking with 077 covers every group and other bit, so mode 0700 passes while 0750 or 0701
  // fails.
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// Move-only owner of one descriptor that closes it on reset, on reassignment and on destruction;
// -1 means empty, which is what a failed open, socket or accept4 returns, so operator bool also
// serves as the error test.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Zeroing first leaves a NUL after the copied path; a path of sizeof sun_path bytes or more is
// refused because that NUL would not fit.
bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Sends the text and its NUL; false when the instance went away or stopped reading.
bool send_all(int fd, std::string_view text) {
  std::string block(text);
  block += '\0';
  std::size_t sent = 0;
  while (sent < block.size()) {
    // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error rather than a SIGPIPE; a send
    // timeout set by the caller also ends up on the n < 0 path and returns false.
    const ssize_t n = ::send(fd, block.data() + sent, block.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// stopped means the wake pipe became readable; unterminated means the peer closed before sending a
// NUL.
enum class ReadOutcome { message, too_long, timed_out, unterminated, failed, stopped };

// Reads one message up to its NUL, within the byte limit and the deadline.
// A readable `wake` (the instance is ending) stops the wait at once.
ReadOutcome read_message(int fd, int wake, std::size_t max_message, Clock::time_point deadline,
                         std::string& out) {
  char chunk[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The deadline bounds the whole message, not each read: the remaining time is recomputed on
    // every pass, so a peer that trickles bytes is still cut off at the deadline.
    if (left <= 0) return ReadOutcome::timed_out;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadOutcome::failed;
    }
    if (ready == 0) return ReadOutcome::timed_out;
    // Checked before the socket, so a pending stop wins even when data is waiting too.
    if (p[1].revents != 0) return ReadOutcome::stopped;
    // room shrinks as out grows: with max_message 100 and 60 bytes kept, at most 40 more are read.
    // Any bytes after the NUL in the same chunk are dropped.
    const std::size_t room = max_message - out.size();
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadOutcome::failed;
    }
    if (n == 0) return ReadOutcome::unterminated;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    if (const auto nul = got.find('\0'); nul != std::string_view::npos) {
      out.append(got.substr(0, nul));
      return ReadOutcome::message;
    }
    out.append(got);
    // A message of exactly max_message bytes is refused, because its NUL no longer fits in the
    // room: with a limit of 100, at most 99 bytes plus the NUL are accepted.
    if (out.size() >= max_message) return ReadOutcome::too_long;
  }
}

// Owns the lock, the listening socket and both ends of the wake pipe. Since the members are
// destroyed after the destructor body, lock_ is still held while the socket is unlinked.
class Listener final : public SingleInstance {
 public:
  Listener(const SingleInstanceOptions& options, Fd lock, Fd socket, std::string path, Fd wake_read,
           Fd wake_write)
      : options_(options),
        lock_(std::move(lock)),
        socket_(std::move(socket)),
        path_(std::move(path)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)) {
    // Started in the body, after every member is set, because run reads them.
    thread_ = std::thread([this] { run(); });
  }

  ~Listener() override {
    const char stop = 1;
    // One byte makes the read end readable, which wakes run's poll and any read_message in
    // progress; only EINTR is retried.
    while (::write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    // Removed while the lock is still held, so that it never removes a successor's socket.
    ::unlink(path_.c_str());
  }

  const std::string& socket_path() const override { return path_; }

 private:
  void run() {
    while (true) {
      pollfd p[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        options_.log("single_instance: listener ended: " + errno_text(errno));
        return;
      }
      // The wake byte is never read, so the pipe stays readable and every later poll sees it as
      // well.
      if (p[1].revents != 0) return;
      // An error or hang-up on the socket without POLLIN just leads to another poll.
      if ((p[0].revents & POLLIN) == 0) continue;
      // peer closes at the end of each iteration, once serve has returned.
      Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) {
        // Out of descriptors, say: wait a little rather than spin on a pending connection.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      serve(peer.get());
    }
  }

  // One peer at a time: a silent peer holds the listener for at most the read timeout.
  void serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the credentials of the connecting process; only a peer with this process's
    // uid may hand over.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      options_.log("single_instance: refused a peer whose user is unknown: " + errno_text(errno));
      return;
    }
    if (cred.uid != ::getuid()) {
      options_.log("single_instance: refused a peer of uid " + std::to_string(cred.uid));
      return;
    }
    std::string text;
    switch (read_message(fd, wake_read_.get(), options_.max_message, Clock::now() + options_.read_timeout,
                         text)) {
      case ReadOutcome::message:
        break;
      case ReadOutcome::too_long:
        options_.log("single_instance: refused a hand-over over " + std::to_string(options_.max_message) +
                     " bytes");
        return;
      case ReadOutcome::timed_out:
        options_.log("single_instance: no hand-over within " + std::to_string(options_.read_timeout.count()) +
                     " ms, closed");
        return;
      case ReadOutcome::unterminated:
        options_.log("single_instance: refused a hand-over without its terminating NUL");
        return;
      case ReadOutcome::stopped:
        return;
      case ReadOutcome::failed:
        options_.log("single_instance: reading a hand-over failed: " + errno_text(errno));
        return;
    }
    // The round trip through decode_utf8 and encode_utf8 gives the text that on_message receives;
    // a change from the bytes read is only logged.
    std::string clean = url::encode_utf8(url::decode_utf8(text));
    if (clean != text) options_.log("single_instance: invalid UTF-8 in a hand-over, replaced");
    // The task holds its own on_message and text and never refers to this Listener.
    options_.post_main([on_message = options_.on_message, clean = std::move(clean)]() mutable {
      on_message(std::move(clean));
    });
  }

  SingleInstanceOptions options_;
  Fd lock_;
  Fd socket_;
  std::string path_;
  Fd wake_read_;
  Fd wake_write_;
  std::thread thread_;
};

// Called only with the flock held. On any failure it returns a default claim and the lock closes
// on return, so a later start can take it; on success the Listener owns the lock.
SingleInstanceClaim become_first(const SingleInstanceOptions& options, Fd lock, const std::string& path) {
  SingleInstanceClaim claim;
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    options.log("single_instance: socket path too long: " + path);
    return claim;
  }
  // The lock was free, so whoever made a socket here has ended.
  struct stat st {};
  // lstat sees a leftover link itself instead of following it, and the unlink is needed because
  // bind fails on a path that exists.
  if (::lstat(path.c_str(), &st) == 0) {
    ::unlink(path.c_str());
    options.log("single_instance: replaced a stale socket");
  }
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock || ::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(sock.get(), 16) != 0) {
    options.log("single_instance: cannot listen on " + path + ": " + errno_text(errno));
    return claim;
  }
  int wake[2];
  // O_CLOEXEC, like SOCK_CLOEXEC on the socket, keeps these descriptors out of exec'd children.
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    options.log("single_instance: cannot listen on " + path + ": " + errno_text(errno));
    ::unlink(path.c_str());
    return claim;
  }
  claim.kind = SingleInstanceClaim::Kind::first;
  claim.instance =
      std::make_unique<Listener>(options, std::move(lock), std::move(sock), path, Fd(wake[0]), Fd(wake[1]));
  return claim;
}

}  // namespace

// runtime_dir is checked with stat, which follows links, while the fallback uses lstat; EEXIST
// from mkdir is accepted, so a folder left by an earlier start passes the same checks as a new
// one.
std::optional<std::string> single_instance_folder(const SingleInstanceOptions& options, uid_t uid) {
  struct stat st {};
  if (!options.runtime_dir.empty() && options.runtime_dir.front() == '/' &&
      ::stat(options.runtime_dir.c_str(), &st) == 0 && private_folder(st, uid)) {
    return options.runtime_dir;
  }
  const std::string folder = options.fallback_parent + "/" + options.app_id + "-" + std::to_string(uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // lstat: a link planted in a shared folder must not lead the socket elsewhere.
  if (::lstat(folder.c_str(), &st) != 0 || !private_folder(st, uid)) return std::nullopt;
  return folder;
}

SingleInstanceClaim claim_single_instance(const SingleInstanceOptions& options,
                                          std::string_view handover_text) {
  const auto folder = single_instance_folder(options, ::getuid());
  if (!folder) {
    options.log("single_instance: no private folder for the socket, running without hand-over");
    return {};
  }
  const std::string lock_path = *folder + "/" + options.app_id + ".lock";
  const std::string path = *folder + "/" + options.app_id + ".sock";
  // O_NOFOLLOW refuses a link at the lock path; only the flock on this file matters, never its
  // content.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    options.log("single_instance: cannot open " + lock_path + ": " + errno_text(errno));
    return {};
  }
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    options.log("single_instance: socket path too long: " + path);
    return {};
  }
  const auto give_up = Clock::now() + options.connect_patience;
  while (true) {
    // Retried on every pass: if the running instance ends between attempts, this start takes over
    // instead of waiting out its patience.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return become_first(options, std::move(lock), path);
    // EWOULDBLOCK means another process holds the lock, so its socket should be accepting.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      options.log("single_instance: cannot lock " + lock_path + ": " + errno_text(errno));
      return {};
    }
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // connect can fail while the lock holder is still binding or is shutting down; that falls
    // through to the patience check and a 50 ms sleep.
    if (sock && ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // A running instance that stops reading must not hold this start for ever.
      timeval limit{5, 0};
      ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      if (send_all(sock.get(), handover_text)) {
        options.log("single_instance: handed over to the running instance");
        SingleInstanceClaim claim;
        claim.kind = SingleInstanceClaim::Kind::handed_over;
        return claim;
      }
      options.log("single_instance: hand-over failed: " + errno_text(errno) + ", running without hand-over");
      return {};
    }
    if (Clock::now() >= give_up) {
      options.log("single_instance: the running instance does not answer, running without hand-over");
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace wendro::gtk
