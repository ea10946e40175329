/*
 * Unit tests for the active-origin state. They cover parsing and writing the persisted origin
 * record and the bootstrap file, locating the XDG folders, loading with fallbacks, checking
 * candidates in set_active, and the file operations around origin.json. OriginTest gives each test
 * its own folder, points HOME and XDG_DATA_HOME into it and sends the log beside a fake executable
 * there, so log_lines reads back exactly what a call logged. loaded() fails the test on a load
 * error. current_origin is checked alongside loaded state because it answers from the file on
 * disk, not from an OriginState in memory.
 */
#include "origin/origin_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "config/app_config.h"
#include "config/origins.h"
#include "log/log.h"
#include "platform/core/files.h"
#include "platform/plugins/path/paths.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;

// Turns the string_view origin constants into std::string so they can be joined with +.
std::string s(std::string_view v) {
  return std::string(v);
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Returns a fixed marker when the file cannot be opened, so a comparison fails visibly instead of
// matching an empty file.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<unreadable>";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private HOME/XDG folder and log folder per test.
class OriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests apart. Any leftover
    // folder from an earlier run is removed first.
    root_ = fs::temp_directory_path() / ("origin_test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Only exe_path is hooked, so log lines go to a logs folder under root_/bin.
    set_log_hooks({.exe_path = [dir = root_] { return std::optional(dir / "bin" / "wendro"); }});
  }
  void TearDown() override {
    set_log_hooks({});
    fs::remove_all(root_);
  }

  fs::path data_dir() const { return root_ / "data" / "ru.wendro.desktop"; }
  fs::path origin_file() const { return data_dir() / "origin.json"; }

  // Log messages written so far, without their time stamps.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::ifstream in(log_file());
    // Keeps what follows the first "] ", dropping the time stamp.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find("] ") + 2));
    return out;
  }

  OriginState loaded() {
    auto state = load_origin_state();
    EXPECT_TRUE(state.ok()) << state.error();
    return std::move(state).value();
  }

  fs::path root_;
};

