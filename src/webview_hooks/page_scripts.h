// The two scripts injected into every page (at document start and again after each load).
#pragma once

#include <string_view>

namespace wendro::assets {
// The title bar: logo, name, drag area and window buttons; reserves its height in the page.
extern const std::string_view title_bar_script;
// Wraps getUserMedia: audio processing forced off, every request reported to the log.
extern const std::string_view mic_hook_script;
}  // namespace wendro::assets
