// The command through which the page installs the update on offer.
#pragma once

#include "platform/bridge/bridge.h"
#include "platform/core/runtime.h"

namespace wendro {

// Worker task: checks afresh, downloads, verifies and hands over to the installer, then ends the
// process with code 0 without answering. Every failure is logged and answered with its text; no
// update on offer answers "no_update_available".
Task<void> wendro_apply_update(InvokeCall call);

}  // namespace wendro
