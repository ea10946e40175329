// The once-per-start post of the install, upgrade or launch event.
#pragma once

#include "platform/core/app.h"
#include "platform/core/runtime.h"

namespace wendro {

// Worker task: one post, its outcome logged; ends by itself and never fails the program.
Task<void> install_telemetry(AppHandle app);

}  // namespace wendro
