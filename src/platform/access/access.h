// The access check for the platform's plugin commands: the permission manifests, the resolved capability
// table and the authority that decides a page's call from the table alone.
//
// Thread: the authority may be consulted from any thread; it serialises lookups behind its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/call_origin.h"
#include "platform/url/label_pattern.h"
#include "platform/url/url_pattern.h"

namespace wendro {

// ---- permission manifests ----

struct PermissionEntry {
  std::string id;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

struct PermissionGroup {
  std::string id;
  // Entry ids of the same manifest, or (in "core" only) "plugin-key:group-id" references.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry, std::less<>> entries;  // key == entry id
};

// Plugin key ("autostart", "core", "core:window", ...) -> manifest.
using ManifestTable = std::map<std::string, PermissionManifest, std::less<>>;

// ---- capability table ----

struct CallContext {
  enum class Kind : std::uint8_t { local, remote };
  Kind kind = Kind::local;
  std::optional<OriginPattern> pattern;  // set when remote

  static CallContext local() { return {}; }
  static CallContext remote(OriginPattern p) { return {Kind::remote, std::move(p)}; }
  bool is_local() const { return kind == Kind::local; }
  // A remote pattern test that errs counts as no match.
  bool matches(const CallOrigin& origin) const;
};

struct CommandGrant {
  CallContext context;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_ref;  // id in CapabilityTable::scope_store
};

struct ScopeRules {
  std::vector<nlohmann::json> allowed_values;
  std::vector<nlohmann::json> denied_values;
};

// Entries never change once built, so a copy handed to a plugin is a shared reference (atomic count): the
// call path then costs no allocation per entry, and copies may travel to worker threads.
using GrantRef = std::shared_ptr<const CommandGrant>;
using GrantList = std::vector<GrantRef>;
using GrantMap = std::map<std::string, GrantList, std::less<>>;

struct CapabilityTable {
  GrantMap allow_list;  // command key ("plugin:window|close") -> non-empty list
  GrantMap deny_list;
  std::map<std::uint64_t, ScopeRules> scope_store;
  std::map<std::string, ScopeRules, std::less<>> plugin_scopes;  // plugin name ("opener") -> global scope
  bool check_shell_commands = false;
};

// ---- the check ----

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";
// The bridge's channel data fetch, never looked up.
inline constexpr std::string_view SHELL_CHANNEL_FETCH = "plugin:__SHELL_CHANNEL__|fetch";

// The outcome of the check in the call path. It holds views into the name it was given and allocates
// nothing unless the call is admitted (then it carries the matching grants).
struct AccessDecision {
  enum class Kind : std::uint8_t {
    shell,          // goes to the shell's own dispatcher (no "plugin:" prefix)
    channel_fetch,  // the bridge's channel fetch: passes without a lookup
    refused,        // answer with access_refused_text(name)
    admitted,       // goes to `plugin` with `command` and `grants`
  };
  Kind kind = Kind::refused;
  std::string_view plugin;   // between "plugin:" and the first "|"
  std::string_view command;  // after that "|"
  GrantList grants;
};

// "Command {} not allowed by ACL" with the full command name.
std::string access_refused_text(std::string_view name);
// "Command {} not found": for an admitted name that no plugin handles, or an unknown shell command.
std::string command_not_found_text(std::string_view name);

class AccessAuthority {
 public:
  AccessAuthority(ManifestTable manifests, CapabilityTable capabilities);

  // The matching entries of `key` in list order, or nothing. A deny-list match refuses whatever the allow
  // list says.
  GrantList lookup_grants(std::string_view key, std::string_view window_label, std::string_view webview_label,
                          const CallOrigin& origin) const;

  // The decision for one call that passed the invoke-key test.
  AccessDecision check_plugin_call(std::string_view name, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin) const;

  // The table is never changed after it is built, so plain references stay valid for the process.
  const CapabilityTable& capabilities() const { return capabilities_; }
  // The plugin-wide scope of `plugin`, or null.
  const ScopeRules* plugin_scope(std::string_view plugin) const;

 private:
  mutable std::mutex mutex_;
  ManifestTable manifests_;  // kept for the program's life; decisions come from the table alone
  CapabilityTable capabilities_;
};

// Takes both tables over; the window shell consults the result for every plugin command.
std::shared_ptr<AccessAuthority> build_access_authority(ManifestTable manifests,
                                                        CapabilityTable capabilities);

}  // namespace wendro
