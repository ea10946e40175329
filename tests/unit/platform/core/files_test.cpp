// Files beneath the program's own folders: links below the folder are never followed, only regular files
// are read and only up to a bound, and interrupted writes leave nothing that outlives the next start.
#include "platform/core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace wendro {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "wendro-files-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(folder() / "sub");
    fs::create_directories(root_ / "outside");
    write(root_ / "outside" / "secret.json", "{\"secret\":1}");
    write(folder() / "sub" / "in.json", "{\"in\":1}");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "store"; }
  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> names(const fs::path& dir) const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path root_;
};

// Links planted in the folder: as the file itself, and as a folder on the way to it.
TEST_F(FilesTest, LinksBelowTheFolderAreRefusedOnReadAndWrite) {
  fs::create_symlink(root_ / "outside" / "secret.json", folder() / "link.json");
  fs::create_directory_symlink(root_ / "outside", folder() / "linkdir");
  fs::create_directory_symlink(folder() / "sub", folder() / "inner");  // even one that stays inside

  for (const char* relative : {"link.json", "linkdir/secret.json", "inner/in.json"}) {
    SCOPED_TRACE(relative);
    auto got = read_file_beneath(folder(), relative, 1 << 20);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("symbolic link"), std::string::npos) << got.error();

    auto written = replace_file_beneath(folder(), relative, "{\"pwned\":1}", 0600);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("symbolic link"), std::string::npos) << written.error();
  }
  // Nothing went through: the targets are as they were, the links still links, no temporary file left.
  EXPECT_EQ(read(root_ / "outside" / "secret.json"), "{\"secret\":1}");
  EXPECT_EQ(read(folder() / "sub" / "in.json"), "{\"in\":1}");
  EXPECT_EQ(names(root_ / "outside"), std::set<std::string>{"secret.json"});
  EXPECT_TRUE(fs::is_symlink(folder() / "link.json"));
  EXPECT_EQ(names(folder()), (std::set<std::string>{"inner", "link.json", "linkdir", "sub"}));

  // A write that would make a subfolder through a link is refused too.
  EXPECT_FALSE(replace_file_beneath(folder(), "linkdir/new/x.json", "{}", 0600));
  EXPECT_FALSE(fs::exists(root_ / "outside" / "new"));

  // The folder itself may be reached through a link: only what lies below it is checked.
  fs::create_directory_symlink(folder(), root_ / "folder-link");
  auto through = read_file_beneath(root_ / "folder-link", "sub/in.json", 1 << 20);
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(**through, "{\"in\":1}");
}

// Both ways of opening (the kernel's resolution and the walk for kernels without it) give the same answers.
TEST_F(FilesTest, BothWaysOfOpeningRefuseTheSamePaths) {
  fs::create_symlink(root_ / "outside" / "secret.json", folder() / "link.json");
  fs::create_directory_symlink(root_ / "outside", folder() / "linkdir");
  const int dir = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  struct Case {
    const char* relative;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {"sub/in.json", 0},
      {"./sub//in.json", 0},
      {"link.json", ELOOP},
      {"linkdir/secret.json", ELOOP},
      {"../outside/secret.json", EXDEV},
      {"sub/../sub/in.json", EXDEV},
      {"/etc/passwd", EXDEV},
      {"missing.json", ENOENT},
  };
  for (auto open_way : {&open_beneath, &open_beneath_by_components}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + (open_way == &open_beneath ? " (kernel)" : " (walk)"));
      errno = 0;
      const int fd = open_way(dir, c.relative, O_RDONLY, 0);
      if (c.error == 0) {
        EXPECT_GE(fd, 0) << std::strerror(errno);
      } else {
        EXPECT_LT(fd, 0);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
      }
      if (fd >= 0) ::close(fd);
    }
  }
  ::close(dir);
}

