// The unread badge: its picture pixel by pixel, its composition onto a window icon, and the update
// that stores the count and redraws tray and overlay.
#include "badge/badge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wendro {
namespace {

struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};

Px at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.rgba[(y * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool black(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  return at(image, x, y) == Px{0, 0, 0, 255};
}

// The glyph pixels of a region as '#' and '.', one row per glyph row, sampling each s x s block and
// requiring it to be uniform.
std::vector<std::string> picture(const RgbaImage& image, int x0, int y0, int columns, int s) {
  std::vector<std::string> rows;
  for (int r = 0; r < 7; ++r) {
    std::string row;
    for (int c = 0; c < columns; ++c) {
      const bool on = black(image, x0 + c * s, y0 + r * s);
      for (int by = 0; by < s; ++by)
        for (int bx = 0; bx < s; ++bx)
          EXPECT_EQ(black(image, x0 + c * s + bx, y0 + r * s + by), on) << "block " << c << "," << r;
      row += on ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

// No black pixel outside the text's rectangle [x0, x1] x [y0, y1].
void only_inside(const RgbaImage& image, int x0, int x1, int y0, int y1) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (x < x0 || x > x1 || y < y0 || y > y1) {
        ASSERT_FALSE(black(image, x, y)) << x << "," << y;
      }
}

TEST(BadgeBitmap, DiscColourAndEdge) {
  const RgbaImage image = badge_bitmap(7);
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 32u);
  ASSERT_EQ(image.rgba.size(), 4096u);
  EXPECT_EQ(at(image, 0, 0), (Px{0x1E, 0xDE, 0x7B, 0}));
  EXPECT_EQ(at(image, 31, 31), (Px{0x1E, 0xDE, 0x7B, 0}));
  EXPECT_EQ(at(image, 16, 26), (Px{0x1E, 0xDE, 0x7B, 255}));  // inside the disc, below the text
  for (auto [x, y] : {std::pair{0, 16}, {31, 16}, {16, 0}, {16, 31}})
    EXPECT_EQ(at(image, x, y).a, 252) << x << "," << y;
  EXPECT_EQ(at(image, 3, 5).a, 44);
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      const Px p = at(image, x, y);
      if (!(p == Px{0, 0, 0, 255})) {
        EXPECT_EQ((Px{p.r, p.g, p.b, 0}), (Px{0x1E, 0xDE, 0x7B, 0})) << "only disc and text colours";
      }
    }
}

TEST(BadgeBitmap, OneDigitAtScaleTwo) {
  const RgbaImage seven = badge_bitmap(7);
  EXPECT_TRUE(black(seven, 16, 16)) << "the stroke of the 7 crosses the centre";
  only_inside(seven, 11, 20, 9, 22);
  EXPECT_EQ(picture(seven, 11, 9, 5, 2),
            (std::vector<std::string>{"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}));
  const RgbaImage zero = badge_bitmap(0);
  only_inside(zero, 11, 20, 9, 22);
  EXPECT_EQ(picture(zero, 11, 9, 5, 2),
            (std::vector<std::string>{".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}));
}

TEST(BadgeBitmap, TwoDigitsAtScaleTwo) {
  const RgbaImage image = badge_bitmap(42);
  only_inside(image, 5, 25, 9, 22);
  EXPECT_EQ(picture(image, 5, 9, 5, 2),
            (std::vector<std::string>{"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}));
  EXPECT_EQ(picture(image, 16, 9, 5, 2),
            (std::vector<std::string>{".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}));
  for (int y = 9; y <= 22; ++y) EXPECT_FALSE(black(image, 15, y)) << "the gap is one pixel, unscaled";
  const RgbaImage ninety_nine = badge_bitmap(99);
  only_inside(ninety_nine, 5, 25, 9, 22);
  EXPECT_EQ(picture(ninety_nine, 16, 9, 5, 2),
            (std::vector<std::string>{".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}));
}

TEST(BadgeBitmap, AboveNinetyNineAtScaleOne) {
  const std::vector<std::string> nine = {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."};
  const std::vector<std::string> plus = {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."};
  const RgbaImage first = badge_bitmap(100);
  EXPECT_EQ(badge_bitmap(4294967295u).rgba, first.rgba);
  only_inside(first, 7, 23, 12, 18);
  EXPECT_EQ(picture(first, 7, 12, 5, 1), nine);
  EXPECT_EQ(picture(first, 13, 12, 5, 1), nine);
  EXPECT_EQ(picture(first, 19, 12, 5, 1), plus);
  for (int y = 12; y <= 18; ++y) EXPECT_FALSE(black(first, 12, y) || black(first, 18, y));
}

RgbaImage filled(std::uint32_t size, Px p) {
  RgbaImage image{size, size, {}};
  for (std::uint32_t i = 0; i < size * size; ++i)
    image.rgba.insert(image.rgba.end(),
                      {std::uint8_t(p.r), std::uint8_t(p.g), std::uint8_t(p.b), std::uint8_t(p.a)});
  return image;
}

TEST(CompositeBadge, CoversTheBottomRightFiveEighths) {
  const Px red{200, 0, 0, 255};
  const RgbaImage out = composite_badge(filled(32, red), filled(32, {0, 100, 0, 255}));
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x)
      ASSERT_EQ(at(out, x, y), (x >= 12 && y >= 12 ? Px{0, 100, 0, 255} : red)) << x << "," << y;
}

TEST(CompositeBadge, TransparencyLendsNoColour) {
  // A transparent white badge leaves the icon as it was; a half-transparent one keeps its own colour
  // over a transparent icon instead of darkening toward the colour of empty pixels.
  const RgbaImage icon = filled(32, {200, 0, 0, 255});
  EXPECT_EQ(composite_badge(icon, filled(32, {255, 255, 255, 0})).rgba, icon.rgba);
  const RgbaImage half = composite_badge(filled(32, {0, 0, 0, 0}), filled(32, {30, 222, 123, 128}));
  EXPECT_EQ(at(half, 20, 20), (Px{30, 222, 123, 128}));
  EXPECT_EQ(at(half, 5, 5), (Px{0, 0, 0, 0}));

  RgbaImage short_badge = badge_bitmap(5);
  short_badge.rgba.resize(100);
  EXPECT_EQ(composite_badge(icon, short_badge).rgba, icon.rgba)
      << "a buffer shorter than its size is not read";

  const RgbaImage real = composite_badge(icon, badge_bitmap(5));
  EXPECT_EQ(at(real, 12, 12), (Px{200, 0, 0, 255})) << "the badge's transparent corner";
  const Px centre = at(real, 22, 22);
  EXPECT_EQ(centre.a, 255);
  EXPECT_LT(centre.r, 200);
}

struct FakeOverlay {
  bool tray = true, window = true;
  std::string fail_at;
  std::vector<std::string> log, calls;
  std::string tooltip;
  std::optional<std::optional<RgbaImage>> overlay;

  BadgeOps ops() {
    BadgeOps o;
    o.log = [this](std::string_view l) { log.emplace_back(l); };
    o.tray_exists = [this] { return tray; };
    o.set_tray_tooltip = [this](const std::string& t) -> Result<void> {
      calls.push_back("tooltip");
      tooltip = t;
      return fail_at == "tooltip" ? Result<void>(fail("tooltip refused")) : Result<void>();
    };
    o.tray_icon_image = [this]() -> Result<RgbaImage> {
      calls.push_back("image");
      if (fail_at == "image") return fail("png: broken");
      return RgbaImage{32, 32, std::vector<std::uint8_t>(4096)};
    };
    o.set_tray_icon = [this](const RgbaImage&) -> Result<void> {
      calls.push_back("icon");
      return {};
    };
    o.main_window_exists = [this] { return window; };
    o.set_overlay_icon = [this](const std::optional<RgbaImage>& picture) -> Result<void> {
      calls.push_back("overlay");
      overlay = picture;
      return fail_at == "overlay" ? Result<void>(fail("no taskbar")) : Result<void>();
    };
    return o;
  }
};

TEST(SetUnreadBadge, StoresTheCountAndRedrawsTrayThenOverlay) {
  FakeOverlay f;
  TrayCallState state;
  ASSERT_TRUE(set_unread_badge(state, 3, f.ops()).ok());
  EXPECT_EQ(state.unread_count, 3u);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"tooltip", "image", "icon", "overlay"}));
  EXPECT_EQ(f.tooltip, "Wendro · Непрочитано: 3");
  ASSERT_TRUE(f.overlay && *f.overlay);
  EXPECT_EQ((*f.overlay)->rgba, badge_bitmap(3).rgba);
  EXPECT_EQ(f.log, (std::vector<std::string>{"tray: set_overlay_icon ok (overlay+ count=3)"}));

  FakeOverlay zero;
  ASSERT_TRUE(set_unread_badge(state, 0, zero.ops()).ok());
  EXPECT_EQ(zero.tooltip, "Wendro");
  ASSERT_TRUE(zero.overlay);
  EXPECT_FALSE(*zero.overlay) << "0 clears the overlay";
  EXPECT_EQ(zero.log, (std::vector<std::string>{"tray: set_overlay_icon ok (overlay- count=0)"}));
  EXPECT_EQ(badge_count_log_line(4294967295u), "wendro_set_badge_count: count=4294967295");
}

TEST(SetUnreadBadge, WhatFailsAndWhatIsOnlyLogged) {
  TrayCallState state;
  FakeOverlay tooltip;
  tooltip.fail_at = "tooltip";
  auto failed = set_unread_badge(state, 5, tooltip.ops());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "tooltip refused");
  EXPECT_EQ(state.unread_count, 5u);
  EXPECT_EQ(tooltip.calls, (std::vector<std::string>{"tooltip"}));

  FakeOverlay image;
  image.fail_at = "image";
  EXPECT_FALSE(set_unread_badge(state, 5, image.ops()).ok());
  EXPECT_FALSE(image.overlay);

  FakeOverlay overlay;
  overlay.fail_at = "overlay";
  EXPECT_TRUE(set_unread_badge(state, 12, overlay.ops()).ok());
  EXPECT_EQ(overlay.log,
            (std::vector<std::string>{"tray: set_overlay_icon failed (overlay+ count=12): no taskbar"}));

  FakeOverlay no_window;
  no_window.window = false;
  EXPECT_TRUE(set_unread_badge(state, 2, no_window.ops()).ok());
  EXPECT_EQ(no_window.calls, (std::vector<std::string>{"tooltip", "image", "icon"}));
  EXPECT_EQ(no_window.log,
            (std::vector<std::string>{"tray: set_overlay_icon skipped — main window not yet created"}));

  FakeOverlay no_tray;
  no_tray.tray = false;
  EXPECT_TRUE(set_unread_badge(state, 2, no_tray.ops()).ok());
  EXPECT_EQ(no_tray.calls, (std::vector<std::string>{"overlay"}));
}

}  // namespace
}  // namespace wendro
