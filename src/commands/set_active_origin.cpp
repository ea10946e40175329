/*
 * Checks "url" first and the origin state second, rejecting on the first failure. It then copies
 * set_active's outcome out of the locked scope, so the answer is sent only after the lock is
 * released.
 */
#include "commands/set_active_origin.h"

#include <string>

#include "commands/command_args.h"
#include "origin/origin_state.h"

namespace wendro {

Task<void> wendro_set_active_origin(InvokeCall call) {
  auto url = text_arg(call.args, call.name, "url");
  if (!url) {
    call.resolver.reject(url.error());
    co_return;
  }
  auto state = state_arg<Locked<OriginState>>(call);
  if (!state) {
    call.resolver.reject(state.error());
    co_return;
  }
  Result<void> outcome;
  {
    auto origin = co_await (*state)->lock();
    outcome = set_active(*origin, *url);
  }  // released before the answer
  call.resolver.answer(outcome);
}

}  // namespace wendro
