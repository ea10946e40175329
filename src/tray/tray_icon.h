// The tray's picture: a PNG asset of the program, decoded to straight-alpha RGBA at every use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

// Rows top to bottom, pixels left to right, 4 bytes each (red, green, blue, alpha), alpha not
// premultiplied.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Any PNG the decoder reads, converted to 8-bit RGBA; the decoder's text on failure.
Result<RgbaImage> decode_png(std::string_view png);

// The tray asset decoded. A picture of another size is refused rather than passed on as 32 x 32.
Result<RgbaImage> tray_icon_image();

namespace assets {
extern const std::string_view tray_icon_png;
}

}  // namespace wendro
