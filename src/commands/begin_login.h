// The command that starts a desktop login in the desktop's browser.
#pragma once

#include "platform/bridge/bridge.h"
#include "platform/core/runtime.h"

namespace wendro {

// Worker task: a nonce is made and remembered, then the active origin's login page is opened with it.
// Answers the nonce, or the opener's error text; writes no log line.
Task<void> wendro_begin_login(InvokeCall call);

}  // namespace wendro
