/*
 * Runs a coroutine that never ends: it waits the first delay, then checks the release server and
 * sleeps the period between checks. Each offered update yields a log line, a desktop notification
 * posted to the main thread, and the JSON event "updater:available". A failure at any step is only
 * logged, and the next check still comes. The delays are the defaults unless a test build reads
 * valid ones from an environment variable.
 */
#include "updater_loop/updater_loop.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "log/log.h"
#include "platform/bridge/events.h"
#include "platform/core/desktop.h"
#include "platform/plugins/updater/updater_plugin.h"

namespace wendro {
namespace {

// Only text that is entirely decimal digits passes: "", " 5", "+5" and "12x" fail in from_chars or
// the end check, and "-3" parses but is rejected as negative.
std::optional<long> seconds_of(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The notification is the port's, on the main thread; its failure comes back there.
void notify_update(const AppHandle& app, const std::string& version) {
  desktop::Notification n{.app_name = app.config().settings.product_name,
                          .title = std::string(kUpdateTitle),
                          .body = update_notification_body(version)};
  // The notification is built here and moved into the closure; `posted` fails only when the
  // closure could not be queued, and the closure reports its own failure on the main thread.
  auto posted = run_main([app, n = std::move(n)] {
    desktop::notify(app, n, [](Result<std::uint32_t> id) {
      if (!id) write_log("updater_loop: notification failed: " + id.error());
    });
  });
  if (!posted) write_log("updater_loop: notification failed: " + posted.error());
}

Task<void> check_once(const AppHandle& app) {
  auto updater = updater::updater_handle(app);
  if (!updater) {
    write_log("updater_loop: handle failed: " + updater.error());
    co_return;
  }
  // The check blocks, so it runs through run_blocking; capturing by reference holds because the
  // result is awaited before this frame continues.
  auto offered = co_await run_blocking([&] { return updater::check(*updater); });
  if (!offered) {
    write_log("updater_loop: check failed: " + offered.error());
    co_return;
  }
  // The check succeeded but holds no update.
  if (!*offered) {
    write_log("updater_loop: no update available");
    co_return;
  }
  const updater::Update& update = **offered;
  write_log("updater_loop: " + update.version + " available (running " + update.current_version + ")");
  notify_update(app, update.version);
  auto payload = write_update_available({update.version, update.current_version});
  // A failed emit is only logged; the notification has already been posted.
  if (auto emitted = emit_event_text("updater:available", std::move(payload)); !emitted) {
    write_log("updater_loop: emit failed: " + emitted.error());
  }
}

}  // namespace

// json dumps escape each string, so the result is for example
// {"version":"1.2.0","current_version":"1.1.0"}.
std::string write_update_available(const UpdateAvailable& update) {
  return "{\"version\":" + nlohmann::json(update.version).dump() +
         ",\"current_version\":" + nlohmann::json(update.current_version).dump() + "}";
}

std::string update_notification_body(std::string_view version) {
  return "Версия " + std::string(version) + " готова к установке. Откройте Wendro и нажмите «Перезапустить».";
}

// "45,21600" gives 45 s and 21600 s; "0,10" is accepted with an immediate first check, "10,0" is
// rejected so checks never repeat without a pause, and "1,2,3" fails because only the first comma
// splits.
std::optional<UpdaterDelays> parse_updater_delays(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto first = seconds_of(text.substr(0, comma));
  auto period = seconds_of(text.substr(comma + 1));
  if (!first || !period || *period == 0) return std::nullopt;
  return UpdaterDelays{std::chrono::seconds(*first), std::chrono::seconds(*period)};
}

// A missing or invalid variable leaves the defaults of 45 s and 21600 s.
UpdaterDelays updater_delays() {
#ifdef WENDRO_TEST_SETTINGS
  if (const char* text = std::getenv("WENDRO_TEST_UPDATER_DELAYS")) {
    if (auto delays = parse_updater_delays(text)) return *delays;
  }
#endif
  return {};
}

Task<void> updater_loop(AppHandle app) {
  const UpdaterDelays delays = updater_delays();
  // The first check comes only after the first delay, never at once on start.
  co_await sleep_for(delays.first);
  for (;;) {
    co_await check_once(app);
    co_await sleep_for(delays.period);
  }
}

}  // namespace wendro
