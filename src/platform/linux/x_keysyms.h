// The X keysym of each virtual-key code the key watch can arm, as numbers so that this map needs
// no X header. The watch turns them into its keyboard's keycodes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace wendro::gtk {

struct VkKeysym {
  std::uint32_t vk;
  std::uint32_t keysym;
};

// Every mapped code: digits, letters, backquote, F1-F12, Tab, Escape, space, Return, and Alt, Ctrl and
// Shift with left and right kept apart.
std::span<const VkKeysym> vk_keysyms();

std::optional<std::uint32_t> x_keysym_for_vk(std::uint32_t vk);

// Keycode -> virtual-key code of the mapped keys, 0 for every other keycode.
using KeycodeTable = std::array<std::uint32_t, 256>;

// The table for an X keyboard map: `keysyms` holds `per_keycode` keysyms for each of `keycode_count`
// keycodes from `min_keycode` on; a keycode takes the first of its first two levels that is mapped.
KeycodeTable keycode_table(int min_keycode, int keycode_count, const unsigned long* keysyms, int per_keycode);

}  // namespace wendro::gtk
