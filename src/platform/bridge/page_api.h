// The page API: the scripts that make the global page object, run in every page before its own scripts.
#pragma once

#include <string_view>
#include <vector>

namespace wendro {

// The core API first, then one script per plugin, each adding its member to the core object.
// The core script still holds a placeholder for the invoke key; the bridge fills it in before
// installing it (see bridge_script()).
std::vector<std::string_view> page_api_scripts();

}  // namespace wendro
