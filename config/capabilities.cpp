/*
 * Turns a capability's permission references into counted command keys and per-plugin scope
 * values, then into grant lists with compiled patterns. `resolve_permissions` drives a `Resolver`,
 * which follows each "plugin-key:id" reference either to a manifest's default group or to a single
 * entry. A group's members are expanded recursively, up to a nesting limit.
 * `build_capability_table` then builds the allow map and the deny map through `build_grants`, and
 * both share one `PatternCache` so each distinct pattern text is compiled once per table. Every
 * step stops at the first error and passes its text upward.
 */
#include "config/capabilities.h"

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/access_tables.h"

namespace wendro {
namespace {

// The manifest "core" nests one level; anything deeper is a broken table.
constexpr int kMaxNesting = 4;

// Keeps the manifests by reference, so they must outlive the resolver. It counts command keys
// instead of collecting a set, so a command granted twice ends with a count of 2.
struct Resolver {
  const ManifestTable& manifests;
  ResolvedPermissions out;

  Result<void> add_entry(std::string_view plugin_key, const PermissionEntry& entry) {
    // For example, plugin key "core:window" with command "close" adds one to the count for
    // `PLUGIN_PREFIX` + "window|close".
    for (const std::string& command : entry.allow_commands) ++out.allowed[command_key(plugin_key, command)];
    for (const std::string& command : entry.deny_commands) ++out.denied[command_key(plugin_key, command)];
    if (entry.scope_allow || entry.scope_deny) {
      std::string_view name = plugin_name(plugin_key);
      // The transparent comparator lets the view be looked up directly; a `std::string` key is
      // built only when the plugin has no scope yet.
      auto scope = out.plugin_scopes.find(name);
      if (scope == out.plugin_scopes.end())
        scope = out.plugin_scopes.emplace(std::string(name), ScopeRules{}).first;
      if (entry.scope_allow) {
        // Values are appended in reference order and never deduplicated, so the same scope value
        // granted twice appears twice.
        scope->second.allowed_values.insert(scope->second.allowed_values.end(), entry.scope_allow->begin(),
                                            entry.scope_allow->end());
      }
      if (entry.scope_deny) {
        scope->second.denied_values.insert(scope->second.denied_values.end(), entry.scope_deny->begin(),
                                           entry.scope_deny->end());
      }
    }
    return {};
  }

  // `reference` is "plugin-key:id"; plugin keys may hold a colon themselves, ids never do.
  Result<void> add_reference(std::string_view reference, int depth) {
    // Top-level references arrive with depth 0, so depths 0 to 4 are accepted and a reference
    // reached through a fifth level of nesting fails.
    if (depth > kMaxNesting) return fail("permission groups nested too deep at " + std::string(reference));
    // The last colon splits the text, so "core:window:allow-close" gives key "core:window" and id
    // "allow-close". The check then refuses a text with no colon, with a leading colon, or with
    // nothing after the colon.
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size()) {
      return fail("invalid permission reference " + std::string(reference));
    }
    std::string_view plugin_key = reference.substr(0, colon);
    std::string_view id = reference.substr(colon + 1);
    auto manifest = manifests.find(plugin_key);
    if (manifest == manifests.end()) return fail("unknown permission " + std::string(reference));
    const PermissionManifest& m = manifest->second;
    // The default group is checked before the entries, so an entry whose id equals the group's id
    // is never reached through this reference.
    if (m.default_group && m.default_group->id == id) {
      for (const std::string& member : m.default_group->members) {
        // A member is an entry of the same manifest, or in "core" a reference to another manifest's group.
        if (auto entry = m.entries.find(member); entry != m.entries.end()) {
          if (auto added = add_entry(plugin_key, entry->second); !added) return added;
        } else if (member.find(':') != std::string::npos) {
          if (auto added = add_reference(member, depth + 1); !added) return added;
        } else {
          return fail("unknown permission " + std::string(plugin_key) + ":" + member);
        }
      }
      return {};
    }
    auto entry = m.entries.find(id);
    if (entry == m.entries.end()) return fail("unknown permission " + std::string(reference));
    return add_entry(plugin_key, entry->second);
  }
};

// Every grant of a capability repeats the same few pattern texts: each distinct text is compiled once per
// table build, and the grants share its compiled form. Compiling at first use keeps which error a broken
// capability reports.
class PatternCache {
 public:
  // Fails on the first text that does not compile, and the error names that text. Texts before it
  // stay cached.
  Result<std::vector<LabelPattern>> labels(std::span<const std::string_view> texts) {
    std::vector<LabelPattern> patterns;
    patterns.reserve(texts.size());
    for (std::string_view text : texts) {
      auto pattern = compiled(labels_, text);
      if (!pattern) return fail("invalid label pattern \"" + std::string(text) + "\": " + pattern.error());
      patterns.push_back(std::move(pattern).value());
    }
    return patterns;
  }

  Result<OriginPattern> origin(std::string_view text) { return compiled(origins_, text); }

