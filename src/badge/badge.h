// The unread badge: a 32 x 32 disc with the count, drawn for the window's taskbar entry, and the
// update that stores the count and redraws tray tooltip, tray image and the window's overlay.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace wendro {

// A 5 x 7 font for "+" to "9": seven rows of one byte per character, the character's column being its
// code minus '+'. Bit 0x10 is the leftmost pixel. Only "+" and the digits are drawable (kBadgeDrawable,
// bit n for column n); the punctuation between them is blank.
inline constexpr std::array<std::array<std::uint8_t, 15>, 7> badge_glyphs = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x04, 0x0E, 0x1E, 0x02, 0x1F, 0x06, 0x1F, 0x0E, 0x0E},
    {0x04, 0x00, 0x00, 0x00, 0x00, 0x11, 0x0C, 0x11, 0x01, 0x06, 0x10, 0x08, 0x01, 0x11, 0x11},
    {0x04, 0x00, 0x00, 0x00, 0x00, 0x13, 0x04, 0x01, 0x01, 0x0A, 0x1E, 0x10, 0x02, 0x11, 0x11},
    {0x1F, 0x00, 0x00, 0x00, 0x00, 0x15, 0x04, 0x02, 0x0E, 0x12, 0x01, 0x1E, 0x04, 0x0E, 0x0F},
    {0x04, 0x00, 0x00, 0x00, 0x00, 0x19, 0x04, 0x04, 0x01, 0x1F, 0x01, 0x11, 0x08, 0x11, 0x01},
    {0x04, 0x00, 0x00, 0x00, 0x00, 0x11, 0x04, 0x08, 0x01, 0x02, 0x11, 0x11, 0x08, 0x11, 0x02},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x0E, 0x1F, 0x1E, 0x02, 0x0E, 0x0E, 0x08, 0x0E, 0x0C},
}};
inline constexpr std::uint16_t kBadgeDrawable = 0x7FE1;

inline constexpr std::uint32_t kBadgeSize = 32;

// The count (or "99+" above 99) in black on a green disc that fades out over its last pixel.
RgbaImage badge_bitmap(std::uint32_t count);

// The badge over the bottom-right five eighths of a window icon, scaled down by area, for desktops
// whose taskbar shows only the window's own icon.
RgbaImage composite_badge(const RgbaImage& icon, const RgbaImage& badge);

std::string badge_count_log_line(std::uint32_t count);
std::string overlay_ok_line(std::uint32_t count);
std::string overlay_failed_line(std::uint32_t count, std::string_view error);
inline constexpr std::string_view kOverlaySkippedLine =
    "tray: set_overlay_icon skipped — main window not yet created";

struct BadgeOps {
  std::function<void(std::string_view)> log;
  std::function<bool()> tray_exists;
  std::function<Result<void>(const std::string&)> set_tray_tooltip;
  std::function<Result<RgbaImage>()> tray_icon_image;
  std::function<Result<void>(const RgbaImage&)> set_tray_icon;
  std::function<bool()> main_window_exists;
  // Turns the picture into the window's overlay, or clears the overlay for nullopt.
  std::function<Result<void>(const std::optional<RgbaImage>&)> set_overlay_icon;
};

// Stores the count first, then updates the tray's tooltip and image (their first error is the
// answer) and the window's overlay (its failure is only logged).
Result<void> set_unread_badge(TrayCallState& state, std::uint32_t count, const BadgeOps& ops);

}  // namespace wendro
