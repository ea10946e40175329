// The commands through which the page drives the tray, the unread badge, external links and desktop
// notifications.
#pragma once

#include "platform/bridge/bridge.h"
#include "platform/core/runtime.h"

namespace wendro {

// Worker tasks; each answers null or the error text.
Task<void> wendro_set_tray_call_state(InvokeCall call);
Task<void> wendro_set_badge_count(InvokeCall call);
Task<void> wendro_open_external(InvokeCall call);
Task<void> wendro_show_notification(InvokeCall call);

}  // namespace wendro
