#include "platform/bridge/page_api.h"

#include <string>

namespace wendro::assets {
extern const std::string_view page_api_core_js;
extern const std::string_view page_api_window_js;
extern const std::string_view page_api_webview_js;
extern const std::string_view page_api_app_js;
extern const std::string_view page_api_path_js;
extern const std::string_view page_api_resources_js;
extern const std::string_view page_api_autostart_js;
extern const std::string_view page_api_deep_link_js;
extern const std::string_view page_api_global_shortcut_js;
extern const std::string_view page_api_notification_js;
extern const std::string_view page_api_opener_js;
extern const std::string_view page_api_store_js;
extern const std::string_view page_api_updater_js;
}  // namespace wendro::assets

namespace wendro {

namespace {

// The core text: the bridge and events, then the built-in members, each its own closure.
const std::string& core_script() {
  static const std::string text = [] {
    std::string out;
    for (std::string_view part :
         {assets::page_api_core_js, assets::page_api_window_js, assets::page_api_webview_js,
          assets::page_api_app_js, assets::page_api_path_js, assets::page_api_resources_js}) {
      out += part;
      if (!out.ends_with('\n')) out += '\n';
    }
    return out;
  }();
  return text;
}

}  // namespace

std::vector<std::string_view> page_api_scripts() {
  // The core first: every plugin script looks for the core object and adds its member to it.
  return {core_script(),
          assets::page_api_autostart_js,
          assets::page_api_deep_link_js,
          assets::page_api_global_shortcut_js,
          assets::page_api_notification_js,
          assets::page_api_opener_js,
          assets::page_api_store_js,
          assets::page_api_updater_js};
}

}  // namespace wendro
