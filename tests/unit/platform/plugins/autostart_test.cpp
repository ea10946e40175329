// The autostart entry: its text, and enable / disable / is_enabled on a real folder, including the
// session's own ways of switching an entry off.
#include "platform/plugins/autostart/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace wendro::autostart {
namespace {

namespace fs = std::filesystem;

TEST(AutostartEntry, QuotesExecArguments) {
  struct Case {
    const char* arg;
    const char* exec;
  };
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
  EXPECT_EQ(exec_argument("/opt/wendro/wendro", true), "\"/opt/wendro/wendro\"");
}

TEST(AutostartEntry, StartsTheProgramWithItsLauncherArguments) {
  EXPECT_EQ(entry_text("Wendro", "/opt/my apps/wendro", {}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Wendro\n"
            "Exec=\"/opt/my apps/wendro\"\n"
            "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_NE(entry_text("Wendro", "/w", {"--minimized", "a b"}).find("Exec=\"/w\" --minimized \"a b\"\n"),
            std::string::npos);
}

class AutostartFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("autostart_test_" + std::to_string(::getpid()));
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
  EXPECT_EQ(*path, root_ / "home/.config/autostart/Wendro.desktop");
}

TEST_F(AutostartFolder, EnableDisableAndTheSessionsOwnSwitch) {
  const fs::path entry = root_ / "cfg/autostart/Wendro.desktop";
  EXPECT_EQ(is_enabled(entry).value(), false);
  ASSERT_TRUE(enable(entry, "Wendro", "/opt/wendro/wendro", {}));
  EXPECT_EQ(is_enabled(entry).value(), true);
  ASSERT_TRUE(enable(entry, "Wendro", "/opt/wendro/wendro", {}));  // again: the same entry
  EXPECT_EQ(is_enabled(entry).value(), true);
  ASSERT_TRUE(disable(entry));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(is_enabled(entry).value(), false);
  EXPECT_TRUE(disable(entry));  // nothing to remove is no error

  struct Case {
    const char* text;
    bool enabled;
  };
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
    EXPECT_EQ(is_enabled(entry).value(), c.enabled);
  }
  // The user's switch is undone by enabling again.
  ASSERT_TRUE(enable(entry, "Wendro", "/opt/wendro/wendro", {}));
  EXPECT_EQ(is_enabled(entry).value(), true);

  // A folder where the file should be is an error, not "disabled".
  const fs::path blocked = root_ / "blocked.desktop";
  fs::create_directories(blocked / "x");
  EXPECT_FALSE(is_enabled(blocked));
  EXPECT_FALSE(disable(blocked));
}

}  // namespace
}  // namespace wendro::autostart
