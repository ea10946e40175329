/*
 * Reads typed values out of a command's JSON arguments and builds the error texts the bridge
 * answers with. Every reader goes through lookup, so arguments that are not an object have no
 * keys. An absent required key yields the missing-key text, and a present value of the wrong kind
 * yields a text that shows that value; both are wrapped in invalid_args_text. Optional readers
 * treat null like an absent key.
 */
#include "platform/bridge/bridge_args.h"

namespace wendro {
namespace {

// Answers a pointer into args, which is valid only while args lives. It answers nullptr both for
// an absent key and for args that are an array, null or a scalar.
const nlohmann::json* lookup(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// The missing-key text is nested as the reason: key "id" of command "x" gives "invalid args `id`
// for command `x`: command x missing required key id".
Error missing(std::string_view command, std::string_view key) {
  return fail(invalid_args_text(key, command, missing_key_text(command, key)));
}

Error wrong_type(std::string_view command, std::string_view key, const nlohmann::json& value, std::string_view expected) {
  // The replace handler turns invalid UTF-8 into replacement characters, so dump does not throw on
  // such strings.
  std::string shown = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Keeps the shown value at 64 characters at most: a 100-character dump becomes its first 61
  // characters plus "...".
  if (shown.size() > 64) shown = shown.substr(0, 61) + "...";
  return fail(invalid_args_text(key, command, "expected " + std::string(expected) + ", got " + shown));
}

constexpr std::string_view kFlag = "a boolean";
constexpr std::string_view kText = "a string";
constexpr std::string_view kCount = "a whole number from 0 to 4294967295";

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string unmanaged_state_text(std::string_view field, std::string_view command) {
  return "command `" + std::string(command) + "` needs the application state `" + std::string(field) +
         "`, which is not registered yet (setup has not run)";
}

Result<nlohmann::json> value_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* value = lookup(args, key);
  if (!value) return missing(command, key);
  return *value;
}

Result<bool> flag_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* value = lookup(args, key);
  if (!value) return missing(command, key);
  if (!value->is_boolean()) return wrong_type(command, key, *value, kFlag);
  return value->get<bool>();
}

Result<std::optional<bool>> optional_flag_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key) {
  const auto* value = lookup(args, key);
  // Null counts as absent, but a present non-null value of another kind is still an error.
  if (!value || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return wrong_type(command, key, *value, kFlag);
  return std::optional<bool>{value->get<bool>()};
}

Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* value = lookup(args, key);
  if (!value) return missing(command, key);
  if (!value->is_string()) return wrong_type(command, key, *value, kText);
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text_arg(const nlohmann::json& args, std::string_view command,
                                                     std::string_view key) {
  const auto* value = lookup(args, key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return wrong_type(command, key, *value, kText);
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::uint32_t> count_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* value = lookup(args, key);
  if (!value) return missing(command, key);
  // Parsed JSON holds non-negative integers as unsigned, built values may hold them as signed.
  const bool whole = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
  // The || short-circuits, so the unsigned read happens only for non-negative integers. -1 fails
  // as not whole, 4294967296 fails the bound, and 3.0 fails because a parsed float is not an
  // integer type.
  if (!whole || value->get<std::uint64_t>() > 0xFFFFFFFFull) return wrong_type(command, key, *value, kCount);
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

Result<double> number_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  // Reuses value_arg for the missing-key error; fail re-wraps that error only to change the result
  // type.
  auto value = value_arg(args, command, key);
  if (!value) return fail(value.error());
  if (!value->is_number()) return wrong_type(command, key, *value, "a number");
  return value->get<double>();
}

Result<std::vector<std::string>> text_list_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key) {
  auto value = value_arg(args, command, key);
  if (!value) return fail(value.error());
  if (!value->is_array()) return wrong_type(command, key, *value, "a list of strings");
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // The first non-string item stops the read, and the error shows the whole array rather than
    // the item. An empty array gives an empty list.
    if (!item.is_string()) return wrong_type(command, key, *value, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace wendro
