// Makes a desktop entry the default handler of a URL scheme in the user's mimeapps.list, so that the
// desktop (xdg-open, gio open) hands the scheme's links to this program. Written at every start.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace wendro::deep_link {

// `mimeapps` with `desktop_file` as the scheme's default; every other line kept. A file that exists but
// cannot be read is left alone (an error), a missing one is created, a link is written through.
Result<void> set_scheme_default(const std::filesystem::path& mimeapps, std::string_view scheme,
                                std::string_view desktop_file);

// The same for $XDG_CONFIG_HOME/mimeapps.list (~/.config when unset).
Result<void> register_scheme_default(std::string_view scheme, std::string_view desktop_file);

}  // namespace wendro::deep_link
