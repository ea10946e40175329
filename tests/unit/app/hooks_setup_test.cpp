// Setup's order and its navigation to the persisted origin, the page-load handler, the webview hooks
// and the desktop identity, against a fake window on a loop of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/setup.h"
#include "config/origins.h"
#include "log/log.h"
#include "platform/core/runtime.h"
#include "platform/core/tray.h"
#include "tests/unit/fakes.h"
#include "webview_hooks/identity.h"
#include "webview_hooks/page_load.h"
#include "webview_hooks/page_scripts.h"
#include "webview_hooks/webview_hooks.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;
// Copies a string_view constant into a std::string so it can be joined with operator+.
std::string s(std::string_view v) {
  return std::string(v);
}

// Records each webview call as one line in the shared Trace, so the tests can compare setup's
// calls and their order exactly. navigate_error and eval_error, when not empty, make those calls
// fail.
class FakeWebview final : public NullWebview {
 public:
  explicit FakeWebview(Trace* trace) : NullWebview("main"), trace_(trace) {}
  std::string uri() const override { return uri_; }
  Result<void> navigate(std::string_view url) override {
    // A failed navigate leaves both uri_ and the trace unchanged, so the trace shows only
    // navigations that took effect.
    if (!navigate_error.empty()) return fail(navigate_error);
    uri_ = url;
    trace_->push_back("navigate " + uri_);
    return {};
  }
  void add_user_script(std::string_view source) override {
    trace_->push_back("user_script " + name_of(source));
  }
  void eval_script(std::string_view source, std::function<void(Result<void>)> done) override {
    trace_->push_back("eval " + name_of(source));
    // The callback runs synchronously, so eval failures are logged before page_load returns.
    if (done) done(eval_error.empty() ? Result<void>{} : fail(eval_error));
  }
  void on_permission_request(port::PermissionHandler handler) override {
    trace_->push_back("permission_handler");
    permission_handler = std::move(handler);
  }
  void initialize_notification_permissions(std::vector<std::string> origins) override {
    std::string line = "notification_grants";
    for (const auto& o : origins) line += " " + o;
    trace_->push_back(line);
  }

  // Matches the source against the embedded asset texts by content, so the trace can name which
  // script was passed.
  static std::string name_of(std::string_view source) {
    if (source == assets::title_bar_script) return "title_bar";
    if (source == assets::mic_hook_script) return "mic_hook";
    return "other";
  }

  port::PermissionHandler permission_handler;
  std::string navigate_error;
  std::string eval_error;

 private:
  // Before any navigate, the view reports the production app URL as its current page.
  std::string uri_ = s(PRODUCTION_APP_URL);
  Trace* trace_;
};

// Owns one FakeWebview labelled "main". fake() gives typed access, so tests can set errors and
// read the stored permission handler.
class FakeWindow final : public NullWindow {
 public:
  explicit FakeWindow(Trace* trace) : NullWindow("main"), webview_(trace) {}
  port::Webview& webview() override { return webview_; }
  FakeWebview& fake() { return webview_; }

 private:
  FakeWebview webview_;
};

// The test thread is the main thread; what is posted runs at pump().
class HooksSetupTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME points into the test folder, so origin.json and the desktop entry are read and
  // written there. The background-task hook counts its starts and notes whether AppState was
  // already managed when it ran.
  void SetUp() override {
    root_ = make_log_folder("hooks_setup_test_");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    loop_.emplace();
    set_background_tasks([this](const AppHandle& app) {
      tasks_started_ += 1;
      tasks_saw_state_ = app.managed_state<AppState>() != nullptr;
    });
  }
  void TearDown() override {
    loop_.reset();
    set_log_hooks({});
    fs::remove_all(root_);
  }
  void pump() { loop_->pump(); }
  // app_ takes ownership. The returned reference is valid only while app_ holds the window;
  // assigning a new AppHandle drops it.
  FakeWindow& add_window() {
    auto window = std::make_unique<FakeWindow>(&trace_);
    FakeWindow& ref = *window;
    app_.adopt_window(std::move(window));
    return ref;
  }
  // This path is the one the origin test expects as origin_file.
  void persist(const std::string& text) {
    fs::create_directories(root_ / "data" / "ru.wendro.desktop");
    std::ofstream(root_ / "data" / "ru.wendro.desktop" / "origin.json") << text;
  }
  // The key watch thread starts once per process and logs when it gets to run; its lines are no part of
  // setup's.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines = log_messages();
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("hook_thread: "); });
    return lines;
  }

  fs::path root_;
  int tasks_started_ = 0;
  bool tasks_saw_state_ = false;
  Trace trace_;
  AppHandle app_ = AppHandle::make_detached();
  std::optional<QueueLoop> loop_;
};

