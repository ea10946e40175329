// The one capability the configuration names, "default".
#pragma once

#include "config/capabilities.h"

namespace wendro {

const CapabilitySource& default_capability();

}  // namespace wendro
