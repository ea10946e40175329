// Reading a command's JSON arguments, with the bridge's error texts: one set of readers for the
// shell's own commands and the plugins'.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

// "invalid args `KEY` for command `COMMAND`: REASON"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command COMMAND missing required key KEY"
std::string missing_key_text(std::string_view command, std::string_view key);
// A command that needs managed state before setup registered it.
std::string unmanaged_state_text(std::string_view field, std::string_view command);

// Each reader looks KEY up in ARGS (an object; anything else has no keys) and answers the value or
// the call's whole error text. Optional readers answer nothing for an absent key or null.
Result<nlohmann::json> value_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
Result<bool> flag_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
Result<std::optional<bool>> optional_flag_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key);
Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
Result<std::optional<std::string>> optional_text_arg(const nlohmann::json& args, std::string_view command,
                                                     std::string_view key);
// A whole JSON number from 0 to 4,294,967,295 (a number written with a fraction or exponent is not).
Result<std::uint32_t> count_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
// A JSON number (whole or not).
Result<double> number_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
// A JSON array of strings.
Result<std::vector<std::string>> text_list_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key);

}  // namespace wendro
