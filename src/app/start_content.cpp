/*
 * Picks the embedded content the program starts with: normally the build's own pages, and in a
 * test build optionally those pages plus the end-to-end scenario page.
 */
#include "app/start_content.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "config/app_config.h"

#ifdef WENDRO_TEST_SETTINGS
namespace wendro::assets {
extern const std::string_view test_scenario_page_br;
}  // namespace wendro::assets
#endif

namespace wendro {

EmbeddedContent start_content() {
#ifdef WENDRO_TEST_SETTINGS
  // Only the exact value "1" adds the page; any other value or an unset variable falls through.
  if (const char* wanted = std::getenv("WENDRO_TEST_OWN_PAGES"); wanted && std::strcmp(wanted, "1") == 0) {
    EmbeddedContent::AssetMap assets = embedded_assets();
    assets.emplace(TEST_SCENARIO_PAGE, assets::test_scenario_page_br);
    return EmbeddedContent(std::move(assets), {}, {});
  }
#endif
  return embedded_content();
}

}  // namespace wendro
