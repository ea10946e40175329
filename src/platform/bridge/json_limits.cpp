/*
 * Enforces the size and nesting limits on JSON from pages. A SAX pass over the text counts
 * container depth and stops at the first level past MAX_JSON_DEPTH before a real parse builds any
 * value. json_deeper_than checks a value that is already built, using an explicit stack.
 */
#include "platform/bridge/json_limits.h"

#include <utility>
#include <vector>

namespace wendro {

namespace {

// Counts open containers and stops the parse at the first one past the limit; keeps nothing.
struct DepthCheck final : nlohmann::json_sax<nlohmann::json> {
  std::size_t depth = 0;
  bool too_deep = false;

  bool open() {
    // The outermost container is depth 1, so exactly MAX_JSON_DEPTH levels pass and the next
    // start_object or start_array stops the parse.
    if (++depth <= MAX_JSON_DEPTH) return true;
    too_deep = true;
    return false;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Returning false makes sax_parse answer false; too_deep is what tells a depth stop apart from a
  // syntax error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

}  // namespace

std::string too_large_text() {
  return "the body is larger than the limit of " + std::to_string(MAX_CALL_BYTES) + " bytes";
}

std::string too_deep_text() {
  return "the JSON nests deeper than the limit of " + std::to_string(MAX_JSON_DEPTH) + " levels";
}

Result<nlohmann::json> parse_bounded_json(std::string_view text) {
  if (text.size() > MAX_CALL_BYTES) return fail(too_large_text());
  DepthCheck check;
  const bool valid = nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true);
  // Checked before `valid`, because a stopped depth pass also reports the text as invalid.
  if (check.too_deep) return fail(too_deep_text());
  if (!valid) return fail("the body is not valid JSON");
  // A second parse, without exceptions, builds the value only after the first pass has shown the
  // nesting is within the limit.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("the body is not valid JSON");
  return value;
}

bool json_deeper_than(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    // Scalars never count. With [[1]] and a limit of 1, the outer array is depth 1 and the inner
    // one depth 2 > 1, so the answer is true.
    if (depth > limit) return true;
    for (const auto& child : *node) {
      if (child.is_structured()) stack.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

}  // namespace wendro
