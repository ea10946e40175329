// The X keysym of each virtual-key code the key watch can arm, as numbers so that portable code needs
// no X header. The watch turns them into its keyboard's keycodes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace wendro::ptt {

struct VkKeysym {
  std::uint32_t vk;
  std::uint32_t keysym;
};

// Every mapped code: digits, letters, backquote, F1-F12, Tab, Escape, space, Return, and Alt, Ctrl and
// Shift with left and right kept apart.
std::span<const VkKeysym> vk_keysyms();

std::optional<std::uint32_t> x_keysym_for_vk(std::uint32_t vk);

}  // namespace wendro::ptt
