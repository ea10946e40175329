// The invoke key: the secret that the bridge script of the own pages carries and every call must show.
#pragma once

#include <string>
#include <string_view>

namespace wendro {

// The process's key: 16 bytes from getrandom(2) as Z85 (20 characters), made on the first call.
// The builder calls it first, so the key exists before any page.
const std::string& invoke_key();
// Constant-time comparison with the process's key.
bool invoke_key_matches(std::string_view given);

}  // namespace wendro
