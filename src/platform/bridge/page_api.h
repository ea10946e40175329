// The page API: the scripts that make the global page object, run in every page before its own scripts.
#pragma once

#include <string_view>
#include <vector>

namespace wendro {

// The core API (with the event, window, webview, app, path and resources members) first, then
// autostart, deep-link, global-shortcut, notification, opener, store and updater, each adding its
// member to the core object.
// The core script still holds a placeholder for the invoke key; the bridge fills it in before
// installing it (see bridge_script()).
std::vector<std::string_view> page_api_scripts();

}  // namespace wendro
