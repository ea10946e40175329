/*
 * Gates the shell's own commands by window label and call origin, and compiles the product's
 * origin patterns that the gate uses.
 */
#include "platform/bridge/admission.h"

#include <stdexcept>

namespace wendro {

bool admits_shell_command(std::string_view window_label, const CallOrigin& origin,
                          std::span<const OriginPattern> admitted) {
  // Only the window labelled "main" can pass. This holds even for local content.
  if (window_label != "main") return false;
  if (origin.is_local()) return true;
  for (const auto& pattern : admitted) {
    // A pattern test that returns an error counts as no match.
    auto matched = pattern.test(origin.url);
    if (matched && *matched) return true;
  }
  return false;
}

std::vector<OriginPattern> compile_command_origins(std::span<const std::string> patterns) {
  std::vector<OriginPattern> out;
  for (const auto& text : patterns) {
    auto compiled = OriginPattern::compile(text);
    if (!compiled) throw std::logic_error("bridge: admission pattern does not compile: " + compiled.error());
    out.push_back(std::move(*compiled));
  }
  return out;
}

}  // namespace wendro
