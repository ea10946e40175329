// The product's pages compiled into the program (brotli-compressed at build time) and its default
// window icon.
#include "config/app_config.h"

namespace wendro::assets {
extern const std::string_view index_html_br;
extern const std::string_view window_icon_rgba;
}  // namespace wendro::assets

namespace wendro {

EmbeddedContent::AssetMap embedded_assets() {
  return {{"/index.html", assets::index_html_br}};
}

EmbeddedContent embedded_content() {
  return EmbeddedContent(embedded_assets(), {}, {});
}

std::span<const std::uint8_t> default_window_icon() {
  static_assert(WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4 == 4096);
  return {reinterpret_cast<const std::uint8_t*>(assets::window_icon_rgba.data()),
          assets::window_icon_rgba.size()};
}

}  // namespace wendro
