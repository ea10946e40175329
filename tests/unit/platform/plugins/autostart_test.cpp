// The autostart entry: its text, enable / disable / is_enabled through the port on a real folder
// (including the session's own ways of switching an entry off), and the crossing to the port.
#include "platform/plugins/autostart/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/runtime.h"
#include "platform/linux/xdg_autostart.h"
#include "tests/unit/fakes.h"

namespace wendro::autostart {
namespace {

using wendro::AutostartPort;
using wendro::MemoryAutostart;
using wendro::NullPort;
using wendro::QueueLoop;
using wendro::ThreadLoop;

namespace fs = std::filesystem;

TEST(AutostartEntry, QuotesExecArguments) {
  struct Case {
    const char* arg;
    const char* exec;
  };
  // The expected strings are C++ literals of the Exec text as written to the file, where quoting
  // escapes each backslash once more.
  const Case cases[] = {
      {"--hidden", "--hidden"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"100%", "100%%"},
      {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},  // \" inside quotes, each backslash doubled for the file
      {"$HOME", "\"\\\\$HOME\""},
      {"a\\b", "\"a\\\\\\\\b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(exec_argument(c.arg), c.exec);
  }
  // The second argument forces quotes even for an argument that needs none.
  EXPECT_EQ(exec_argument("/opt/wendro/wendro", true), "\"/opt/wendro/wendro\"");
}

TEST(AutostartEntry, StartsTheProgramWithItsLauncherArguments) {
  // A program path with a space is quoted, and with no launcher arguments Exec is that path alone.
  EXPECT_EQ(entry_text("Wendro", "/opt/my apps/wendro", {}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Wendro\n"
            "Exec=\"/opt/my apps/wendro\"\n"
            "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Launcher arguments follow the path, each quoted only when it needs to be.
  EXPECT_NE(entry_text("Wendro", "/w", {"--minimized", "a b"}).find("Exec=\"/w\" --minimized \"a b\"\n"),
            std::string::npos);
}

// Each test gets a folder under the temp directory named with the pid, with HOME pointing at its
// home subfolder; HOME and XDG_CONFIG_HOME are saved first and restored, or unset, afterwards.
class AutostartFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("autostart_test_" + std::to_string(::getpid()));
    // Clears whatever an earlier run with the same pid left behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    saved_home_ = getenv_or("HOME");
    saved_config_ = getenv_or("XDG_CONFIG_HOME");
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", saved_home_);
    restore("XDG_CONFIG_HOME", saved_config_);
    fs::remove_all(root_);
  }
  // Keeps an unset variable apart from an empty one, so restore can unset it again.
  static std::optional<std::string> getenv_or(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v)
      setenv(name, v->c_str(), 1);
    else
      unsetenv(name);
  }
  fs::path root_;
  std::optional<std::string> saved_home_, saved_config_;
};

TEST_F(AutostartFolder, EntryFollowsTheConfigHome) {
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  auto path = entry_path("Wendro");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, root_ / "cfg/autostart/Wendro.desktop");
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  path = entry_path("Wendro");
  ASSERT_TRUE(path) << path.error();
  // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
  EXPECT_EQ(*path, root_ / "home/.config/autostart/Wendro.desktop");
}

TEST_F(AutostartFolder, EnableDisableAndTheSessionsOwnSwitch) {
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  QueueLoop loop;
  auto service = gtk::make_xdg_autostart();
  AutostartPort port(*service);
  // The handle reaches the autostart service only through the port.
  const AppHandle app = AppHandle::make_detached(nullptr, &port);
  const fs::path entry = root_ / "cfg/autostart/Wendro.desktop";

  EXPECT_EQ(is_enabled(app, "Wendro").value(), false);
  ASSERT_TRUE(enable(app, "Wendro", {"--minimized"}));
  EXPECT_EQ(is_enabled(app, "Wendro").value(), true);
  std::ifstream written(entry);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, entry_text("Wendro", service->program_file(), {"--minimized"}));
  // The entry is written with mode 0644: owner read and write, everyone else read.
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Enabling again rewrites the same file, now without launcher arguments.
  ASSERT_TRUE(enable(app, "Wendro", {}));  // again: the same entry
  EXPECT_EQ(is_enabled(app, "Wendro").value(), true);
  ASSERT_TRUE(disable(app, "Wendro"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(is_enabled(app, "Wendro").value(), false);
  EXPECT_TRUE(disable(app, "Wendro"));  // nothing to remove is no error

  struct Case {
    const char* text;
    bool enabled;
  };
  // Hidden=true or a false autostart-enabled key switch the entry off, and spaces around = still
  // count; keys in another group or in comment lines do not.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=w\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=w\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=w\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=w\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=w\n[Desktop Action x]\nHidden=true\n", true},  // another group
      {"[Desktop Entry]\n# Hidden=true\nExec=w\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(entry) << c.text;
    EXPECT_EQ(is_enabled(app, "Wendro").value(), c.enabled);
  }
  // The user's switch is undone by enabling again.
  ASSERT_TRUE(enable(app, "Wendro", {}));
  EXPECT_EQ(is_enabled(app, "Wendro").value(), true);

  // A folder where the file should be is an error, not "disabled".
  fs::create_directories(root_ / "cfg/autostart/blocked.desktop/x");
  // A read that fails comes back as a failed result, not as false.
  EXPECT_FALSE(is_enabled(app, "blocked"));
  EXPECT_FALSE(disable(app, "blocked"));

  // A link in the entry's place: writing refuses it, removing takes the link and leaves its target.
  const fs::path target = root_ / "elsewhere.txt";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, root_ / "cfg/autostart/linked.desktop");
  // Enabling refuses to write through a symlink.
  EXPECT_FALSE(enable(app, "linked", {}));
  // disable removes the link itself, and its target keeps existing.
  ASSERT_TRUE(disable(app, "linked"));
  EXPECT_FALSE(fs::is_symlink(root_ / "cfg/autostart/linked.desktop"));
  EXPECT_TRUE(fs::exists(target));
}

// Sets XDG_CONFIG_HOME before each test and keeps the entry path the service is keyed by.
class AutostartService : public AutostartFolder {
 protected:
  void SetUp() override {
    AutostartFolder::SetUp();
    setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
    entry_ = (root_ / "cfg/autostart/Wendro.desktop").string();
  }
  std::string entry_;
};

TEST_F(AutostartService, WithoutTheServiceEveryCallSaysSo) {
  QueueLoop loop;
  NullPort bare;
  // With no port at all and with a port that offers no autostart service, each call fails with
  // kNotAvailable.
  for (const AppHandle& app : {AppHandle::make_detached(), AppHandle::make_detached(nullptr, &bare)}) {
    const auto on = is_enabled(app, "Wendro");
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error(), kNotAvailable);
    const auto enabled = enable(app, "Wendro", {});
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error(), kNotAvailable);
    const auto disabled = disable(app, "Wendro");
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error(), kNotAvailable);
  }
}

