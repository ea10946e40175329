// Admission of the shell's own commands: which window and which pages may call them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/call_origin.h"
#include "platform/url/url_pattern.h"

namespace wendro {

// "Command {} not allowed by ACL" for the shell's own commands outside the three contexts.
bool admits_shell_command(std::string_view window_label, const CallOrigin& origin,
                          std::span<const OriginPattern> admitted);
// The product's admission patterns (ProductOrigins::command_origin_patterns), compiled once per
// application; one that does not compile is a broken build and throws std::logic_error.
std::vector<OriginPattern> compile_command_origins(std::span<const std::string> patterns);

}  // namespace wendro
