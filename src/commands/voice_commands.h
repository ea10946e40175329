// The voice commands: the page enters and leaves a voice channel and chooses its push-to-talk key.
#pragma once

#include "platform/bridge/bridge.h"
#include "platform/core/runtime.h"

namespace wendro {

// Worker tasks. Each holds the ptt_state lock for its whole decision and releases it before it
// answers: null, or the key's error text.
Task<void> wendro_set_ptt_key(InvokeCall call);
// Also tells every page the outcome of arming ("shell:ptt-status"), under the lock.
Task<void> wendro_enter_voice(InvokeCall call);
Task<void> wendro_leave_voice(InvokeCall call);

}  // namespace wendro
