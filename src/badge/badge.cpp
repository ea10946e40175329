/*
 * Draws the unread-count badge, shrinks it onto a window icon, and pushes a new count to the tray
 * and the window overlay. badge_bitmap paints an antialiased disc into a 32 x 32 RGBA buffer and
 * stamps the count from badge_glyphs at double or single scale. composite_badge scales any badge
 * down by area with area_weights and blends it source-over into the icon's bottom-right corner.
 * set_unread_badge reaches the tray and window only through BadgeOps callbacks, and logs with the
 * line builders below.
 */
#include "badge/badge.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace wendro {
namespace {

constexpr std::uint8_t kDisc[3] = {0x1E, 0xDE, 0x7B};

// Any non-zero count reads "overlay+" and zero reads "overlay-", matching whether set_unread_badge
// sets or clears the overlay.
std::string overlay_label(std::uint32_t count) {
  return count != 0 ? "overlay+" : "overlay-";
}

// Which source pixels a destination pixel covers, and by how much, when n pixels shrink to m.
std::vector<std::vector<std::pair<std::uint32_t, float>>> area_weights(std::uint32_t n, std::uint32_t m) {
  std::vector<std::vector<std::pair<std::uint32_t, float>>> weights(m);
  // step is how many source pixels one destination pixel spans. For n = 32 and m = 20, step = 1.6,
  // so t = 0 covers [0, 1.6): pixel 0 gets weight 0.625 and pixel 1 gets 0.375, and each
  // destination's weights sum to 1.
  const float step = static_cast<float>(n) / static_cast<float>(m);
  for (std::uint32_t t = 0; t < m; ++t) {
    const float begin = t * step, end = (t + 1) * step;
    for (auto i = static_cast<std::uint32_t>(begin); i < n && static_cast<float>(i) < end; ++i) {
      const float cover = std::min(end, i + 1.0f) - std::max(begin, static_cast<float>(i));
      // A pixel that only touches the span's edge has zero cover and is left out.
      if (cover > 0) weights[t].emplace_back(i, cover / step);
    }
  }
  return weights;
}

}  // namespace

RgbaImage badge_bitmap(std::uint32_t count) {
  RgbaImage image{kBadgeSize, kBadgeSize, std::vector<std::uint8_t>(kBadgeSize * kBadgeSize * 4, 0)};
  auto px = [&image](std::uint32_t x, std::uint32_t y) { return &image.rgba[(y * kBadgeSize + x) * 4]; };

  for (std::uint32_t y = 0; y < kBadgeSize; ++y) {
    for (std::uint32_t x = 0; x < kBadgeSize; ++x) {
      // Single precision on purpose: the edge alphas are defined by it.
      const float dx = (static_cast<float>(x) + 0.5f) + -16.0f;
      const float dy = (static_cast<float>(y) + 0.5f) + -16.0f;
      // d is the distance of the pixel's centre from the image centre at (16, 16).
      const float d = std::sqrt(dx * dx + dy * dy);
      std::uint8_t alpha = 0;
      // Pixels with d below 15.5 are opaque, and alpha falls linearly to 0 at 16.5. For example, d
      // = 16 gives 0.5 * 255, truncated to 127. Pixels beyond 16.5 keep alpha 0.
      if (d < 15.5f)
        alpha = 255;
      else if (d <= 16.5f)
        alpha = static_cast<std::uint8_t>(std::clamp((16.5f - d) * 255.0f, 0.0f, 255.0f));
      std::uint8_t* p = px(x, y);
      p[0] = kDisc[0], p[1] = kDisc[1], p[2] = kDisc[2], p[3] = alpha;
    }
  }

  const std::string text = count <= 99 ? std::to_string(count) : "99+";
  const int n = static_cast<int>(text.size());
  // One or two characters are drawn at double scale and three at single scale. For count 7: width
  // 10, x0 11, y0 9. For count 150: "99+", width 5*3 + 2 = 17, x0 7, y0 12.
  const int s = n < 3 ? 2 : 1;
  const int width = 5 * s * n + (n - 1);
  const int x0 = (32 - width) / 2;
  const int y0 = (32 - 7 * s) / 2;
  for (int i = 0; i < n; ++i) {
    // The glyph column is the character's offset from '+'; a character outside the table or not
    // marked drawable is skipped.
    const int column = text[i] - '+';
    if (column < 0 || column >= 15 || ((kBadgeDrawable >> column) & 1) == 0) continue;
    const int start = x0 + i * (5 * s + 1);
    for (int r = 0; r < 7; ++r) {
      for (int c = 0; c < 5; ++c) {
        // 0x10 >> c selects the pixel c places from the left of the 5-pixel row.
        if ((badge_glyphs[r][column] & (0x10 >> c)) == 0) continue;
        for (int by = 0; by < s; ++by) {
          for (int bx = 0; bx < s; ++bx) {
            const int x = start + c * s + bx, y = y0 + r * s + by;
            if (x < 0 || x > 31 || y < 0 || y > 31) continue;
            std::uint8_t* p = px(x, y);
            p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 255;
          }
        }
      }
    }
  }
  return image;
}