// The exact webview calls setup makes after any navigation: the permission handler, grants for
// three origins, then the two document-start scripts. Tests compare whole vectors, so this order
// is part of what is checked.
const std::vector<std::string> kHookTrace = {
    "permission_handler",
    "notification_grants " + s(PRODUCTION_ORIGIN) + " " + s(BETA_ORIGIN) + " " + s(DEV_ORIGIN),
    "user_script title_bar",
    "user_script mic_hook",
};
// The log lines setup writes, one for each entry of kHookTrace, in the same order.
const std::vector<std::string> kHookLines = {
    "webview2: permission-request handler attached",
    "webview2: initialised 3 origin grant(s) in web context",
    "webview2: document_start script #0 registered",
    "webview2: document_start script #1 registered",
};
// Every expected log below starts with this line.
const std::string kBanner = "--- wendro shell start (v1.0.2 build 1777216892) ---";

// Each case runs setup on a fresh app and data folder. A stored production origin, even with
// trailing slashes, causes no navigation. A beta origin's trailing slash is trimmed before "/app"
// is appended. An origin that is not listed is still followed. An empty or unparseable origin is
// logged and skipped.
TEST_F(HooksSetupTest, NavigationToThePersistedOrigin) {
  const struct {
    std::string file;  // origin.json, or nothing
    std::vector<std::string> navigated;
    std::vector<std::string> lines;  // between the banner and the webview lines
  } cases[] = {
      {"", {}, {}},  // no file: production
      {R"({"active":")" + s(PRODUCTION_ORIGIN) + R"(///"})", {}, {}},
      {R"({"active":")" + s(BETA_ORIGIN) + R"(/"})",
       {"navigate " + s(BETA_ORIGIN) + "/app"},
       {"setup: navigated to persisted origin " + s(BETA_ORIGIN) + "/app"}},
      {R"({"active":"https://unlisted.example"})",  // read as stored, not checked against the list
       {"navigate https://unlisted.example/app"},
       {"setup: navigated to persisted origin https://unlisted.example/app"}},
      {R"({"active":""})", {}, {"setup: bad persisted origin /app: relative URL without a base"}},
      {R"({"active":"https://beta.wendro.test:99999"})",
       {},
       {"setup: bad persisted origin https://beta.wendro.test:99999/app: invalid port number"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(root_ / "data");
    if (!c.file.empty()) persist(c.file);
    // The executable path is placed under root_/bin, and its logs folder is cleared, so each
    // case's lines begin at the banner.
    set_log_hooks({.exe_path = [dir = root_] { return std::optional(dir / "bin" / "wendro"); }});
    fs::remove_all(root_ / "bin" / "logs");
    trace_.clear();
    // A fresh AppHandle is needed because a second setup of the same app fails on its tray icon.
    app_ = AppHandle::make_detached();
    add_window();

    ASSERT_TRUE(setup(app_).ok());
    // The expected trace is any navigation first, then the fixed hook calls.
    std::vector<std::string> want_trace = c.navigated;
    want_trace.insert(want_trace.end(), kHookTrace.begin(), kHookTrace.end());
    EXPECT_EQ(trace_, want_trace);
    std::vector<std::string> want_lines = {kBanner};
    want_lines.insert(want_lines.end(), c.lines.begin(), c.lines.end());
    want_lines.insert(want_lines.end(), kHookLines.begin(), kHookLines.end());
    EXPECT_EQ(log_lines(), want_lines);
  }
}

// The tray at start: the menu for no call marking the persisted origin, the plain tooltip, the picture;
// a second setup of the same application finds the icon taken and fails.
TEST_F(HooksSetupTest, BuildsTheTrayForNoCallOnTheCurrentOrigin) {
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  // The stored beta origin is what puts the filled mark on the Beta row of the menu below.
  persist(R"({"active":")" + s(BETA_ORIGIN) + R"(/"})");
  add_window();
  ASSERT_TRUE(setup(app_).ok());
  auto shown = tray_shown(app_, "main-tray");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->tooltip, "Wendro");
  ASSERT_TRUE(shown->icon);
  EXPECT_EQ(shown->icon->width, 32u);
  EXPECT_EQ(shown->icon->rgba.size(), 32u * 32u * 4u);
  std::vector<std::string> labels;
  for (const auto& row : shown->menu) labels.push_back(row.separator ? "-" : row.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Открыть Wendro", "Открыть логи", "-", "Запускать при старте Windows",
                                      "-", "○  Release", "●  Beta", "-", "Выйти"}));
  // The tray id "main-tray" is already taken by the first setup, so the second one fails.
  auto again = setup(app_);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "tray icon main-tray already exists");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(HooksSetupTest, RegistersTheStateOverTheLoadedOrigin) {
  persist(R"({"active":")" + s(BETA_ORIGIN) + R"(/"})");
  add_window();
  ASSERT_TRUE(setup(app_).ok());
  // The tasks start once, after the state they may ask for is registered.
  EXPECT_EQ(tasks_started_, 1);
  EXPECT_TRUE(tasks_saw_state_);
  auto state = app_.managed_state<AppState>();
  ASSERT_TRUE(state);
  auto origin = state->origin_state->try_lock();
  ASSERT_TRUE(origin);
  // The stored text keeps its trailing slash; only the navigation URL drops it.
  EXPECT_EQ((*origin)->active, s(BETA_ORIGIN) + "/");  // as stored; only the navigation trims
  EXPECT_EQ((*origin)->bootstrap,
            (std::vector<std::string>{s(PRODUCTION_ORIGIN), s(BETA_ORIGIN), s(ALT_ORIGIN)}));
  EXPECT_EQ((*origin)->origin_file, root_ / "data" / "ru.wendro.desktop" / "origin.json");
}

