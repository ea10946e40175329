/*
 * Tests claim_single_instance, which lets the first start own a Unix socket and lock in a private
 * folder and lets later starts hand their working folder and arguments to it. MainQueue plays the
 * main loop: the listener's post_main pushes tasks, and the test thread runs them with run_one,
 * while log lines are gathered so tests can wait for them. The tests cover the hand-over, a stale
 * socket, a held lock with nobody listening, damaged or oversize messages, ending while a peer is
 * silent, a peer of another uid, and how the socket folder is chosen.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deep_link/handover.h"
#include "platform/linux/gtk_single_instance.h"

namespace wendro::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the main loop: the test thread runs what the listener posts.
struct MainQueue {
  // Guards both tasks and log. The one condition variable is notified on changes to either, so
  // run_one and wait_log share it.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::vector<std::string> log;

  void post(std::function<void()> task) {
    std::lock_guard lock(mu);
    tasks.push_back(std::move(task));
    cv.notify_all();
  }
  // Waits up to timeout for a task and runs it on the calling thread. It returns false when
  // nothing arrived in time, which is how the tests prove a message never reached the program.
  bool run_one(std::chrono::milliseconds timeout = 3s) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, timeout, [&] { return !tasks.empty(); })) return false;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    // The lock is dropped before the task runs, so a task that posts or logs again cannot deadlock
    // on mu.
    lock.unlock();
    task();
    return true;
  }
  void add_log(std::string_view line) {
    std::lock_guard lock(mu);
    log.emplace_back(line);
    cv.notify_all();
  }
  // The log lines that start with `prefix`, once at least `count` of them or the timeout.
  std::vector<std::string> wait_log(std::string_view prefix, std::size_t count = 1,
                                    std::chrono::milliseconds timeout = 3s) {
    std::unique_lock lock(mu);
    std::vector<std::string> found;
    // The predicate rebuilds found from the whole log on every wake, so the result is current even
    // after a timeout. With count 0 and 0ms it simply counts the matching lines now.
    cv.wait_for(lock, timeout, [&] {
      found.clear();
      for (const auto& l : log)
        if (l.starts_with(prefix)) found.push_back(l);
      return found.size() >= count;
    });
    return found;
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/single-instance-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    runtime = root + "/runtime";
    // Mode 0700 makes the runtime folder private, which single_instance_folder requires before it
    // will use the folder directly.
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }
  void TearDown() override { fs::remove_all(root); }

  // The options every test starts from. received is filled only when given, and the short timeouts
  // keep the refused-peer cases fast; the 300 ms read timeout reappears in an expected log line.
  SingleInstanceOptions options(MainQueue& q, std::vector<std::string>* received = nullptr) {
    SingleInstanceOptions o;
    o.app_id = "ru.wendro.test";
    o.runtime_dir = runtime;
    o.fallback_parent = root;
    o.log = [&q](std::string_view line) { q.add_log(line); };
    o.post_main = [&q](std::function<void()> task) { q.post(std::move(task)); };
    // Captures the id of the thread building the options, which is the test thread. The check
    // fails if on_message is ever run on the listener thread instead of through post_main.
    o.on_message = [received, main = std::this_thread::get_id()](std::string text) {
      EXPECT_EQ(std::this_thread::get_id(), main) << "the message must reach the main thread";
      if (received != nullptr) received->push_back(std::move(text));
    };
    o.read_timeout = 300ms;
    o.connect_patience = 200ms;
    return o;
  }

  // A raw peer of the socket, for messages a well-behaved start never sends.
  static int connect_raw(const std::string& path) {
    // Returns -1 when connect fails. sun_path gets at most its size minus one bytes, and addr is
    // zeroed, so the path stays NUL-terminated.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::string root;
  std::string runtime;
};

TEST_F(SingleInstanceTest, LaterStartHandsItsArgumentsToTheFirstOnTheMainThread) {
  MainQueue q;
  std::vector<std::string> received;
  // The text is not delivered anywhere, because a first instance has nobody to hand it to.
  auto first = claim_single_instance(options(q, &received), "ignored");
  ASSERT_EQ(first.kind, SingleInstanceClaim::Kind::first);
  EXPECT_EQ(first.instance->socket_path(), runtime + "/ru.wendro.test.sock");

  const std::string text =
      deep_link::join_handover_text("/home/u", {"/opt/wendro", "wendro://x/a|b", "--flag"});
  auto later = claim_single_instance(options(q), text);
  EXPECT_EQ(later.kind, SingleInstanceClaim::Kind::handed_over);
  EXPECT_EQ(later.instance, nullptr);
  // The message reaches on_message only when the test thread runs the posted task.
  ASSERT_TRUE(q.run_one());
  ASSERT_EQ(received, std::vector<std::string>{text});

  // An argument that held "|" arrives as two.
  const auto split = deep_link::split_handover_text(received[0]);
  EXPECT_EQ(split.cwd, "/home/u");
  EXPECT_EQ(split.args, (std::vector<std::string>{"/opt/wendro", "wendro://x/a", "b", "--flag"}));

  // Ending the instance frees the name: the next start is the instance again.
  first.instance.reset();
  // Resetting the instance removes the socket file, so the next claim binds afresh instead of
  // meeting a stale path.
  EXPECT_FALSE(fs::exists(runtime + "/ru.wendro.test.sock"));
  auto next = claim_single_instance(options(q), "x");
  EXPECT_EQ(next.kind, SingleInstanceClaim::Kind::first);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedInstanceIsReplaced) {
  MainQueue q;
  std::vector<std::string> received;
  // A crashed instance leaves its socket bound with nobody listening, and its lock free.
  const std::string path = runtime + "/ru.wendro.test.sock";
  {
    // Bound but never listening and then closed: the path exists, but a connect to it is refused,
    // as after a crash.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  // Connect fails and the lock is free, so the claim removes the old path, becomes first, and logs
  // the replacement exactly once.
  auto first = claim_single_instance(options(q, &received), "");
  ASSERT_EQ(first.kind, SingleInstanceClaim::Kind::first);
  EXPECT_EQ(q.wait_log("single_instance: replaced a stale socket").size(), 1u);
  EXPECT_EQ(claim_single_instance(options(q), "cwd|exe").kind, SingleInstanceClaim::Kind::handed_over);
  ASSERT_TRUE(q.run_one());
  EXPECT_EQ(received, std::vector<std::string>{"cwd|exe"});
}

TEST_F(SingleInstanceTest, LockHeldButNobodyListeningRunsWithoutHandOver) {
  MainQueue q;
  const std::string lock_path = runtime + "/ru.wendro.test.lock";
  // The lock is held through a separate open file, so the claim sees a running instance. No socket
  // exists to hand over to, so the claim neither becomes first nor hands over.
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  auto claim = claim_single_instance(options(q), "cwd|exe");
  EXPECT_EQ(claim.kind, SingleInstanceClaim::Kind::ordinary);
  EXPECT_EQ(q.wait_log("single_instance: the running instance does not answer").size(), 1u);
  close(lock);
}

// Each damaged message gives one log line, never reaches the program, and the listener goes on.
TEST_F(SingleInstanceTest, DamagedMessagesAreRefusedOrRepairedAndTheListenerGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;      // sent, then the peer closes (unless hold)
    bool hold;              // the peer stays connected and silent
    const char* line;       // the one log line
    const char* delivered;  // what on_message gets, or nullptr
  };
  // The limit is 1 MiB, the 1048576 quoted in the refusal line. limit - 1 bytes plus the NUL makes
  // exactly limit bytes, which is accepted; limit + 10 bytes is refused.
  const std::size_t limit = std::size_t{1} << 20;
  // Worked cases: in the invalid UTF-8 message, 0xff and the 0xc3 cut short by '(' each become
  // U+FFFD (EF BF BD), while '(' survives. Everything after the first NUL is dropped, so 'a|b',
  // NUL, 'c|d' delivers 'a|b'.
  const std::vector<Case> cases = {
      {"over the limit", std::string(limit + 10, 'a'), false,
       "single_instance: refused a hand-over over 1048576 bytes", nullptr},
      {"limit exactly, NUL last", std::string(limit - 1, 'b') + '\0', false, nullptr, "(big)"},
      {"silent peer", "", true, "single_instance: no hand-over within 300 ms, closed", nullptr},
      {"connect and close", "", false, "single_instance: refused a hand-over without its terminating NUL",
       nullptr},
      {"unterminated", "cwd|exe|wendro://x", false,
       "single_instance: refused a hand-over without its terminating NUL", nullptr},
      {"invalid UTF-8", std::string("cwd|\xff\xc3(|ok") + '\0', false,
       "single_instance: invalid UTF-8 in a hand-over, replaced", "cwd|\xef\xbf\xbd\xef\xbf\xbd(|ok"},
      {"bytes after the NUL ignored", std::string("a|b\0c|d", 7), false, nullptr, "a|b"},
  };
  MainQueue q;
  std::vector<std::string> received;
  auto first = claim_single_instance(options(q, &received), "");
  ASSERT_EQ(first.kind, SingleInstanceClaim::Kind::first);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines already logged by earlier cases, so the checks below look for exactly one new line.
    const std::size_t logged = q.wait_log("single_instance: ", 0, 0ms).size();
    received.clear();
    int fd = connect_raw(first.instance->socket_path());
    ASSERT_GE(fd, 0);
    // The loop stops when send fails because the listener closed after refusing. MSG_NOSIGNAL
    // turns that into an error return instead of SIGPIPE ending the test.
    std::thread writer([&] {
      std::size_t sent = 0;
      while (sent < c.bytes.size()) {
        ssize_t n = send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the listener stopped reading: refused
        sent += static_cast<std::size_t>(n);
      }
      // Half-closing the write side gives the listener end of file, which is what marks a message
      // without a NUL as unterminated. A held peer sends nothing and stays open, so only
      // read_timeout ends the listener's wait.
      if (!c.hold) shutdown(fd, SHUT_WR);
    });
    writer.join();
    if (c.line != nullptr) {
      const auto lines = q.wait_log("single_instance: ", logged + 1);
      ASSERT_EQ(lines.size(), logged + 1);
      EXPECT_EQ(lines.back(), c.line);
    }
    if (c.delivered != nullptr) {
      ASSERT_TRUE(q.run_one());
      ASSERT_EQ(received.size(), 1u);
      if (std::string(c.delivered) == "(big)") {
        EXPECT_EQ(received[0], std::string(limit - 1, 'b'));
      } else {
        EXPECT_EQ(received[0], c.delivered);
      }
    } else {
      // A short wait is enough, since a refused message posts nothing at all.
      EXPECT_FALSE(q.run_one(100ms)) << "a refused message must not reach the program";
    }
    close(fd);
    // No second line for the same message, and the next well-formed start still gets through.
    EXPECT_EQ(q.wait_log("single_instance: ", 0, 0ms).size(), logged + (c.line != nullptr ? 1 : 0));
  }
  received.clear();
  // After every damaged case the same listener still accepts a well-formed hand-over from a normal
  // start.
  EXPECT_EQ(claim_single_instance(options(q), "cwd|exe").kind, SingleInstanceClaim::Kind::handed_over);
  ASSERT_TRUE(q.run_one());
  EXPECT_EQ(received, std::vector<std::string>{"cwd|exe"});
}

TEST_F(SingleInstanceTest, EndingWhileAPeerIsSilentDoesNotWaitForItsTimeout) {
  MainQueue q;
  auto o = options(q);
  // If ending the instance waited for this read timeout it would take 30 s. The 5 s bound below
  // shows the silent read is cut short instead.
  o.read_timeout = 30s;
  auto first = claim_single_instance(o, "");
  ASSERT_EQ(first.kind, SingleInstanceClaim::Kind::first);
  int fd = connect_raw(first.instance->socket_path());
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(100ms);  // the listener is reading from the silent peer
  const auto t0 = std::chrono::steady_clock::now();
  first.instance.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  close(fd);
}

// A peer of another user is refused by its credentials. Reaching the private folder as another user
// takes a root test process that keeps its right to pass folder permissions after changing its uid.
TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MainQueue q;
  std::vector<std::string> received;
  auto first = claim_single_instance(options(q, &received), "");
  ASSERT_EQ(first.kind, SingleInstanceClaim::Kind::first);
  const std::string path = first.instance->socket_path();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // KEEPCAPS keeps the permitted set across setresuid. capset then turns back on only the two
    // capabilities that pass folder permission checks, so the child can reach the 0700 folder
    // while its socket credentials carry uid 65534.
    prctl(PR_SET_KEEPCAPS, 1);
    if (setresuid(65534, 65534, 65534) != 0) _exit(2);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // Both capability numbers are below 32, so they fit in the first data word.
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective = data[0].permitted = bits;
    if (syscall(SYS_capset, &header, data) != 0) _exit(3);
    int fd = connect_raw(path);
    if (fd < 0) _exit(4);
    const char msg[] = "cwd|exe|wendro://evil";
    // sizeof msg counts the terminating NUL, so the message is well-formed and can be refused only
    // for the peer's uid.
    send(fd, msg, sizeof msg, MSG_NOSIGNAL);
    close(fd);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Exit codes 2 to 4 mark which setup step failed in the child. Only 0 means the message was
  // actually sent.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(q.wait_log("single_instance: refused a peer of uid "),
            std::vector<std::string>{"single_instance: refused a peer of uid 65534"});
  // The refused peer posts nothing to the main loop.
  EXPECT_FALSE(q.run_one(200ms));
}

TEST_F(SingleInstanceTest, FolderIsTheRuntimeFolderOnlyWhenPrivateElseAPrivateFallback) {
  MainQueue q;
  auto o = options(q);
  const uid_t uid = getuid();
  // The fallback is fallback_parent + '/' + app_id + '-' + uid. For uid 1000 that is root +
  // "/ru.wendro.test-1000".
  const std::string fallback = root + "/ru.wendro.test-" + std::to_string(uid);
  // A private runtime folder is used as it is, with no subfolder.
  EXPECT_EQ(single_instance_folder(o, uid), runtime);

  struct Case {
    const char* name;
    std::string runtime_dir;
  };
  // At 0755 the runtime folder is open to others, so the 'open to others' case must fall back.
  ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
  for (const Case& c : std::vector<Case>{{"unset", ""},
                                         {"relative", "runtime"},
                                         {"open to others", runtime},
                                         {"missing", root + "/nowhere"}}) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so the fallback is created again each time and must come out at
    // mode 0700.
    fs::remove_all(fallback);
    o.runtime_dir = c.runtime_dir;
    EXPECT_EQ(single_instance_folder(o, uid), fallback);
    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    // lstat rather than stat, so a link at the fallback path would be seen as a link, not as its
    // target.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  o.runtime_dir = "";
  // An existing fallback open to others, a link planted in its place, or one of another user: refused.
  fs::remove_all(fallback);
  // An existing fallback is never repaired. A wrong mode, a symlink or another owner each give
  // nullopt.
  ASSERT_EQ(mkdir(fallback.c_str(), 0755), 0);
  EXPECT_EQ(single_instance_folder(o, uid), std::nullopt);
  fs::remove_all(fallback);
  ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0700), 0);
  fs::create_directory_symlink(root + "/elsewhere", fallback);
  EXPECT_EQ(single_instance_folder(o, uid), std::nullopt);
  fs::remove(fallback);
  ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
  // The folder belongs to the test's own uid, so asking for uid + 1 makes it another user's
  // folder.
  EXPECT_EQ(single_instance_folder(o, uid + 1), std::nullopt) << "owned by someone else for uid + 1";

  // Without a usable folder the program runs as an ordinary instance.
  fs::remove_all(fallback);
  // chmod after mkdir, because the umask can clear bits from the mode given to mkdir. The 0777
  // fallback is refused, so the claim has no folder and runs as an ordinary instance.
  ASSERT_EQ(mkdir(fallback.c_str(), 0777), 0);
  ASSERT_EQ(chmod(fallback.c_str(), 0777), 0);
  EXPECT_EQ(claim_single_instance(o, "x").kind, SingleInstanceClaim::Kind::ordinary);
  EXPECT_EQ(q.wait_log("single_instance: no private folder").size(), 1u);
}

}  // namespace
}  // namespace wendro::gtk