// Only a regular file of at most the bound is read; a pipe does not block, a huge sparse file is not read.
TEST_F(FilesTest, ReadsOnlyRegularFilesUpToTheBound) {
  write(folder() / "exact.json", std::string(1000, 'x'));
  write(folder() / "over.json", std::string(1001, 'x'));
  ASSERT_EQ(::mkfifo((folder() / "pipe.json").c_str(), 0600), 0);
  fs::create_directory(folder() / "dir.json");
  {
    std::ofstream(folder() / "sparse.json").close();
    fs::resize_file(folder() / "sparse.json", std::uintmax_t{1} << 30);
  }

  auto exact = read_file_beneath(folder(), "exact.json", 1000);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ((*exact)->size(), 1000u);
  auto missing = read_file_beneath(folder(), "missing.json", 1000);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());
  auto no_folder = read_file_beneath(root_ / "nowhere", "x.json", 1000);
  ASSERT_TRUE(no_folder) << no_folder.error();
  EXPECT_FALSE(no_folder->has_value());

  const auto start = std::chrono::steady_clock::now();
  struct Case {
    const char* relative;
    const char* error;
  };
  for (const Case& c :
       {Case{"over.json", "larger than 1000 bytes"}, Case{"sparse.json", "larger than 1000 bytes"},
        Case{"pipe.json", "not a regular file"}, Case{"dir.json", "not a regular file"}}) {
    SCOPED_TRACE(c.relative);
    auto got = read_file_beneath(folder(), c.relative, 1000);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(5));  // nothing waited or read it all

  // A device behind a link is refused as a link.
  fs::create_symlink("/dev/zero", folder() / "zero.json");
  EXPECT_FALSE(read_file_beneath(folder(), "zero.json", 1000));
}

TEST_F(FilesTest, ReplacesWholeWithItsModeAndMakesTheSubfolders) {
  ASSERT_TRUE(replace_file_beneath(folder(), "a/b/c.json", "{\"v\":1}", 0600));
  EXPECT_EQ(read(folder() / "a" / "b" / "c.json"), "{\"v\":1}");
  EXPECT_EQ(fs::status(folder() / "a" / "b" / "c.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(replace_file_beneath(folder(), "a/b/c.json", "{\"v\":2}", 0644));
  EXPECT_EQ(read(folder() / "a" / "b" / "c.json"), "{\"v\":2}");
  EXPECT_EQ(fs::status(folder() / "a" / "b" / "c.json").permissions() & fs::perms::others_read,
            fs::perms::others_read);
  // A folder that does not exist yet is made; a target that is a folder is refused.
  ASSERT_TRUE(replace_file_beneath(root_ / "new" / "folder", "x.json", "1", 0600));
  EXPECT_EQ(read(root_ / "new" / "folder" / "x.json"), "1");
  auto onto_folder = replace_file_beneath(folder(), "sub", "1", 0600);
  ASSERT_FALSE(onto_folder);
  EXPECT_NE(onto_folder.error().find("not a regular file"), std::string::npos) << onto_folder.error();
  EXPECT_FALSE(replace_file_beneath(folder(), "../outside/secret.json", "1", 0600));
  EXPECT_EQ(read(root_ / "outside" / "secret.json"), "{\"secret\":1}");
  // No temporary file stays after success or refusal.
  EXPECT_EQ(names(folder()), (std::set<std::string>{"a", "sub"}));
}

TEST_F(FilesTest, InterruptedWritesAreRemovedAndNothingElse) {
  // What a write killed before its rename leaves: a temporary file at the top of the folder.
  write(folder() / ".wendro-tmp-1234-abcd", "{\"half");
  write(folder() / ".wendro-tmp-99", "");
  write(folder() / "origin.json", "{}");
  write(folder() / ".wendro-tmp-", "not ours: no suffix");
  write(folder() / "x.wendro-tmp-1", "not ours: another name");
  fs::create_directory(folder() / ".wendro-tmp-dir");
  fs::create_symlink(root_ / "outside" / "secret.json", folder() / ".wendro-tmp-link");
  EXPECT_EQ(remove_interrupted_writes(folder()), 3u);  // the link itself goes, its target stays
  EXPECT_EQ(names(folder()), (std::set<std::string>{".wendro-tmp-", ".wendro-tmp-dir", "origin.json", "sub",
                                                    "x.wendro-tmp-1"}));
  EXPECT_EQ(read(root_ / "outside" / "secret.json"), "{\"secret\":1}");
  EXPECT_EQ(remove_interrupted_writes(root_ / "nowhere"), 0u);
}

}  // namespace
}  // namespace wendro