// A top-level object must hold exactly one active key with a string value; other keys, even
// repeated ones, and nested active keys are ignored. A one-element array holding a string is also
// accepted. Only space, tab, CR and LF may surround the value. A byte-order mark, trailing text or
// NUL, invalid or overlong UTF-8, encoded or escaped lone surrogates and unterminated input are
// rejected, while an escaped NUL inside the string is kept.
TEST(OriginRecords, PersistedStateReadingRules) {
  struct Case {
    std::string input;
    std::optional<std::string> active;  // nothing: the text is rejected
  };
  const Case cases[] = {
      {R"({"active":"https://a.test"})", "https://a.test"},
      {" \t\r\n{ \"active\" : \"https://a.test\" }\r\n\t ", "https://a.test"},
      {R"({"other":1,"active":"x","more":{"active":5,"k":[1,2]}})", "x"},
      {R"({"active":"x","other":1,"other":2})", "x"},  // only the record's own key must be unique
      {R"({"active":""})", ""},
      {R"({"active":"caf\u00e9 \"q\" \\"})", "caf\xC3\xA9 \"q\" \\"},
      {"{\"active\":\"caf\xC3\xA9\"}", "caf\xC3\xA9"},
      {R"(["https://a.test"])", "https://a.test"},
      {R"({"active":"a","active":"b"})", std::nullopt},
      {R"({"active":"a","x":{},"active":"a"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"Active":"a"})", std::nullopt},
      {R"({"active":5})", std::nullopt},
      {R"({"active":null})", std::nullopt},
      {R"({"active":["a"]})", std::nullopt},
      {R"({"active":{"active":"a"}})", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["a","b"])", std::nullopt},
      {R"([5])", std::nullopt},
      {R"([{"active":"a"}])", std::nullopt},
      {R"("a")", std::nullopt},
      {R"(null)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"({"active":"a"}x)", std::nullopt},
      {R"({"active":"a"}{})", std::nullopt},
      {"{\"active\":\"a\"}\f", std::nullopt},  // form feed is not JSON white space
      {std::string("{\"active\":\"a\"}\0", 15), std::nullopt},
      {std::string("{\"active\":\"a\"}\0 junk", 20), std::nullopt},
      {R"({"active":"a\u0000b"})", std::string("a\0b", 3)},
      {"\xEF\xBB\xBF{\"active\":\"a\"}", std::nullopt},
      {"{\"active\":\"\xFF\"}", std::nullopt},
      {"{\"active\":\"\xC0\xAF\"}", std::nullopt},      // overlong
      {"{\"active\":\"\xED\xA0\x80\"}", std::nullopt},  // encoded surrogate
      {"{\"active\":\"\xE2\x82\"}", std::nullopt},      // truncated sequence
      {R"({"active":"\ud800"})", std::nullopt},         // lone surrogate escape
      {R"({"active":"a)", std::nullopt},
      {R"({"active":"a",})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_persisted_state(c.input);
    if (c.active) {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
      EXPECT_EQ(r->active, *c.active) << c.input;
    } else {
      // gtest evaluates the streamed message only on failure, so r->active is read only when r
      // unexpectedly holds a value.
      EXPECT_FALSE(r.ok()) << c.input << " read as " << r->active;
    }
  }
}

// A bootstrap record is an object whose bootstrap key holds an array of strings, or a one-element
// array wrapping such an array. Extra keys are ignored and an empty list is allowed. A repeated
// key, a non-array value, a non-string entry, a bare string array or an active record is rejected.
TEST(OriginRecords, BootstrapReadingRules) {
  struct Case {
    std::string input;
    std::optional<std::vector<std::string>> list;
  };
  const Case cases[] = {
      {s(BOOTSTRAP_TEXT), std::vector<std::string>(bootstrap_origins.begin(), bootstrap_origins.end())},
      {R"({"bootstrap":["a","b"],"x":true})", std::vector<std::string>{"a", "b"}},
      {R"([["a"]])", std::vector<std::string>{"a"}},
      {R"({"bootstrap":[]})", std::vector<std::string>{}},
      {R"({"bootstrap":"a"})", std::nullopt},
      {R"({"bootstrap":["a",1]})", std::nullopt},
      {R"({"bootstrap":["a"],"bootstrap":["b"]})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"({"active":"a"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_bootstrap_file(c.input);
    if (c.list) {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
      EXPECT_EQ(r->bootstrap, *c.list) << c.input;
    } else {
      EXPECT_FALSE(r.ok()) << c.input;
    }
  }
}

TEST(OriginRecords, WritesCompactJsonThatReadsBack) {
  EXPECT_EQ(serialize_persisted_state({"https://a.test"}), R"({"active":"https://a.test"})");
  const std::string odd = "q\"b\\s/\n\t\x01\x7F\xC3\xA9";
  std::string text = serialize_persisted_state({odd});
  EXPECT_EQ(text, "{\"active\":\"q\\\"b\\\\s/\\n\\t\\u0001\x7F\xC3\xA9\"}");
  auto back = parse_persisted_state(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->active, odd);
}

// origin.json and the webview's data live in the local folder; the page's stores in the roaming one, so no
// store path can name origin.json.
TEST_F(OriginTest, LocalAndRoamingFoldersFollowXdgRulesAndStayApart) {
  ::unsetenv("XDG_CONFIG_HOME");
  // The local folder follows XDG_DATA_HOME only when it is absolute. An empty, relative or unset
  // value falls back to HOME/.local/share.
  EXPECT_EQ(*app_local_data_dir(APP_IDENTIFIER), data_dir());
  EXPECT_EQ(loaded().origin_file, data_dir() / "origin.json");
  for (const char* ignored : {"", "relative/data"}) {
    ::setenv("XDG_DATA_HOME", ignored, 1);
    EXPECT_EQ(*app_local_data_dir(APP_IDENTIFIER), root_ / "home" / ".local/share" / "ru.wendro.desktop") << ignored;
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(*app_local_data_dir(APP_IDENTIFIER), root_ / "home" / ".local/share" / "ru.wendro.desktop");
  EXPECT_EQ(*data_home(), root_ / "home" / ".local/share");
  // The roaming folder follows XDG_CONFIG_HOME by the same rule and falls back to HOME/.config.
  EXPECT_EQ(*app_data_dir(APP_IDENTIFIER), root_ / "home" / ".config" / "ru.wendro.desktop");
  ::setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  EXPECT_EQ(*config_home(), root_ / "cfg");
  EXPECT_EQ(*app_data_dir(APP_IDENTIFIER), root_ / "cfg" / "ru.wendro.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_EQ(*app_data_dir(APP_IDENTIFIER), root_ / "home" / ".config" / "ru.wendro.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*config_home(), root_ / "home" / ".config");
}

// A link (to a good file or to a device), a named pipe, a folder or an oversized file is unreadable like any
// other damage: the start goes on with the first bootstrap entry, at once.
TEST_F(OriginTest, HostileOriginFilesFallBackWithoutHangingOrReadingThemWhole) {
  fs::create_directories(data_dir());
  const std::string beta = "{\"active\":\"" + s(BETA_ORIGIN) + "\"}";
  // Pads the record with trailing spaces, which JSON allows, up to the given total size. A file of
  // exactly ORIGIN_FILE_LIMIT bytes is still read, and one byte more is refused.
  const auto padded = [&](std::size_t size) { return beta + std::string(size - beta.size(), ' '); };
  write_text(root_ / "good.json", beta);
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string active;
  };
  const Case cases[] = {
      {"exactly the bound", [&] { write_text(origin_file(), padded(ORIGIN_FILE_LIMIT)); }, s(BETA_ORIGIN)},
      {"one byte over", [&] { write_text(origin_file(), padded(ORIGIN_FILE_LIMIT + 1)); },
       s(PRODUCTION_ORIGIN)},
      {"sparse 1 GiB",
       [&] {
         write_text(origin_file(), beta);
         // Grows the file to 1 GiB without writing data, so only a size check, not a full read,
         // can refuse it within the time bound.
         fs::resize_file(origin_file(), std::uintmax_t{1} << 30);
       },
       s(PRODUCTION_ORIGIN)},
      {"link to a good file", [&] { fs::create_symlink(root_ / "good.json", origin_file()); },
       s(PRODUCTION_ORIGIN)},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", origin_file()); }, s(PRODUCTION_ORIGIN)},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(origin_file().c_str(), 0600), 0); }, s(PRODUCTION_ORIGIN)},
      {"folder", [&] { fs::create_directory(origin_file()); }, s(PRODUCTION_ORIGIN)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const auto start = std::chrono::steady_clock::now();
    // Every refused case falls back to PRODUCTION_ORIGIN, even the link to a valid record.
    EXPECT_EQ(loaded().active, c.active);
    EXPECT_EQ(current_origin(), c.active);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // fs::remove deletes the link itself, the pipe or the empty folder, which clears the way for
    // the next case.
    fs::remove(origin_file());
  }
  // The link's target was never written, and no case logged anything.
  EXPECT_EQ(read_text(root_ / "good.json"), beta);
  EXPECT_TRUE(log_lines().empty());
}

// A link planted as origin.json is not written through: the switch is answered as a failed write.
TEST_F(OriginTest, SwitchDoesNotWriteThroughAPlantedLink) {
  // Loading creates the data folder, which the link is then planted in.
  OriginState state = loaded();
  write_text(root_ / "elsewhere.json", "keep");
  fs::create_symlink(root_ / "elsewhere.json", origin_file());
  // The value is set in memory before the write is refused, so state.active changes while the link
  // and its target stay as they were.
  auto r = set_active(state, s(BETA_ORIGIN));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("symbolic link"), std::string::npos) << r.error();
  EXPECT_EQ(state.active, BETA_ORIGIN);
  EXPECT_EQ(read_text(root_ / "elsewhere.json"), "keep");
  EXPECT_TRUE(fs::is_symlink(origin_file()));
}

// A write cut short before its rename leaves a temporary file; the next start removes it and keeps the file.
TEST_F(OriginTest, InterruptedWritesAreRemovedAtTheNextStart) {
  OriginState state = loaded();
  ASSERT_TRUE(set_active(state, s(BETA_ORIGIN)).ok());
  // A temporary-prefixed name holding half a record, as a write stopped before its rename would
  // leave. The storage folder checks that other entries are left alone.
  write_text(data_dir() / ".wendro-tmp-4242-1", "{\"active\":\"https://ha");
  fs::create_directories(data_dir() / "storage");
  // Returns the number of files removed, here one, and origin.json keeps the switched value.
  EXPECT_EQ(remove_interrupted_origin_writes(), 1u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data_dir())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"origin.json", "storage"}));
  EXPECT_EQ(current_origin(), BETA_ORIGIN);
}

TEST_F(OriginTest, FirstRunDefaultsToProductionAndWritesNothing) {
  OriginState state = loaded();
  EXPECT_EQ(state.active, PRODUCTION_ORIGIN);
  EXPECT_EQ(state.bootstrap, std::vector<std::string>(bootstrap_origins.begin(), bootstrap_origins.end()));
  EXPECT_EQ(state.origin_file, origin_file());
  EXPECT_TRUE(fs::is_directory(data_dir()));  // made with its missing parents
  // Loading never writes the record, so the default exists only in memory.
  EXPECT_FALSE(fs::exists(origin_file()));
  EXPECT_EQ(current_origin(), PRODUCTION_ORIGIN);
  EXPECT_TRUE(log_lines().empty());
}

// A stored value is taken as is, neither checked against the bootstrap list nor trimmed, and the
// one-element array form counts too. A duplicate key, a non-string, trailing text or a truncated
// file falls back to PRODUCTION_ORIGIN, while a trailing newline is ordinary white space.
TEST_F(OriginTest, LoadTakesTheFileAsStoredOrFallsBack) {
  fs::create_directories(data_dir());
  struct Case {
    std::string file;
    std::string active;
  };
  const Case cases[] = {
      {R"({"active":"https://elsewhere.example"})",
       "https://elsewhere.example"},                               // not checked against the list
      {R"({"active":"https://beta.x///"})", "https://beta.x///"},  // not trimmed
      {"[\"" + s(BETA_ORIGIN) + "\"]", s(BETA_ORIGIN)},
      {R"({"v":1,"active":")" + s(ALT_ORIGIN) + "\"}", s(ALT_ORIGIN)},
      {R"({"active":"a","active":"b"})", s(PRODUCTION_ORIGIN)},
      {R"({"active":5})", s(PRODUCTION_ORIGIN)},
      {"{\"active\":\"" + s(BETA_ORIGIN) + "\"}\n", s(BETA_ORIGIN)},
      {"{\"active\":\"" + s(BETA_ORIGIN) + "\"} x", s(PRODUCTION_ORIGIN)},
      {"{\"active\":\"" + s(BETA_ORIGIN).substr(0, 10), s(PRODUCTION_ORIGIN)},  // a half-written file
  };
  for (const auto& c : cases) {
    write_text(origin_file(), c.file);
    EXPECT_EQ(loaded().active, c.active) << c.file;
    EXPECT_EQ(current_origin(), c.active) << c.file;
    EXPECT_EQ(read_text(origin_file()), c.file);  // never rewritten by loading
  }
}

// A regular file sits where the data folder's parent should be, so load fails and names that path.
// current_origin still answers PRODUCTION_ORIGIN.
TEST_F(OriginTest, UncreatableFolderFailsLoadButNotCurrentOrigin) {
  write_text(root_ / "data", "a file where the folder should be");
  auto state = load_origin_state();
  ASSERT_FALSE(state.ok());
  EXPECT_NE(state.error().find((root_ / "data").string()), std::string::npos) << state.error();
  EXPECT_EQ(current_origin(), PRODUCTION_ORIGIN);
}

// Trailing slashes are stripped first. The candidate must then use https, have a host, and either
// equal a listed origin or be a subdomain of the beta or production host with no user, port, path,
// query or fragment. Hosts are compared as written, so upper case fails. An accepted candidate is
// written compactly and logged once; a rejected one leaves memory and disk unchanged.
TEST_F(OriginTest, SetActiveRules) {
  const std::string prod_host(PRODUCTION_HOST), beta_host(BETA_HOST);
  struct Case {
    std::string candidate;
    std::optional<std::string> error;  // nothing: accepted
    std::string active;                // after the call (accepted) or the log line (rejected; "" for none)
  };
  const std::string not_listed = "origin not in bootstrap list";
  // The log prefix for a candidate that fails the list check; the test appends the candidate with
  // its trailing slashes removed.
  const std::string rejected = "origin: set_active rejected (not in bootstrap) ";
  const Case cases[] = {
      {s(BETA_ORIGIN), std::nullopt, s(BETA_ORIGIN)},
      {s(BETA_ORIGIN) + "/", std::nullopt, s(BETA_ORIGIN)},
      {s(ALT_ORIGIN) + "///", std::nullopt, s(ALT_ORIGIN)},
      {"https://x." + beta_host, std::nullopt, "https://x." + beta_host},
      {"https://a.b." + prod_host + "/", std::nullopt, "https://a.b." + prod_host},
      {"http://" + beta_host, "only https origins are accepted",
       "origin: set_active rejected non-https http://" + beta_host},
      {"wss://" + beta_host + "/", "only https origins are accepted",
       "origin: set_active rejected non-https wss://" + beta_host + "/"},
      {beta_host, "relative URL without a base", ""},
      {"", "relative URL without a base", ""},
      {"https://", "empty host", ""},
      {"https://" +
           [&] {
             std::string up = prod_host;
             for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return up;
           }(),
       not_listed, rejected},
      {"https://X." + beta_host, not_listed, rejected},
      {"https://x." + beta_host + "/path", not_listed, rejected},
      {"https://x." + beta_host + ":8443", not_listed, rejected},
      {s(PRODUCTION_ORIGIN) + ":443", not_listed, rejected},
      {"https://user@x." + beta_host, not_listed, rejected},
      {"https://x." + beta_host + "?q", not_listed, rejected},
      {"https://x." + beta_host + "#f", not_listed, rejected},
      {"https://evil" + prod_host, not_listed, rejected},
      {"https://unrelated.example/x." + prod_host, not_listed, rejected},
      {"https://" + prod_host + ".evil.example", not_listed, rejected},
  };
  for (const auto& c : cases) {
    OriginState state = loaded();
    auto before = log_lines().size();
    auto r = set_active(state, c.candidate);
    auto lines = log_lines();
    // Only lines added by this call are compared, because all iterations share one log file.
    std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.candidate << ": " << r.error();
      EXPECT_EQ(state.active, c.active) << c.candidate;
      EXPECT_EQ(read_text(origin_file()), R"({"active":")" + c.active + "\"}") << c.candidate;
      EXPECT_EQ(added, std::vector<std::string>{"origin: switched active to " + c.active});
    } else {
      ASSERT_FALSE(r.ok()) << c.candidate;
      EXPECT_EQ(r.error(), *c.error) << c.candidate;
      EXPECT_EQ(state.active, PRODUCTION_ORIGIN) << c.candidate;
      EXPECT_FALSE(fs::exists(origin_file())) << c.candidate;
      std::string trimmed = c.candidate;
      while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
      // The expected log is either no line, the not-listed line with the trimmed candidate, or for
      // non-https the full line given in the case, which keeps the candidate's slash.
      auto expected = c.active.empty()       ? std::vector<std::string>{}
                      : c.active == rejected ? std::vector<std::string>{rejected + trimmed}
                                             : std::vector<std::string>{c.active};
      EXPECT_EQ(added, expected) << c.candidate;
    }
    fs::remove(origin_file());
  }
}

// The trailing slash is stripped before storing, so current_origin and a fresh load both see
// BETA_ORIGIN. After the second switch exactly one entry, origin.json, remains in the folder.
TEST_F(OriginTest, AcceptedChangeIsWhatTheNextLoadSees) {
  OriginState state = loaded();
  ASSERT_TRUE(set_active(state, s(BETA_ORIGIN) + "/").ok());
  EXPECT_EQ(current_origin(), BETA_ORIGIN);
  EXPECT_EQ(loaded().active, BETA_ORIGIN);
  ASSERT_TRUE(set_active(state, s(PRODUCTION_ORIGIN)).ok());
  EXPECT_EQ(current_origin(), PRODUCTION_ORIGIN);
  EXPECT_EQ(fs::directory_iterator(data_dir())->path(), origin_file());  // no temporary file left behind
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 1);
}

