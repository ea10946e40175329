// The two commands answered at once on the main thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

class AppHandle;

// Compact JSON, the members of every object in byte order of their keys.
std::string json_value_text(const nlohmann::json& value);

// Logs "wendro_diag: " + the status as compact JSON; a status nested deeper than MAX_JSON_DEPTH is
// refused unlogged.
Result<void> wendro_diag(const nlohmann::json& status);
// Logs "wendro_get_shell_version (bridge alive)"; answers the package version text.
std::string wendro_get_shell_version(const AppHandle& app);

}  // namespace wendro
