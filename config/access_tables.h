// The access tables that `generate_configuration` builds and hands to `build_access_authority`.
#pragma once

#include "config/capabilities.h"
#include "config/capability_default.h"
#include "config/manifests.h"
#include "platform/access/access.h"
#include "platform/base/result.h"

namespace wendro {

// The seventeen permission manifests (defined in config/manifests.cpp).
ManifestTable build_manifest_table();

// The capability "default" resolved against `manifests`; the no-argument form builds its own manifests.
Result<CapabilityTable> build_capability_table(const ManifestTable& manifests);
Result<CapabilityTable> build_capability_table();

}  // namespace wendro
