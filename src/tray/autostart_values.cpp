/*
 * Builds the Windows autostart registry values and decides from them whether autostart counts as
 * on. The XDG check is handed to the autostart plugin.
 */
#include "tray/autostart_values.h"

#include <algorithm>

#include "platform/plugins/autostart/autostart.h"

namespace wendro {
std::string autostart_run_value(std::string_view exe_path) {
  return "\"" + std::string(exe_path) + "\"";
}

std::array<std::uint8_t, 12> autostart_approved_value() {
  // Aggregate initialisation sets the first byte to 02 and zero-fills the other eleven.
  return {0x02};
}

bool windows_autostart_enabled(RunValueKind run, std::optional<std::span<const std::uint8_t>> approved) {
  if (run != RunValueKind::text) return false;
  if (!approved || approved->size() < 8) return true;
  const auto last = approved->last(8);
  return std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 0; });
}

bool xdg_autostart_approved(std::string_view entry_text) {
  return autostart::approved(entry_text);
}

}  // namespace wendro
