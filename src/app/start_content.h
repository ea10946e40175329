// The embedded content the program starts with.
#pragma once

#include <string_view>

#include "platform/core/shell_config.h"

namespace wendro {

// Where a test build serves the end-to-end cases' page on the own content origin.
inline constexpr std::string_view TEST_SCENARIO_PAGE = "/e2e/scenario.html";

// The build's own pages. A test build started with WENDRO_TEST_OWN_PAGES=1 serves
// `TEST_SCENARIO_PAGE` beside them, so that the cases can run script on the own content origin; no
// other build or start ever does.
EmbeddedContent start_content();

}  // namespace wendro
