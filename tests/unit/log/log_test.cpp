/*
 * Unit tests for the shell log. Each start writes one file named after the clock reading at that
 * start, every line is prefixed with the second it was written, control characters are escaped so
 * a message stays on its line, and older logs are pruned at start. LogTest points the
 * executable-path, clock and temporary-folder hooks into a private mkdtemp folder and connects the
 * platform log to the same writer. TearDown clears the sink and hooks so nothing leaks into the
 * next test. The retention test treats setting the hooks again as a fresh start.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/runtime.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "wendro-log-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "bin");
    use_exe(root_ / "bin" / "wendro");
    // Routes platform_log into this log, which RuntimeFailuresGoToTheLog and the unwritable-folder
    // test rely on.
    connect_platform_log();
  }
  void TearDown() override {
    set_log_sink(nullptr);
    set_log_hooks({});
    fs::remove_all(root_);
  }

  // Reinstalls all three hooks. The clock hook reads now_ on every call, so tests can move time
  // between writes, and exe may be empty to exercise the fallback folder.
  void use_exe(std::optional<fs::path> exe) {
    set_log_hooks({.exe_path = [exe] { return exe; },
                   .now = [this] { return system_clock::time_point(std::chrono::seconds(now_.load())); },
                   .temp_dir = [this] { return root_ / "tmp"; }});
  }
  fs::path logs() const { return root_ / "bin" / "logs"; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(logs())) out.insert(e.path().filename().string());
    return out;
  }

  fs::path root_;
  // Holds whole seconds since the epoch. It is atomic because the concurrency test's clock hook
  // increments it from many threads.
  std::atomic<std::int64_t> now_{1700000000};
};

// Each line carries the clock reading of its own write: 1700000000 for the first line and
// 1700000042 for the next two, one of which is empty.
TEST_F(LogTest, OneFilePerStartWithTimestampedLines) {
  write_log("setup: first");
  now_ = 1700000042;  // the name stays the one fixed at initialisation
  write_log("");
  write_log("tray: \"quoted\" and C:\\path");  // quotes and backslashes are not control characters
  EXPECT_EQ(log_file(), logs() / "shell-1700000000.log");
  EXPECT_EQ(names(), std::set<std::string>{"shell-1700000000.log"});
  EXPECT_EQ(read(log_file()),
            "[1700000000] setup: first\n[1700000042] \n[1700000042] tray: \"quoted\" and C:\\path\n");
}

// A page's text (a title, a URL, a channel name) must not be able to start a line of its own.
TEST_F(LogTest, ControlCharactersOfAMessageStayOnItsLine) {
  write_log("page: title\n[00:00:00] forged");
  write_log(std::string("cr\rtab\tnul") + '\0' + "esc\x1b del\x7f c1\xc2\x85 caf\xc3\xa9");
  const std::string text = read(log_file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text,
            "[1700000000] page: title\\n[00:00:00] forged\n"
            "[1700000000] cr\\rtab\\tnul\\0esc\\u{1b} del\\u{7f} c1\\u{85} caf\xc3\xa9\n");
}

// A negative clock is clamped to zero for both the file name and the line prefix. unix_seconds
// drops the fraction, so 999 ms gives 0 and 1999 ms gives 1, while -1 ms and -1500 ms give 0
// rather than -1 or -2.
TEST_F(LogTest, ClockBefore1970CountsAsZero) {
  now_ = -86400;
  write_log("early");
  EXPECT_EQ(log_file(), logs() / "shell-0.log");
  EXPECT_EQ(read(log_file()), "[0] early\n");

  using std::chrono::milliseconds;
  const std::pair<milliseconds, std::int64_t> cases[] = {
      {milliseconds(-1500), 0}, {milliseconds(-1), 0}, {milliseconds(999), 0}, {milliseconds(1999), 1}};
  for (auto [since_epoch, want] : cases)
    EXPECT_EQ(unix_seconds(system_clock::time_point(since_epoch)), want) << since_epoch.count();
}

// The folder is logs beside the executable. Without an executable path, or when that path has no
// parent, it becomes a fixed subfolder of the temp_dir hook's folder.
TEST_F(LogTest, FolderIsBesideTheExecutableOrInTheTemporaryFolder) {
  EXPECT_EQ(logs_dir(), root_ / "bin" / "logs");
  EXPECT_FALSE(fs::exists(logs()));  // logs_dir does not create it
  use_exe(std::nullopt);
  EXPECT_EQ(logs_dir(), root_ / "tmp" / "wendro-logs");
  use_exe(fs::path("wendro"));  // no parent folder
  EXPECT_EQ(logs_dir(), root_ / "tmp" / "wendro-logs");
}

// With 9, 10 and 12 old logs, the 9 with the newest modification times survive beside the new
// file, so 0, 1 and 3 files are removed. Seeding with count keeps each shuffle repeatable.
TEST_F(LogTest, StartKeepsAtMostNineOlderLogs) {
  // Names in shuffled order of age, so neither name nor creation order gives the answer.
  for (int count : {9, 10, 12}) {
    SCOPED_TRACE(count);
    fs::remove_all(logs());
    fs::create_directories(logs());
    std::vector<int> ages(count);
    for (int i = 0; i < count; ++i) ages[i] = i;
    std::shuffle(ages.begin(), ages.end(), std::mt19937(count));
    std::set<std::string> newest;
    auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < count; ++i) {
      auto name = "shell-" + std::to_string(1600000000 + i) + ".log";
      std::ofstream(logs() / name) << "old\n";
      fs::last_write_time(logs() / name, base - std::chrono::hours(ages[i]));
      if (ages[i] < 9) newest.insert(name);
    }
    // Other names, all older than every log, are never touched.
    const std::vector<std::string> others = {"shell-1.txt",     "Shell-1.log",  "shell.log",     "shellx.log",
                                             "shell-1.log.bak", "xshell-1.log", "shell-\xff.log"};
    // Each of these names differs from the shell-<digits>.log form by case, prefix, suffix,
    // separator or a non-digit middle.
    for (auto& name : others) {
      std::ofstream(logs() / name) << "other\n";
      fs::last_write_time(logs() / name, base - std::chrono::hours(1000));
    }
    use_exe(root_ / "bin" / "wendro");  // a new start
    // Gives each round's new file a clock value different from every planted name.
    now_ = 1700000000 + count;
    write_log("started");
    auto want = newest;
    want.insert(others.begin(), others.end());
    want.insert(log_file().filename().string());
    EXPECT_EQ(names(), want);
  }
}

// Lines are written by path rather than through a handle kept open. A removed file is created
// again, and a file renamed into place receives the next line after its own content.
TEST_F(LogTest, AFileRemovedOrReplacedWhileRunningGetsTheNextLines) {
  write_log("first");
  const fs::path file = log_file();
  fs::remove(file);
  write_log("after removal");
  EXPECT_EQ(read(file), "[1700000000] after removal\n");
  std::ofstream(root_ / "other") << "replacement\n";
  fs::rename(root_ / "other", file);
  write_log("after replacement");
  EXPECT_EQ(read(file), "replacement\n[1700000000] after replacement\n");
}

TEST_F(LogTest, UnwritableFolderLosesLinesSilently) {
  // Running as root ignores permissions, so the executable sits under a regular file instead.
  std::ofstream(root_ / "afile") << "x";
  // The logs folder would sit beneath a regular file, so it can never be created.
  use_exe(root_ / "afile" / "wendro");
  write_log("lost");
  platform_log("task: lost too");
  EXPECT_EQ(logs_dir(), root_ / "afile" / "logs");
  // No fallback is tried: nothing appears in the temporary folder, and the regular file keeps its
  // single byte.
  EXPECT_FALSE(fs::exists(root_ / "tmp"));
  EXPECT_EQ(read(root_ / "afile"), "x");
}

TEST_F(LogTest, ConcurrentWritersNeverSplitALineAndShareOneFile) {
  // The clock moves on every reading, so a second initialisation would show as a second file.
  set_log_hooks(
      {.exe_path = [this] { return std::optional(root_ / "bin" / "wendro"); },
       .now = [this] { return system_clock::time_point(std::chrono::seconds(now_.fetch_add(1))); }});
  // 3200 lines of over 300 bytes each, so any write not done as one unit would show up as a broken
  // or interleaved line.
  constexpr int kThreads = 8, kLines = 400;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        write_log("t" + std::to_string(t) + " " + std::to_string(i) + " " + payload);
    });
  for (auto& th : threads) th.join();

  // Every clock reading differs, so a single file proves that initialisation ran only once.
  ASSERT_EQ(names().size(), 1u);
  std::istringstream in(read(log_file()));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    auto close = line.find("] t");
    ASSERT_TRUE(line.starts_with("[17") && close != std::string::npos) << line;
    ASSERT_TRUE(line.ends_with(" " + payload)) << line;
    // Extracts the text between "] " and the space before the payload, such as t3 17, so each
    // thread-and-index pair can be counted once.
    seen.insert(line.substr(close + 2, line.size() - close - 2 - payload.size() - 1));
  }
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

// A platform_log line lands in the same file with the same time-stamp prefix.
TEST_F(LogTest, RuntimeFailuresGoToTheLog) {
  platform_log("task: uncaught exception: boom");
  EXPECT_EQ(read(log_file()), "[1700000000] task: uncaught exception: boom\n");
}

TEST(QuotedForm, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"F8", R"("F8")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string_view("\t\r\n\0x", 5), R"("\t\r\n\0x")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"\xc2\x85 \xc2\xa0", "\"\\u{85} \xc2\xa0\""},  // C1 NEL escaped, NBSP kept
      {"Голосовой канал", "\"Голосовой канал\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_form(c.in), c.out) << c.in;
  EXPECT_EQ(optional_quoted_form(std::nullopt), "None");
  EXPECT_EQ(optional_quoted_form(std::string("x\"")), R"(Some("x\""))");
}

}  // namespace
}  // namespace wendro
