/*
 * Checks that set_scheme_default writes a default handler for a URL scheme into a mimeapps.list
 * file under its Default Applications group. It must create a missing file and folder, replace
 * only the old entry for that scheme, and leave every other group and key alone. It also checks
 * that register_scheme_default finds the file through XDG_CONFIG_HOME. Each test works in a fresh
 * temporary folder that SetUp makes and TearDown removes. Files are read back whole so their bytes
 * can be compared.
 */
#include "deep_link/scheme_default.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wendro::deep_link {
namespace {

namespace fs = std::filesystem;

// Reads in binary so the comparisons see line endings exactly as written.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before any
// later read of the same file.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class SchemeDefaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a string literal.
    char tmpl[] = "/tmp/scheme-default-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// The whole line set_scheme_default is expected to write for the arguments used throughout: the
// x-scheme-handler key, then the desktop file with a trailing semicolon.
constexpr const char* kOurs = "x-scheme-handler/wendro=ru.wendro.desktop.desktop;";

TEST_F(SchemeDefaultTest, WritesTheDefaultKeepingTheUsersOtherChoices) {
  // Missing file and folder: both made.
  const fs::path fresh = root / "config" / "mimeapps.list";
  ASSERT_TRUE(set_scheme_default(fresh, "wendro", "ru.wendro.desktop.desktop"));
  EXPECT_EQ(slurp(fresh), std::string("[Default Applications]\n") + kOurs + "\n");

  // The old entry for the scheme sits after another scheme's entry, in a group that follows an
  // unrelated group, so the replacement must find it by key without disturbing its neighbours.
  const fs::path path = root / "mimeapps.list";
  spit(path,
       "[Added Associations]\ntext/plain=gedit.desktop;\n[Default Applications]\n"
       "x-scheme-handler/https=firefox.desktop\nx-scheme-handler/wendro=old.desktop\n");
  ASSERT_TRUE(set_scheme_default(path, "wendro", "ru.wendro.desktop.desktop"));
  const std::string after = slurp(path);
  EXPECT_NE(after.find("text/plain=gedit.desktop;"), std::string::npos) << after;
  EXPECT_NE(after.find("x-scheme-handler/https=firefox.desktop"), std::string::npos) << after;
  EXPECT_EQ(after.find("old.desktop"), std::string::npos) << after;
  EXPECT_NE(after.find(kOurs), std::string::npos) << after;
  // A second start changes nothing.
  ASSERT_TRUE(set_scheme_default(path, "wendro", "ru.wendro.desktop.desktop"));
  // A repeated call must leave the bytes identical: no duplicate line, no reordering, no change to
  // the other groups.
  EXPECT_EQ(slurp(path), after);
}

TEST_F(SchemeDefaultTest, LinkedFileIsWrittenThroughAndUnreadableOneLeftAlone) {
  const fs::path kept = root / "dotfiles" / "mimeapps.list";
  fs::create_directories(kept.parent_path());
  spit(kept, "[Default Applications]\ntext/html=firefox.desktop\n");
  const fs::path link = root / "mimeapps.list";
  // The call goes through the link. The link must still be a link afterwards, and the target gains
  // the entry while keeping its own lines.
  fs::create_symlink(kept, link);
  ASSERT_TRUE(set_scheme_default(link, "wendro", "ru.wendro.desktop.desktop"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(slurp(kept).find(kOurs), std::string::npos) << slurp(kept);
  EXPECT_NE(slurp(kept).find("text/html=firefox.desktop"), std::string::npos);

  // A folder where the file should be cannot be read: an error, and nothing replaced.
  const fs::path odd = root / "odd" / "mimeapps.list";
  fs::create_directories(odd / "inside");
  // A directory at the file's path cannot be read as a file. The call reports failure rather than
  // removing the directory to make room.
  EXPECT_FALSE(set_scheme_default(odd, "wendro", "ru.wendro.desktop.desktop"));
  EXPECT_TRUE(fs::is_directory(odd / "inside"));
}

TEST_F(SchemeDefaultTest, RegisterUsesTheConfigHome) {
  const char* saved = getenv("XDG_CONFIG_HOME");
  // Copied into a string before setenv, because the pointer from getenv may not stay valid once
  // the environment changes.
  const std::string before = saved != nullptr ? saved : "";
  // The config home points at the temporary folder only for this call. The old value, or its
  // absence, is restored before any assertion, so a failing check cannot leak the change into
  // later tests.
  setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
  const auto done = register_scheme_default("wendro", "ru.wendro.desktop.desktop");
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_TRUE(done);
  EXPECT_NE(slurp(root / "cfg" / "mimeapps.list").find(kOurs), std::string::npos);
}

}  // namespace
}  // namespace wendro::deep_link
