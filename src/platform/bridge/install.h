// Installation of the bridge into a webview: the command and own content schemes, the page API
// scripts and the navigation policy.
//
// Threads: install_bridge runs on the main thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/bridge/delivery.h"
#include "platform/core/app.h"
#include "platform/core/port.h"

namespace wendro {

// The page API scripts with the placeholders of the core script filled in for one webview.
// `origins`: the own pages' origins, the only documents where the core script sets anything up.
std::vector<std::string> bridge_scripts(std::span<const std::string_view> page_api, std::string_view key,
                                        std::string_view window_label, std::string_view webview_label,
                                        std::span<const std::string> origins);

// Where the bridge hands on what it does not answer itself; both live in the layers above it.
struct BridgeRoutes {
  // An admitted plugin call (the plugin table): false when no plugin takes it.
  std::function<bool(const AppHandle& app, std::string_view plugin, std::string_view command,
                     InvokeCall& call)>
      plugins;
  // A URL for the desktop's browser (under the opener's scope): its refusal's text otherwise.
  std::function<Result<void>(const AppHandle& app, const std::string& url)> open_in_browser;
};

// Main thread, once per webview before its first navigation: the scheme, the page API scripts (top
// frame of the own pages only, so the key reaches no other document) and the navigation policy.
void install_bridge(const AppHandle& app, port::Webview& webview, std::string_view window_label,
                    const BridgeRoutes& routes);
// The installer for Builder::install_on_webviews. Makes the invoke key at once, so it exists before
// any page can ask for it.
WebviewInstaller bridge_installer(BridgeRoutes routes);

}  // namespace wendro
