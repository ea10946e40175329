#include "platform/linux/x_keysyms.h"

namespace wendro::gtk {
namespace {

// Letters map to their lower-case keysyms, the ones a keyboard map lists first.
constexpr VkKeysym kVkKeysyms[] = {
    {0x30, 0x0030},  // XK_0
    {0x31, 0x0031},  // XK_1
    {0x32, 0x0032},  // XK_2
    {0x33, 0x0033},  // XK_3
    {0x34, 0x0034},  // XK_4
    {0x35, 0x0035},  // XK_5
    {0x36, 0x0036},  // XK_6
    {0x37, 0x0037},  // XK_7
    {0x38, 0x0038},  // XK_8
    {0x39, 0x0039},  // XK_9
    {0x41, 0x0061},  // XK_a
    {0x42, 0x0062},  // XK_b
    {0x43, 0x0063},  // XK_c
    {0x44, 0x0064},  // XK_d
    {0x45, 0x0065},  // XK_e
    {0x46, 0x0066},  // XK_f
    {0x47, 0x0067},  // XK_g
    {0x48, 0x0068},  // XK_h
    {0x49, 0x0069},  // XK_i
    {0x4A, 0x006a},  // XK_j
    {0x4B, 0x006b},  // XK_k
    {0x4C, 0x006c},  // XK_l
    {0x4D, 0x006d},  // XK_m
    {0x4E, 0x006e},  // XK_n
    {0x4F, 0x006f},  // XK_o
    {0x50, 0x0070},  // XK_p
    {0x51, 0x0071},  // XK_q
    {0x52, 0x0072},  // XK_r
    {0x53, 0x0073},  // XK_s
    {0x54, 0x0074},  // XK_t
    {0x55, 0x0075},  // XK_u
    {0x56, 0x0076},  // XK_v
    {0x57, 0x0077},  // XK_w
    {0x58, 0x0078},  // XK_x
    {0x59, 0x0079},  // XK_y
    {0x5A, 0x007a},  // XK_z
    {0xC0, 0x0060},  // XK_grave
    {0x70, 0xffbe},  // XK_F1
    {0x71, 0xffbf},  // XK_F2
    {0x72, 0xffc0},  // XK_F3
    {0x73, 0xffc1},  // XK_F4
    {0x74, 0xffc2},  // XK_F5
    {0x75, 0xffc3},  // XK_F6
    {0x76, 0xffc4},  // XK_F7
    {0x77, 0xffc5},  // XK_F8
    {0x78, 0xffc6},  // XK_F9
    {0x79, 0xffc7},  // XK_F10
    {0x7A, 0xffc8},  // XK_F11
    {0x7B, 0xffc9},  // XK_F12
    {0x09, 0xff09},  // XK_Tab
    {0x1B, 0xff1b},  // XK_Escape
    {0x20, 0x0020},  // XK_space
    {0x0D, 0xff0d},  // XK_Return
    {0xA4, 0xffe9},  // XK_Alt_L
    {0xA5, 0xffea},  // XK_Alt_R
    {0xA2, 0xffe3},  // XK_Control_L
    {0xA3, 0xffe4},  // XK_Control_R
    {0xA0, 0xffe1},  // XK_Shift_L
    {0xA1, 0xffe2},  // XK_Shift_R
};

}  // namespace

std::span<const VkKeysym> vk_keysyms() {
  return kVkKeysyms;
}

std::optional<std::uint32_t> x_keysym_for_vk(std::uint32_t vk) {
  for (const auto& k : kVkKeysyms) {
    if (k.vk == vk) return k.keysym;
  }
  return std::nullopt;
}

KeycodeTable keycode_table(int min_keycode, int keycode_count, const unsigned long* keysyms,
                           int per_keycode) {
  KeycodeTable table{};
  for (int i = 0; i < keycode_count; ++i) {
    const int keycode = min_keycode + i;
    if (keycode < 0 || keycode >= static_cast<int>(table.size())) continue;
    for (int level = 0; level < per_keycode && level < 2; ++level) {
      const unsigned long keysym = keysyms[i * per_keycode + level];
      const VkKeysym* hit = nullptr;
      for (const auto& k : kVkKeysyms) {
        if (k.keysym == keysym) {
          hit = &k;
          break;
        }
      }
      if (hit != nullptr) {
        table[keycode] = hit->vk;
        break;
      }
    }
  }
  return table;
}

}  // namespace wendro::gtk