// A switch whose file cannot be written is answered as the error; memory holds the new origin, the file
// (and so current_origin) the old one.
TEST_F(OriginTest, FailedWriteChangesMemoryOnly) {
  OriginState state = loaded();
  ASSERT_TRUE(set_active(state, s(BETA_ORIGIN)).ok());
  write_text(root_ / "blocker", "a file where the folder should be");
  // Points the record beneath a regular file so the write has to fail.
  state.origin_file = root_ / "blocker" / "origin.json";
  auto r = set_active(state, s(ALT_ORIGIN));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find((root_ / "blocker").string()), std::string::npos) << r.error();
  // The new origin is kept in memory and logged as switched, even though the file, and therefore
  // current_origin, still holds BETA_ORIGIN.
  EXPECT_EQ(state.active, ALT_ORIGIN);
  EXPECT_EQ(current_origin(), BETA_ORIGIN);
  EXPECT_EQ(log_lines().back(), "origin: switched active to " + s(ALT_ORIGIN));
}

// A writer thread alternately replaces a 1 MiB record with another of equal size, 40 times in all,
// while the main thread reads it back with a 2 MiB limit. Every read must return one whole
// version.
TEST_F(OriginTest, ReadersNeverSeeAHalfWrittenFile) {
  fs::create_directories(data_dir());
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  ASSERT_TRUE(replace_file(origin_file(), a).ok());
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(replace_file(origin_file(), i % 2 ? a : b).ok());
    done = true;
  });
  int torn = 0;
  while (!done) {
    auto text = read_file_beneath(data_dir(), "origin.json", 2 << 20);
    // Any failed or empty read, or text equal to neither version, counts as torn.
    if (!text || !*text || (**text != a && **text != b)) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace wendro
