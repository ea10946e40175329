#include "commands/diag.h"

#include "config/app_config.h"
#include "log/log.h"
#include "platform/bridge/json_limits.h"

namespace wendro {

std::string json_value_text(const nlohmann::json& value) {
  // nlohmann's objects are ordered maps of std::string, whose comparison is by unsigned bytes.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> wendro_diag(const nlohmann::json& status) {
  // The dump recurses once per level: a status from a page is measured without recursion first.
  if (json_deeper_than(status, MAX_JSON_DEPTH)) return fail(too_deep_text());
  write_log("wendro_diag: " + json_value_text(status));
  return {};
}

std::string wendro_get_shell_version(const AppHandle& app) {
  (void)app;
  write_log("wendro_get_shell_version (bridge alive)");
  return std::string(version_text());
}

}  // namespace wendro