TEST_F(AutostartService, AnUnknownProgramWritesNothing) {
  QueueLoop loop;
  MemoryAutostart service;
  // An empty program path makes enable fail before anything is written.
  service.program = "";
  AutostartPort port(service);
  const auto done = enable(AppHandle::make_detached(nullptr, &port), "Wendro", {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "cannot tell the program's own file");
  EXPECT_TRUE(service.entries.empty());
}

TEST_F(AutostartService, AWorkerReachesThePortOnTheMainThread) {
  MemoryAutostart service;
  AutostartPort port(service);
  const AppHandle app = AppHandle::make_detached(nullptr, &port);
  {
    // Scoped so the main loop is gone before the last check.
    ThreadLoop loop;
    ASSERT_TRUE(enable(app, "Wendro", {"--minimized"}));
    EXPECT_EQ(is_enabled(app, "Wendro").value(), true);
    EXPECT_EQ(service.entries.at(entry_), entry_text("Wendro", "/opt/wendro/wendro", {"--minimized"}));
    ASSERT_TRUE(disable(app, "Wendro"));
    EXPECT_EQ(is_enabled(app, "Wendro").value(), false);
    // Four port calls (enable, is_enabled, disable, is_enabled), each recorded on the loop's
    // thread.
    ASSERT_EQ(service.threads.size(), 4u);
    for (const auto& id : service.threads) EXPECT_EQ(id, loop.id());
  }
  // No main loop: an error, not a crash, and the port is not touched.
  const auto on = is_enabled(app, "Wendro");
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), kNoMainLoop);
  EXPECT_EQ(service.threads.size(), 4u);
}

}  // namespace
}  // namespace wendro::autostart
