/*
 * Reads typed command arguments: number_arg and text_list_arg fetch the key through value_arg,
 * pass its error on unchanged, and report a wrong type through wrong_type, which shows the
 * offending value cut short.
 */
#include "platform/plugin_args.h"

#include "platform/bridge_args.h"

namespace wendro {
namespace {

Error wrong_type(std::string_view command, std::string_view key, const nlohmann::json& value,
                 std::string_view expected) {
  // Compact JSON, with invalid UTF-8 replaced instead of throwing; anything over 64 characters is
  // cut to 61 plus "...", 64 in all.
  std::string shown = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (shown.size() > 64) shown = shown.substr(0, 61) + "...";
  return fail(invalid_args_text(key, command, "expected " + std::string(expected) + ", got " + shown));
}

}  // namespace

Result<double> number_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  auto value = value_arg(args, command, key);
  if (!value) return fail(value.error());
  // Whole and fractional numbers both pass; get<double> converts, so very large integers can lose
  // precision.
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
    // One non-string item fails the whole list, and the text shows the whole array, not just that
    // item.
    if (!item.is_string()) return wrong_type(command, key, *value, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace wendro