 private:
  std::map<std::string, LabelPattern, std::less<>> labels_;
  std::map<std::string, OriginPattern, std::less<>> origins_;

  template <class Pattern>
  static Result<Pattern> compiled(std::map<std::string, Pattern, std::less<>>& known, std::string_view text) {
    auto found = known.find(text);
    if (found == known.end()) {
      Result<Pattern> pattern = Pattern::compile(text);
      if (!pattern) return fail(pattern.error());
      found = known.emplace(std::string(text), std::move(pattern).value()).first;
    }
    return found->second;
  }
};

// One entry per context of the capability.
Result<void> append_contexts(const CapabilitySource& capability, PatternCache& cache, GrantList& list) {
  // Each context gets its own copy of both label lists. After the first call, the lists come from
  // the cache.
  auto make = [&](CallContext context) -> Result<void> {
    Result<std::vector<LabelPattern>> windows = cache.labels(capability.windows);
    if (!windows) return fail(windows.error());
    Result<std::vector<LabelPattern>> webviews = cache.labels(capability.webviews);
    if (!webviews) return fail(webviews.error());
    list.push_back(std::make_shared<const CommandGrant>(CommandGrant{
        std::move(context), std::move(windows).value(), std::move(webviews).value(), std::nullopt}));
    return {};
  };
  // The local context comes first, then one remote context per URL pattern text in declared order,
  // which is the order the header promises.
  if (capability.local) {
    if (auto made = make(CallContext::local()); !made) return made;
  }
  for (std::string_view text : capability.remote_urls) {
    Result<OriginPattern> pattern = cache.origin(text);
    if (!pattern) return fail(pattern.error());
    if (auto made = make(CallContext::remote(std::move(pattern).value())); !made) return made;
  }
  return {};
}

Result<GrantMap> build_grants(const std::map<std::string, std::size_t, std::less<>>& counts,
                              const CapabilitySource& capability, PatternCache& cache) {
  // With local content admitted and two remote patterns, `per_grant` is 3. A command granted twice
  // then reserves 6 entries.
  const std::size_t per_grant = (capability.local ? 1 : 0) + capability.remote_urls.size();
  GrantMap grants;
  for (const auto& [key, times] : counts) {
    GrantList list;
    list.reserve(per_grant * times);
    for (std::size_t i = 0; i < times; ++i) {
      if (auto appended = append_contexts(capability, cache, list); !appended) return fail(appended.error());
    }
    // A capability without any context grants nothing; an empty list would only mislead a reader.
    if (!list.empty()) grants.insert_or_assign(key, std::move(list));
  }
  return grants;
}

}  // namespace

// Returns a view into `plugin_key`, so the caller's text must outlive the result. "core:window"
// gives "window", and "store" is returned unchanged.
std::string_view plugin_name(std::string_view plugin_key) {
  constexpr std::string_view core = "core:";
  return plugin_key.starts_with(core) ? plugin_key.substr(core.size()) : plugin_key;
}

std::string command_key(std::string_view plugin_key, std::string_view command) {
  std::string_view name = plugin_name(plugin_key);
  std::string key;
  // Reserves the exact final length so the four appends never reallocate.
  key.reserve(PLUGIN_PREFIX.size() + name.size() + 1 + command.size());
  key.append(PLUGIN_PREFIX).append(name).append("|").append(command);
  return key;
}

Result<ResolvedPermissions> resolve_permissions(const ManifestTable& manifests,
                                                std::span<const std::string_view> references) {
  // References are resolved in order, and the first failing one ends the whole resolution.
  Resolver resolver{manifests, {}};
  for (std::string_view reference : references) {
    if (auto added = resolver.add_reference(reference, 0); !added) return fail(added.error());
  }
  return std::move(resolver.out);
}

Result<CapabilityTable> build_capability_table(const ManifestTable& manifests,
                                               const CapabilitySource& capability) {
  Result<ResolvedPermissions> resolved = resolve_permissions(manifests, capability.permissions);
  if (!resolved) return fail(resolved.error());
  CapabilityTable table;
  PatternCache cache;
  // One cache serves both maps, so a pattern used by allowed and denied commands is compiled once.
  Result<GrantMap> allowed = build_grants(resolved->allowed, capability, cache);
  if (!allowed) return fail(allowed.error());
  table.allow_list = std::move(allowed).value();
  Result<GrantMap> denied = build_grants(resolved->denied, capability, cache);
  if (!denied) return fail(denied.error());
  table.deny_list = std::move(denied).value();
  table.plugin_scopes = std::move(resolved->plugin_scopes);
  // Set unconditionally, whatever the capability holds.
  table.check_shell_commands = false;
  return table;
}

Result<CapabilityTable> build_capability_table(const ManifestTable& manifests) {
  return build_capability_table(manifests, default_capability());
}

// Builds a fresh manifest table on each call.
Result<CapabilityTable> build_capability_table() {
  return build_capability_table(build_manifest_table());
}

}  // namespace wendro
