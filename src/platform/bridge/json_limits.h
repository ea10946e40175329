// Bounds on JSON from outside: a size and a nesting depth, checked before anything recursive (the
// library's copy, comparison and dump recurse once per level) touches the value.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

inline constexpr std::size_t MAX_CALL_BYTES = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// "the body is larger than the limit of 16777216 bytes"
std::string too_large_text();
// "the JSON nests deeper than the limit of 512 levels"
std::string too_deep_text();

// Parses `text` (at most MAX_CALL_BYTES) whose containers nest at most MAX_JSON_DEPTH deep; the
// depth is checked by a first pass that builds nothing and stops at the first level too many.
Result<nlohmann::json> parse_bounded_json(std::string_view text);

// Whether containers in `value` nest deeper than `limit` (an object or array alone is one level).
// Walks without recursion.
bool json_deeper_than(const nlohmann::json& value, std::size_t limit);

}  // namespace wendro
