// Argument readers the plugins need beyond the shell's own (platform/bridge_args.h), with the same
// error texts: "invalid args `KEY` for command `COMMAND`: REASON".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace wendro {

// A JSON number (whole or not).
Result<double> number_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
// A JSON array of strings.
Result<std::vector<std::string>> text_list_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key);

}  // namespace wendro
