// What every command body reads from its call besides its arguments: the application handle, the
// calling window and the state it locks.
#pragma once

#include <memory>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"

namespace wendro {

// app_handle_arg: the application handle the bridge supplied.
Result<AppHandle> app_handle_arg(const InvokeCall& call);
// window_arg: the window of the calling webview.
Result<WindowHandle> window_arg(const InvokeCall& call);
// state_arg: the managed state S, or the bridge's error naming the field "state".
template <class S>
Result<std::shared_ptr<S>> state_arg(const InvokeCall& call) {
  std::shared_ptr<S> state = call.app ? call.app->template managed_state<S>() : nullptr;
  if (!state) return fail(unmanaged_state_text("state", call.name));
  return state;
}

}  // namespace wendro
