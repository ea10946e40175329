// Answers to the page's calls: the body the page reads and the resolver that answers a call once.
//
// Threads: an InvokeResolver may be answered from any thread; the answer reaches the page through
// the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

// A value as the page receives it: compact JSON, with texts that are not UTF-8 repaired rather than
// refused.
std::string page_json_text(const nlohmann::json& value);

struct InvokeBody {
  enum class Kind : std::uint8_t { json, text, bytes };
  Kind kind = Kind::json;
  std::string data;  // JSON text, UTF-8 text or raw bytes

  static InvokeBody json_value(const nlohmann::json& value);
  static InvokeBody text(std::string text) { return {Kind::text, std::move(text)}; }
};

struct InvokeResponse {
  bool ok = true;
  InvokeBody body;
};

// A command's outcome as the page receives it: the JSON value, or the error text as a JSON string.
InvokeResponse answer_of(const Result<nlohmann::json>& outcome);

// Answers one call exactly once; copies share the call. Callable from any thread. A call whose
// last copy goes away unanswered is answered with an error, so no promise waits forever by mistake.
class InvokeResolver {
 public:
  using Sink = std::function<void(InvokeResponse)>;

  InvokeResolver() = default;  // answers into nothing
  explicit InvokeResolver(Sink sink);

  void respond(InvokeResponse response) const;
  void resolve(const nlohmann::json& value) const { respond({true, InvokeBody::json_value(value)}); }
  void reject(std::string_view text) const { respond({false, InvokeBody::json_value(nlohmann::json(text))}); }
  // answer_invoke: null/JSON on success, the error text otherwise.
  void answer(const Result<nlohmann::json>& outcome) const { respond(answer_of(outcome)); }
  void answer(const Result<void>& outcome) const { outcome ? resolve(nullptr) : reject(outcome.error()); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace wendro
