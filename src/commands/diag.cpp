#include "commands/diag.h"

#include "config/app_config.h"
#include "log/log.h"

namespace wendro {

std::string json_value_text(const nlohmann::json& value) {
  // nlohmann's objects are ordered maps of std::string, whose comparison is by unsigned bytes.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void wendro_diag(const nlohmann::json& status) { write_log("wendro_diag: " + json_value_text(status)); }

std::string wendro_get_shell_version(const AppHandle& app) {
  (void)app;
  write_log("wendro_get_shell_version (bridge alive)");
  return std::string(version_text());
}

}  // namespace wendro