RgbaImage composite_badge(const RgbaImage& icon, const RgbaImage& badge) {
  RgbaImage out = icon;
  // The badge covers five eighths of each side: a 32-pixel icon gives bw = 20, placed from x = 12.
  const std::uint32_t bw = icon.width * 5 / 8, bh = icon.height * 5 / 8;
  const auto holds = [](const RgbaImage& i) { return i.rgba.size() == std::size_t{i.width} * i.height * 4; };
  // A picture whose buffer disagrees with its size is left alone rather than read past its end.
  if (bw == 0 || bh == 0 || badge.width == 0 || badge.height == 0 || !holds(icon) || !holds(badge))
    return out;
  const auto wx = area_weights(badge.width, bw);
  const auto wy = area_weights(badge.height, bh);
  const std::uint32_t ox = icon.width - bw, oy = icon.height - bh;
  for (std::uint32_t ty = 0; ty < bh; ++ty) {
    for (std::uint32_t tx = 0; tx < bw; ++tx) {
      // Averaged with premultiplied colour, so transparent pixels lend the edge none of their colour.
      float sum[4] = {0, 0, 0, 0};
      for (const auto& [sy, fy] : wy[ty]) {
        for (const auto& [sx, fx] : wx[tx]) {
          const std::uint8_t* p = &badge.rgba[(sy * badge.width + sx) * 4];
          const float w = fx * fy, a = p[3] / 255.0f;
          for (int k = 0; k < 3; ++k) sum[k] += w * a * p[k];
          sum[3] += w * a;
        }
      }
      std::uint8_t* d = &out.rgba[((oy + ty) * icon.width + ox + tx) * 4];
      const float src_a = sum[3], dst_a = d[3] / 255.0f;
      // Standard source-over alpha: the badge's averaged alpha plus what remains of the icon's
      // alpha.
      const float out_a = src_a + dst_a * (1 - src_a);
      // A fully transparent result is zeroed, which also avoids dividing by zero below.
      if (out_a <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        // Dividing by out_a turns the premultiplied sum back into straight colour.
        const float c = (sum[k] + d[k] * dst_a * (1 - src_a)) / out_a;
        d[k] = static_cast<std::uint8_t>(std::clamp(std::lround(c), 0L, 255L));
      }
      d[3] = static_cast<std::uint8_t>(std::clamp(std::lround(out_a * 255.0f), 0L, 255L));
    }
  }
  return out;
}

std::string badge_count_log_line(std::uint32_t count) {
  return "wendro_set_badge_count: count=" + std::to_string(count);
}

std::string overlay_ok_line(std::uint32_t count) {
  return "tray: set_overlay_icon ok (" + overlay_label(count) + " count=" + std::to_string(count) + ")";
}

std::string overlay_failed_line(std::uint32_t count, std::string_view error) {
  return "tray: set_overlay_icon failed (" + overlay_label(count) + " count=" + std::to_string(count) +
         "): " + std::string(error);
}

Result<void> set_unread_badge(TrayCallState& state, std::uint32_t count, const BadgeOps& ops) {
  // The count is stored before any tray call, so it stays updated even when a tray step fails and
  // returns early.
  state.unread_count = count;
  if (ops.tray_exists()) {
    if (auto set = ops.set_tray_tooltip(tray_tooltip(state)); !set) return set;
    auto image = ops.tray_icon_image();
    if (!image) return fail(image.error());
    if (auto set = ops.set_tray_icon(*image); !set) return set;
  }
  // A missing main window is not an error: the skip is logged and the call succeeds.
  if (!ops.main_window_exists()) {
    ops.log(kOverlaySkippedLine);
    return {};
  }
  std::optional<RgbaImage> overlay;
  // A count of 0 leaves overlay empty, which clears the window's overlay.
  if (count != 0) overlay = badge_bitmap(count);
  if (auto set = ops.set_overlay_icon(overlay); set)
    ops.log(overlay_ok_line(count));
  else
    ops.log(overlay_failed_line(count, set.error()));
  return {};
}

}  // namespace wendro
