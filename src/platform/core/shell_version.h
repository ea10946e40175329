// The window shell's own version, which plugin:app|shell_version reports (not the package version).
#pragma once

#include <string_view>

namespace wendro {

inline constexpr std::string_view WINDOW_SHELL_VERSION = "2.0.0";

}  // namespace wendro
