// The command through which the page changes the active origin.
#pragma once

#include "platform/bridge/bridge.h"
#include "platform/core/runtime.h"

namespace wendro {

// Worker task: reads "url", locks origin_state for the whole of set_active (file write included) and
// answers null or set_active's error text. Writes no line of its own and does not navigate.
Task<void> wendro_set_active_origin(InvokeCall call);

}  // namespace wendro
