#include "tray/autostart_values.h"

#include <algorithm>

namespace wendro {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string autostart_run_value(std::string_view exe_path) {
  return "\"" + std::string(exe_path) + "\"";
}

std::array<std::uint8_t, 12> autostart_approved_value() {
  return {0x02};
}

bool windows_autostart_enabled(RunValueKind run, std::optional<std::span<const std::uint8_t>> approved) {
  if (run != RunValueKind::text) return false;
  if (!approved || approved->size() < 8) return true;
  const auto last = approved->last(8);
  return std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 0; });
}

bool xdg_autostart_approved(std::string_view entry_text) {
  bool in_main_group = false;
  while (!entry_text.empty()) {
    const auto end = entry_text.find('\n');
    const std::string_view line = trim_blanks(entry_text.substr(0, end));
    entry_text.remove_prefix(end == std::string_view::npos ? entry_text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
      return false;
  }
  return true;
}

}  // namespace wendro
