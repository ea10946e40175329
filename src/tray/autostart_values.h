// Starting with the user's session, as the two desktops record it. Windows: a Run value and an
// Explorer "StartupApproved" value, built here so a Windows port only writes them. Linux: an XDG
// autostart entry, which the session switches off with Hidden=true or X-GNOME-Autostart-enabled=false.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wendro {

// The value name under both Windows keys: the product name.
inline constexpr std::string_view kAutostartValueName = "Wendro";
inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's text (REG_SZ): the executable's full path between double quotes, no arguments.
std::string autostart_run_value(std::string_view exe_path);

// The StartupApproved value (REG_BINARY) that enabling writes: 02 and eleven zero bytes.
std::array<std::uint8_t, 12> autostart_approved_value();

enum class RunValueKind { absent, text, other };

// Enabled as the program reads it: the Run value is a text, and the StartupApproved key or its value
// is absent (nullopt), or the value is shorter than 8 bytes, or its last 8 bytes are all zero.
bool windows_autostart_enabled(RunValueKind run, std::optional<std::span<const std::uint8_t>> approved);

// False when the [Desktop Entry] group of the entry's text says Hidden=true or
// X-GNOME-Autostart-enabled=false; true otherwise.
bool xdg_autostart_approved(std::string_view entry_text);

}  // namespace wendro
