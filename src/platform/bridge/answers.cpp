#include "platform/bridge/answers.h"

#include <atomic>

namespace wendro {

std::string page_json_text(const nlohmann::json& value) {
  // Commands may carry texts that are not UTF-8; replace rather than fail the answer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

InvokeBody InvokeBody::json_value(const nlohmann::json& value) {
  return {Kind::json, page_json_text(value)};
}

InvokeResponse answer_of(const Result<nlohmann::json>& outcome) {
  if (outcome) return {true, InvokeBody::json_value(*outcome)};
  return {false, InvokeBody::json_value(nlohmann::json(outcome.error()))};
}

struct InvokeResolver::State {
  std::atomic<bool> done{false};
  Sink sink;

  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    if (done.exchange(true) || !sink) return;
    try {
      sink({false, InvokeBody::json_value(nlohmann::json("the command ended without an answer"))});
    } catch (...) {
      // Shutting down: the page is going away with the loop.
    }
  }
};

InvokeResolver::InvokeResolver(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void InvokeResolver::respond(InvokeResponse response) const {
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(response));
}

bool InvokeResolver::answered() const {
  return state_ && state_->done.load();
}

}  // namespace wendro
