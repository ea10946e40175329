/*
 * Runs the once-per-start telemetry post as a task. It opens the telemetry store under the app
 * data folder, loads or creates the install id, then derives and records the event kind and builds
 * the event. It posts the event with a curl client built from telemetry_roots_pem and a
 * five-second timeout. A failed store open, client build or post is logged as a skipped line and
 * ends the task; failed saves are ignored.
 */
#include "install_telemetry/telemetry_task.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "config/app_config.h"
#include "config/origins.h"
#include "config/telemetry_roots.h"
#include "install_telemetry/install_telemetry.h"
#include "log/log.h"
#include "origin/origin_state.h"
#include "platform/core/http.h"
#include "platform/plugins/path/paths.h"
#include "platform/plugins/store/store.h"

namespace wendro {
namespace {

constexpr std::chrono::milliseconds kPostTimeout{5000};

// The same file the page's store plugin opens under the roaming folder.
Result<std::shared_ptr<Store>> open_telemetry_store(const AppHandle& app) {
  auto folder = app_data_dir(app.config().settings.identifier);
  if (!folder) return Error{folder.error()};
  return open_store(*folder, kTelemetryStoreFile);
}

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Task<void> install_telemetry(AppHandle app) {
  // Without the store there is no install id, so nothing is posted.
  auto opened = open_telemetry_store(app);
  if (!opened) {
    write_log(telemetry_skipped_line(store_open_reason(opened.error())));
    co_return;
  }
  std::shared_ptr<Store> store = *opened;
  TelemetryStore access{
      .get = [&](std::string_view key) { return store->get(key); },
      .set = [&](std::string_view key, nlohmann::json value) { store->set(key, std::move(value)); },
      .save = [&] { return store->save(); }};

  const std::string id = load_install_id(access, [] { return new_uuid_v4(); });
  const std::string version(version_text());
  // The kind is read from the stored version before that version is overwritten below; writing
  // first would make every start a launch.
  const std::string kind(event_kind(store->get("last_seen_version"), version));
  store->set("last_seen_version", version);
  (void)store->save();  // a failed save is not reported
  write_log(telemetry_kind_line(kind, id, version));

  auto origin_state = load_origin_state();
  // With no saved origin state, events go to the production origin.
  const std::string url = telemetry_url(origin_state ? origin_state->active : std::string(PRODUCTION_ORIGIN));
  const TelemetryEvent event{.install_id = id,
                             .platform = "linux",
                             .shell_version = version,
                             .event_kind = kind,
                             .os_label = os_label(),
                             .locale = detect_locale(env_var, c_library_user_locale)};

  auto client = curl_json_post_client(std::string(assets::telemetry_roots_pem), kPostTimeout);
  if (!client) {
    write_log(telemetry_skipped_line(client_build_reason(client.error())));
    co_return;
  }
  const std::string body = write_telemetry_event(event);
  // The blocking post is handed to run_blocking. client, url and body live in the task's frame, so
  // the reference captures stay valid until the task resumes.
  auto status = co_await run_blocking([&] { return client->post_json(url, body); });
  if (!status) {
    write_log(telemetry_skipped_line(post_failed_reason(status.error())));
  } else if (*status >= 200 && *status <= 299) {
    write_log(telemetry_posted_line(*status));
  } else {
    write_log(telemetry_skipped_line(post_non_2xx_reason(*status)));
  }
}

}  // namespace wendro
