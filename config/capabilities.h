// Resolving a capability (its contexts and its permission references) against the permission manifests
// into the capability table that the access check consults.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/access/access.h"
#include "platform/base/result.h"

namespace wendro {

// A capability as written: where it admits calls from and which permissions it grants.
struct CapabilitySource {
  std::string_view identifier;
  bool local = true;                              // the application's own content
  std::span<const std::string_view> remote_urls;  // URL pattern texts, one entry per pattern
  std::span<const std::string_view> windows;      // label patterns
  std::span<const std::string_view> webviews;     // label patterns
  // "plugin-key:group-id" or "plugin-key:entry-id" ("core:window:allow-close", "store:default").
  std::span<const std::string_view> permissions;
};

// What the references stand for, before any pattern is compiled.
struct ResolvedPermissions {
  std::map<std::string, std::size_t, std::less<>> allowed;  // command key -> times granted
  std::map<std::string, std::size_t, std::less<>> denied;
  std::map<std::string, ScopeRules, std::less<>> plugin_scopes;  // plugin name -> added scope
};

// "plugin:" + the plugin key without a leading "core:" + "|" + the command.
std::string command_key(std::string_view plugin_key, std::string_view command);
// The plugin key without a leading "core:".
std::string_view plugin_name(std::string_view plugin_key);

// Fails on a reference to a manifest, group or entry that does not exist, and on groups nested too deep.
Result<ResolvedPermissions> resolve_permissions(const ManifestTable& manifests,
                                                std::span<const std::string_view> references);

// Each granted command gets, per grant, one entry for local content (when the capability admits it) and
// one per remote URL, in that order. Fails when a reference or a pattern does not resolve or compile.
Result<CapabilityTable> build_capability_table(const ManifestTable& manifests,
                                               const CapabilitySource& capability);

}  // namespace wendro
