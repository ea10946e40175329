#include "deep_link/scheme_default.h"

#include <string>
#include <system_error>

#include "deep_link/scheme.h"
#include "platform/core/files.h"
#include "platform/plugins/path/paths.h"

namespace wendro::deep_link {

namespace fs = std::filesystem;

// Far above any real list; a larger file is not one to rewrite.
constexpr std::size_t kMaxMimeapps = std::size_t{4} << 20;

Result<void> set_scheme_default(const fs::path& mimeapps, std::string_view scheme,
                                std::string_view desktop_file) {
  std::error_code ec;
  fs::path target = mimeapps;
  // A mimeapps.list kept elsewhere and linked in (as dotfile managers do) stays a link.
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  std::string old;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // Unreadable is not empty: rewriting it would drop the user's other defaults.
    auto read = read_file_beneath(target.parent_path(), target.filename(), kMaxMimeapps);
    if (!read) return fail(read.error());
    if (*read) old = std::move(**read);
  }
  const std::string text = mimeapps_with_default(old, scheme, desktop_file);
  if (text == old) return {};
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail("cannot create " + target.parent_path().string() + ": " + ec.message());
  return replace_file(target, text);
}

Result<void> register_scheme_default(std::string_view scheme, std::string_view desktop_file) {
  auto config = config_home();
  if (!config) return fail(config.error());
  return set_scheme_default(*config / "mimeapps.list", scheme, desktop_file);
}

}  // namespace wendro::deep_link
