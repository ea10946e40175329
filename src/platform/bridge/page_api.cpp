#include "platform/bridge/page_api.h"

namespace wendro::assets {
extern const std::string_view page_api_core_js;
extern const std::string_view page_api_opener_js;
extern const std::string_view page_api_window_js;
extern const std::string_view page_api_app_js;
extern const std::string_view page_api_path_js;
extern const std::string_view page_api_webview_js;
extern const std::string_view page_api_deep_link_js;
extern const std::string_view page_api_autostart_js;
extern const std::string_view page_api_notification_js;
extern const std::string_view page_api_store_js;
}  // namespace wendro::assets

namespace wendro {

std::vector<std::string_view> page_api_scripts() {
  // The core first: every plugin script looks for the core object and adds its member to it.
  return {assets::page_api_core_js,      assets::page_api_window_js,       assets::page_api_app_js,
          assets::page_api_path_js,      assets::page_api_webview_js,      assets::page_api_autostart_js,
          assets::page_api_deep_link_js, assets::page_api_notification_js, assets::page_api_opener_js,
          assets::page_api_store_js};
}

}  // namespace wendro