TEST_F(HooksSetupTest, FailuresOfNavigationAreLoggedAndWithoutAWindowBothStepsAreSkipped) {
  persist(R"({"active":")" + s(BETA_ORIGIN) + R"("})");
  // Navigation fails, yet setup still succeeds. The failure is logged right after the banner, and
  // the hook calls go ahead with no navigate line.
  add_window().fake().navigate_error = "the webview is gone";
  ASSERT_TRUE(setup(app_).ok());
  EXPECT_EQ(log_lines()[1], "setup: navigate to " + s(BETA_ORIGIN) + "/app failed: the webview is gone");
  EXPECT_EQ(trace_, kHookTrace);

  // An app with no window: setup succeeds, makes no webview calls, and still registers AppState.
  app_ = AppHandle::make_detached();
  trace_.clear();
  ASSERT_TRUE(setup(app_).ok());
  EXPECT_TRUE(trace_.empty());
  EXPECT_TRUE(app_.managed_state<AppState>());
}

TEST_F(HooksSetupTest, AnOriginFolderThatCannotBeMadeEndsSetup) {
  // A plain file where the data folder belongs makes the origin folder impossible to create. Setup
  // fails before it registers state or touches the webview, so only the banner is logged.
  std::ofstream(root_ / "data") << "a file where the folder should be";
  add_window();
  auto r = setup(app_);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(app_.managed_state<AppState>());
  EXPECT_TRUE(trace_.empty());
  EXPECT_EQ(log_lines(), std::vector<std::string>{kBanner});
}

TEST_F(HooksSetupTest, TheWebviewHookFromAnotherThreadWaitsForTheMainThread) {
  add_window();
  auto window = *app_.get_window("main");
  // The loop runs posted work only inside pump(). The loop below, polling every 5 ms, is what lets
  // the callback run on the main thread and the future finish.
  auto done = std::async(std::launch::async, [&] {
    return with_platform_webview(app_, window, {"a"},
                                 [&](port::Webview& w, const std::vector<std::string>& scripts) {
                                   EXPECT_TRUE(on_main_thread());
                                   trace_.push_back(w.label() + " " + scripts.at(0));
                                 });
  });
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) pump();
  EXPECT_TRUE(done.get().ok());
  EXPECT_EQ(trace_, std::vector<std::string>{"main a"});
}

TEST_F(HooksSetupTest, PageLoadRunsBothScriptsAfterEachFinishedLoad) {
  FakeWebview& view = add_window().fake();
  // A started event does nothing. Each finished event logs its URL and evals both scripts. A
  // failing title-bar eval does not stop the mic-hook eval, and both failures are logged after the
  // second finished line.
  page_load(view, {port::LoadEvent::Kind::started, "https://x/app"});
  EXPECT_TRUE(trace_.empty());
  page_load(view, {port::LoadEvent::Kind::finished, "https://x/app"});
  view.eval_error = "SyntaxError";
  page_load(view, {port::LoadEvent::Kind::finished, "https://x/b"});
  EXPECT_EQ(trace_, (Trace{"eval title_bar", "eval mic_hook", "eval title_bar", "eval mic_hook"}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "page_load: finished url=https://x/app",
                             "page_load: finished url=https://x/b",
                             "page_load: titlebar eval failed: SyntaxError",
                             "page_load: mic-hook eval failed: SyntaxError",
                         }));
}

