/*
 * Implements the port's autostart service on the local file system: reading, replacing and
 * removing an entry file at a given path, and naming the running program through the
 * /proc/self/exe link. Each call takes the full path and nothing is kept between calls. read_entry
 * tells a missing file (an empty optional) from a failure, and writes go through
 * replace_file_beneath with mode 0644.
 */
#include "platform/linux/xdg_autostart.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/files.h"

namespace wendro::gtk {
namespace {

namespace fs = std::filesystem;

class XdgAutostart final : public port::Autostart {
 public:
  Result<std::optional<std::string>> read_entry(const std::string& path) override {
    std::error_code error;
    // fs::status follows links; a failed look other than not-found leaves the type unknown, which
    // the next check reports as "not an autostart entry", as it does for directories.
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return std::optional<std::string>();
    if (status.type() != fs::file_type::regular) return fail("not an autostart entry: " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // Gone between the look and the open: as if it never was.
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
      return fail("cannot read " + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    // The whole file is read in binary, with no newline translation.
    text << in.rdbuf();
    // Only a hard read error fails; an empty file answers an empty text.
    if (in.bad()) return fail("cannot read " + path);
    return std::optional<std::string>(text.str());
  }

  Result<void> write_entry(const std::string& path, const std::string& text) override {
    const fs::path entry(path);
    // The entry's folder and its file name are passed separately.
    return replace_file_beneath(entry.parent_path(), entry.filename(), text, 0644);
  }

  Result<void> remove_entry(const std::string& path) override {
    std::error_code error;
    // Not followed: a link in the entry's place is removed, not what it points to.
    const auto status = fs::symlink_status(path, error);
    // A missing entry is success, so removing twice is no error.
    if (status.type() == fs::file_type::not_found) return {};
    if (status.type() == fs::file_type::directory) return fail("not an autostart entry: " + path);
    fs::remove(path, error);
    if (error) return fail("cannot remove " + path + ": " + error.message());
    return {};
  }

  std::string program_file() override {
    std::error_code error;
    auto exe = fs::read_symlink("/proc/self/exe", error);
    // An empty string when the link cannot be read; enable treats that as a failure.
    return error ? std::string() : exe.string();
  }
};

}  // namespace

std::unique_ptr<port::Autostart> make_xdg_autostart() {
  return std::make_unique<XdgAutostart>();
}

}  // namespace wendro::gtk
