// The PEM root certificates install telemetry verifies its server against, embedded at build time.
#pragma once

#include <string_view>

namespace wendro::assets {
extern const std::string_view telemetry_roots_pem;
}