TEST_F(HooksSetupTest, ThePermissionHandlerInstalledBySetupDecides) {
  FakeWebview& view = add_window().fake();
  ASSERT_TRUE(setup(app_).ok());
  // The handler setup installs is kept by the fake, so the test can call it directly with
  // requests.
  ASSERT_TRUE(view.permission_handler);
  // A user_media request from the dev origin is allowed, while a request of kind other from the
  // same origin is left to the webview.
  EXPECT_EQ(view.permission_handler(
                {port::PermissionRequest::Kind::user_media, true, false, s(DEV_ORIGIN) + "/app"}),
            port::PermissionAnswer::allow);
  EXPECT_EQ(
      view.permission_handler({port::PermissionRequest::Kind::other, false, false, s(DEV_ORIGIN) + "/app"}),
      port::PermissionAnswer::leave);
}

// A port's identity that takes only the program's own id, or refuses every id.
struct FakeIdentity final : port::Identity {
  // When true, every id is refused with a message the log test checks.
  bool refuse = false;
  Result<void> set_application_id(std::string_view id) override {
    if (refuse) return fail("no display yet");
    return id == "ru.wendro.desktop" ? Result<void>{} : fail("wrong id");
  }
};

// The desktop entry is rewritten over a stale one even when the id is refused. With no identity
// hook, and with a file where the data folder belongs, both failures are logged and nothing else
// happens, for six lines in all.
TEST_F(HooksSetupTest, IdentityRegistersTheDesktopEntryAtEveryStart) {
  const fs::path entry = root_ / "data" / "applications" / "ru.wendro.desktop.desktop";
  FakeIdentity identity;
  notification_setup(&identity);
  std::ofstream(entry) << "[Desktop Entry]\nName=Stale\n";
  identity.refuse = true;
  notification_setup(&identity);  // the entry is registered whether or not the id was taken
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, desktop_entry_text(fs::read_symlink("/proc/self/exe")));
  EXPECT_NE(text.find("\nName=Wendro\n"), std::string::npos) << text;
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "notification_setup: process application id set",
                             "notification_setup: application id registered in " + entry.string(),
                             "notification_setup: set application id failed: no display yet",
                             "notification_setup: application id registered in " + entry.string(),
                         }));

  // A folder that cannot be made is logged and nothing else happens.
  fs::remove_all(root_ / "data");
  std::ofstream(root_ / "data") << "not a folder";
  notification_setup(nullptr);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "notification_setup: set application id failed: no platform identity hook");
  EXPECT_TRUE(lines[5].starts_with("notification_setup: desktop entry write failed: cannot create "))
      << lines[5];
}

// Identity here is inode plus modification time. Since writes replace the file through a rename,
// any rewrite yields a new inode, while an untouched file keeps both values.
TEST_F(HooksSetupTest, IdentityRewritesTheEntryOnlyWhenItsContentDiffers) {
  const fs::path entry = root_ / "data" / "applications" / "ru.wendro.desktop.desktop";
  const std::string expected = desktop_entry_text(fs::read_symlink("/proc/self/exe"));
  struct FileId {
    ino_t inode;
    timespec mtime;
  };
  auto id_of = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(entry.c_str(), &st), 0) << entry;
    return FileId{st.st_ino, st.st_mtim};
  };
  auto read = [&] {
    std::ifstream in(entry);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  auto same = [](FileId a, FileId b) {
    return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
  };

  notification_setup(nullptr);  // missing: written
  ASSERT_EQ(read(), expected);
  const FileId first = id_of();
  notification_setup(nullptr);  // unchanged: left as it is (every write goes through a new file and a rename)
  EXPECT_TRUE(same(id_of(), first));

  struct Case {
    const char* what;
    std::string text;
  };
  // The prefix and the superset cases show the comparison covers the whole content, not just a
  // leading match.
  const Case changed[] = {
      {"other content", "[Desktop Entry]\nName=Stale\n"},
      {"a prefix of the entry", expected.substr(0, expected.size() - 1)},
      {"the entry and more", expected + "X-Extra=1\n"},
      {"empty", ""},
  };
  for (const Case& c : changed) {
    SCOPED_TRACE(c.what);
    std::ofstream(entry, std::ios::trunc) << c.text;
    const FileId before = id_of();
    notification_setup(nullptr);
    EXPECT_EQ(read(), expected);
    EXPECT_FALSE(same(id_of(), before));
  }
  const auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "notification_setup: application id registered in " + entry.string());
}

TEST(DesktopEntry, ExecQuotesThePath) {
  EXPECT_EQ(desktop_entry_text("/opt/wendro/wendro"),
            "[Desktop Entry]\nType=Application\nName=Wendro\nExec=\"/opt/wendro/wendro\"\nTerminal=false\n"
            "StartupWMClass=ru.wendro.desktop\n");
  // Inside quotes " ` $ \ take a backslash, which the value's own escaping doubles; % is doubled.
  const std::string text = desktop_entry_text("/a b/\"x`$y\\z%1");
  EXPECT_NE(text.find("Exec=\"/a b/\\\\\"x\\\\`\\\\$y\\\\\\\\z%%1\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace wendro
