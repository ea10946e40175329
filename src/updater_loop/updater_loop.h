// The background check for a newer version: a log line, a desktop notification and the page event
// "updater:available" each time the release server offers one. Installing is the page's choice.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/app.h"
#include "platform/core/runtime.h"

namespace wendro {

struct UpdateAvailable {
  std::string version;
  std::string current_version;
};

// Compact JSON, "version" then "current_version".
std::string write_update_available(const UpdateAvailable& update);

inline constexpr std::string_view kUpdateTitle = "Доступно обновление Wendro";
std::string update_notification_body(std::string_view version);

struct UpdaterDelays {
  std::chrono::seconds first{45};
  std::chrono::seconds period{21600};
};

// The product's delays; a test build also reads "<first>,<period>" (seconds) from
// WENDRO_TEST_UPDATER_DELAYS.
UpdaterDelays updater_delays();
// "<first>,<period>" in whole seconds; nothing when the text is not two such numbers.
std::optional<UpdaterDelays> parse_updater_delays(std::string_view text);

// Never ends.
Task<void> updater_loop(AppHandle app);

}  // namespace wendro
