// The core plugins: path rules and base folders, the resource table, and the plugins' commands through
// the bridge's call type.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/path_ops.h"
#include "platform/resources.h"

namespace wendro {
namespace {

// Each row gives a raw path and what normalize, dirname, basename and extname must return for it.
// is_absolute is checked against a leading slash instead of a column. The rows cover empty input
// (normalizes to "."), repeated and trailing slashes, and ".." that cannot climb above the root
// ("/../x" gives "/x"). They also cover dotfiles, where a leading dot starts no extension
// (".profile" has none, ".x.y" gives ".y").
TEST(PathRules, TakesPathTextsApart) {
  struct Case {
    std::string path, normalized, dir, base, ext;
  };
  const Case cases[] = {
      {"", ".", ".", "", ""},
      {"/", "/", "/", "", ""},
      {"//", "/", "/", "", ""},
      {"a", "a", ".", "a", ""},
      {"a/", "a/", ".", "a", ""},
      {"/a/b/", "/a/b/", "/a", "b", ""},
      {"/a/./b/../c", "/a/c", "/a/./b/..", "c", ""},
      {"a/../..", "..", "a/..", "..", ""},
      {"../a/./b", "../a/b", "../a/.", "b", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"a//b///c/", "a/b/c/", "a//b", "c", ""},
      {"/x/b.tar.gz", "/x/b.tar.gz", "/x", "b.tar.gz", ".gz"},
      {"b.", "b.", ".", "b.", "."},
      {"/home/.profile", "/home/.profile", "/home", ".profile", ""},
      {"a/.x.y", "a/.x.y", "a", ".x.y", ".y"},
      {"...", "...", ".", "...", "."},
      {"a.b/", "a.b/", ".", "a.b", ".b"},
  };
  for (const auto& c : cases) {
    // Tags each failure with the row's path, since every row fails on the same source line.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::normalize(c.path), c.normalized);
    EXPECT_EQ(paths::dirname(c.path), c.dir);
    EXPECT_EQ(paths::basename(c.path), c.base);
    EXPECT_EQ(paths::extname(c.path), c.ext);
    EXPECT_EQ(paths::is_absolute(c.path), !c.path.empty() && c.path[0] == '/');
  }
  // Suffix stripping: "b.txt" minus ".txt" is "b", but a name equal to the suffix is kept whole.
  // The trailing slash goes before the suffix is matched, so "b.txt/" minus "txt" leaves "b.".
  EXPECT_EQ(paths::basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(paths::basename(".txt", ".txt"), ".txt");  // never down to nothing
  EXPECT_EQ(paths::basename("a/b.txt/", "txt"), "b.");
}

TEST(PathRules, JoinsAndResolves) {
  using V = std::vector<std::string>;
  // The parts are joined and then normalized, so "a", "", "/b/", "../c" come out as "a/c". No
  // parts, or only empty ones, give ".".
  EXPECT_EQ(paths::join(V{"a", "", "/b/", "../c"}), "a/c");
  EXPECT_EQ(paths::join(V{"/", "x"}), "/x");
  EXPECT_EQ(paths::join(V{}), ".");
  EXPECT_EQ(paths::join(V{"", ""}), ".");
  EXPECT_EQ(paths::join(V{"a", ".."}), ".");
  // The last absolute part starts over; a relative result is put under the working folder.
  EXPECT_EQ(paths::resolve(V{"/x", "a", "/b", "c/"}, "/cwd"), "/b/c");
  // Climbing stops at the root: "/cwd/d/a" followed by three ".." steps ends at "/".
  EXPECT_EQ(paths::resolve(V{"a", "../../.."}, "/cwd/d"), "/");
  // With no parts the working folder itself comes back, without its trailing slash.
  EXPECT_EQ(paths::resolve(V{}, "/cwd/"), "/cwd");
  EXPECT_EQ(paths::resolve(V{"", "x"}, "/cwd"), "/cwd/x");
}

paths::PathEnvironment environment(std::map<std::string, std::string> vars, std::string user_dirs = "") {
  paths::PathEnvironment e;
  e.env = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  e.home = "/home/u";
  e.identifier = "ru.wendro.desktop";
  e.executable_dir = "/opt/wendro";
  e.user_dirs = std::move(user_dirs);
  return e;
}

TEST(PathRules, BaseFoldersFollowTheXdgRules) {
  // A data folder with a trailing slash, a relative config folder (number 3 falls back to
  // /home/u/.config), and an empty cache variable (number 2 falls back to /home/u/.cache). The
  // user-dirs text has a comment line, a $HOME value, an absolute value, a relative value and a
  // repeated key.
  const auto e = environment({{"XDG_DATA_HOME", "/data/"},
                              {"XDG_CONFIG_HOME", "relative/ignored"},
                              {"XDG_CACHE_HOME", ""},
                              {"XDG_RUNTIME_DIR", "/run/user/1"}},
                             "# comment\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                             "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                             "XDG_VIDEOS_DIR=\"relative\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  // Entries that carry the identifier append it to a base folder, e.g. 14 is "/data" plus
  // "ru.wendro.desktop".
  const std::map<std::uint64_t, std::string> expected = {
      {1, "/srv/music"},
      {2, "/home/u/.cache"},
      {3, "/home/u/.config"},
      {4, "/data"},
      {5, "/data"},
      {6, "/home/u/Papers"},  // the last assignment wins
      {11, "/opt/wendro"},
      {12, "/tmp"},
      {13, "/home/u/.config/ru.wendro.desktop"},
      {14, "/data/ru.wendro.desktop"},
      {15, "/data/ru.wendro.desktop"},
      {16, "/home/u/.cache/ru.wendro.desktop"},
      {17, "/opt/wendro/logs"},
      {18, "/home/u/Desktop"},
      {19, "/home/u/.local/bin"},
      {20, "/data/fonts"},
      {21, "/home/u"},
      {22, "/run/user/1"},
  };
  for (const auto& [number, folder] : expected) {
    SCOPED_TRACE(number);
    auto got = paths::base_directory(number, e);
    // ASSERT stops this iteration on an error, so *got is never read from a failed result.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, folder);
  }
  // Not set in user-dirs.dirs, set in a form the file does not allow, or out of the numbering.
  for (std::uint64_t number : {7u, 8u, 9u, 10u, 23u, 0u, 24u}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(paths::base_directory(number, e).ok());
  }
  // The error for number 10 names the variable the user would have to set.
  EXPECT_EQ(paths::base_directory(10, e).error(),
            "no videos folder is set for this user (XDG_VIDEOS_DIR in user-dirs.dirs)");
  EXPECT_EQ(paths::base_directory(24, e).error(), "unknown base directory 24");
  // Without environment variables number 22, which otherwise comes from XDG_RUNTIME_DIR, has no
  // value.
  EXPECT_FALSE(paths::base_directory(22, environment({})).ok());

  // The relative path is normalized under folder 14: "stores/../a.json" becomes "a.json".
  EXPECT_EQ(*paths::resolve_directory(14, std::string("stores/../a.json"), e),
            "/data/ru.wendro.desktop/a.json");
  // An absolute path stays under the base folder: it is joined, not resolved.
  EXPECT_EQ(*paths::resolve_directory(14, std::string("/etc/passwd"), e),
            "/data/ru.wendro.desktop/etc/passwd");
  // With no path, the base folder itself is the answer.
  EXPECT_EQ(*paths::resolve_directory(21, std::nullopt, e), "/home/u");
}

TEST(Resources, IdsCloseOnceAndTypedLookup) {
  // Counts close() calls through a pointer to the test's own int, so the test can see that closing
  // runs exactly once. Other is a second Resource type for the typed lookup.
  struct Counted : Resource {
    int* closed;
    explicit Counted(int* c) : closed(c) {}
    void close() override { ++*closed; }
  };
  struct Other : Resource {};
  ResourceTable table;
  int closed = 0;
  const auto a = table.add(std::make_shared<Counted>(&closed));
  const auto b = table.add(std::make_shared<Other>());
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(table.get<Counted>(a), nullptr);
  // A typed get answers null when the id holds a resource of another type, even though the id is
  // valid.
  EXPECT_EQ(table.get<Counted>(b), nullptr);  // another type
  ASSERT_TRUE(table.close(a).ok());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(table.find(a), nullptr);
  // A second close of the same id fails with this message and does not call close() again.
  EXPECT_EQ(table.close(a).error(), "resource id " + std::to_string(a) + " is invalid");
  EXPECT_EQ(closed, 1);
  EXPECT_GT(table.add(std::make_shared<Other>()), b);  // a closed id is not given again
}

}  // namespace
}  // namespace wendro
