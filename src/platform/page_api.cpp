/*
 * Supplies the page scripts of the page API; page_api_scripts always returns an empty list.
 */
#include "platform/page_api.h"

namespace wendro {

std::vector<std::string_view> page_api_scripts() { return {}; }

}  // namespace wendro
