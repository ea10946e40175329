// The permission manifests, the resolved capability table and the access check.
#include "platform/access/access.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_tables.h"
#include "config/origins.h"
#include "platform/url/url.h"

namespace wendro {
namespace {

// ---- manifests ----

TEST(Manifests, CountsPerManifest) {
  // Expected counts for one manifest: its entries, the distinct commands named by its one-command
  // entries, and the members of its default group.
  struct Row {
    std::string_view key;
    std::size_t entries, commands, members;
  };
  // Rows are in byte order of the keys because the loop walks the table's iterator in step with
  // them. "core" sorts before "core:app" as a prefix, and "core:window" before "deep-link" because
  // 'c' < 'd'. Entries are twice the commands except for opener, where 7 = 2 * 3 + 1.
  const Row rows[] = {
      {"autostart", 6, 3, 3},        {"core", 0, 0, 9},
      {"core:app", 28, 14, 7},       {"core:event", 8, 4, 4},
      {"core:image", 10, 5, 5},      {"core:menu", 44, 22, 22},
      {"core:path", 16, 8, 8},       {"core:resources", 2, 1, 1},
      {"core:tray", 22, 11, 11},     {"core:webview", 36, 18, 4},
      {"core:window", 152, 76, 26},  {"deep-link", 8, 4, 1},
      {"global-shortcut", 10, 5, 0}, {"notification", 32, 16, 16},
      {"opener", 7, 3, 3},           {"store", 28, 14, 14},
      {"updater", 8, 4, 4},
  };
  // The table is iterated in key order below, so its ordering is part of what is tested.
  const ManifestTable table = build_manifest_table();
  // Asserting the size first keeps the iterator from running past end() while the rows are walked.
  ASSERT_EQ(table.size(), std::size(rows));
  auto manifest = table.begin();
  // by_rule counts entries that follow the allow-/deny- one-command naming rule. outside_rule
  // counts every other entry.
  std::size_t by_rule = 0;
  std::size_t outside_rule = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    ASSERT_EQ(manifest->first, row.key);  // byte order of the keys
    const PermissionManifest& m = manifest->second;
    // Every manifest, "core" included, must carry a default group whose id is "default".
    ASSERT_TRUE(m.default_group.has_value());
    EXPECT_EQ(m.default_group->id, "default");
    EXPECT_EQ(m.default_group->members.size(), row.members);
    EXPECT_EQ(m.entries.size(), row.entries);
    std::set<std::string> commands;
    for (const auto& [id, entry] : m.entries) {
      EXPECT_EQ(id, entry.id);
      // An entry follows the rule only when exactly one command sits on one side, none on the
      // other, and it has no scope in either direction.
      const bool one_allow = entry.allow_commands.size() == 1 && entry.deny_commands.empty();
      const bool one_deny = entry.deny_commands.size() == 1 && entry.allow_commands.empty();
      if ((one_allow || one_deny) && !entry.scope_allow && !entry.scope_deny) {
        // The single command comes from whichever side holds it.
        const std::string& command = one_allow ? entry.allow_commands[0] : entry.deny_commands[0];
        // The id must be derived from the prefix and the command, so a hand-named entry fails
        // here.
        EXPECT_EQ(id, permission_entry_id(one_allow ? "allow-" : "deny-", command));
        // Both entries exist for every command.
        EXPECT_TRUE(m.entries.contains(permission_entry_id(one_allow ? "deny-" : "allow-", command))) << id;
        // Both the allow and the deny entry of a command insert the same name, so the set ends at
        // half the rule entries. For example, core:menu has 44 entries and 22 commands.
        commands.insert(command);
        ++by_rule;
      } else {
        // The only entry in the whole table allowed outside the rule is opener's
        // allow-default-urls. Any other one fails both expectations below.
        ++outside_rule;
        EXPECT_EQ(row.key, "opener");
        EXPECT_EQ(id, "allow-default-urls");
      }
    }
    EXPECT_EQ(commands.size(), row.commands);
    // Every member names an entry of the same manifest, except the references of "core".
    for (const std::string& member : m.default_group->members) {
      // A "core" member such as "core:path:default" loses its last 8 characters, ":default",
      // leaving "core:path". That key must exist in the table.
      if (row.key == "core") {
        EXPECT_TRUE(member.ends_with(":default")) << member;
        EXPECT_TRUE(table.contains(member.substr(0, member.size() - 8))) << member;
      } else {
        // For every other manifest, each default member must be an entry id of that same manifest.
        EXPECT_TRUE(m.entries.contains(member)) << member;
      }
    }
    // Advancing the iterator here keeps it in step with the next row.
    ++manifest;
  }
  // 416 is the sum of all entry counts in the rows (417) less the one opener scope entry counted
  // by outside_rule.
  EXPECT_EQ(by_rule, 416u);
  EXPECT_EQ(outside_rule, 1u);
}

// Checks the id derivation, that one id can recur across manifests, and the one scope-only entry.
TEST(Manifests, EntryIdsAndTheOpenerScope) {
  // Underscores in the command become dashes after the prefix: "set_as_windows_menu_for_nsapp"
  // gives "allow-set-as-windows-menu-for-nsapp".
  EXPECT_EQ(permission_entry_id("allow-", "set_as_windows_menu_for_nsapp"),
            "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(permission_entry_id("deny-", "set_visible_on_all_workspaces"),
            "deny-set-visible-on-all-workspaces");

  const ManifestTable table = build_manifest_table();
  // One id in several manifests names a different command in each.
  EXPECT_EQ(table.at("core:window").entries.at("allow-close").allow_commands,
            std::vector<std::string>{"close"});
  EXPECT_EQ(table.at("core:resources").entries.at("allow-close").allow_commands,
            std::vector<std::string>{"close"});
  // "core" is only a group of references to other manifests' defaults. Its first member is path's
  // default, and it has no entries of its own.
  EXPECT_EQ(table.at("core").default_group->members.front(), "core:path:default");
  EXPECT_TRUE(table.at("core").entries.empty());

  // allow-default-urls grants no command itself. It only carries an allow scope with four URL
  // values and no deny scope.
  const PermissionEntry& urls = table.at("opener").entries.at("allow-default-urls");
  EXPECT_TRUE(urls.allow_commands.empty());
  EXPECT_TRUE(urls.deny_commands.empty());
  EXPECT_FALSE(urls.scope_deny.has_value());
  ASSERT_TRUE(urls.scope_allow.has_value());
  // Values are compared as JSON objects in this exact order.
  const std::vector<nlohmann::json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*urls.scope_allow, expected);
}

// ---- the resolved capability table ----

struct ExpectedKey {
  // The run-time name in the form "plugin:<plugin>|<command>", listed in the map's key order.
  std::string_view key;
  std::size_t times;  // 2 for the keys that hold the triple twice
};

// The 139 keys, each holding the triple once or twice.
const ExpectedKey kExpectedKeys[] = {
    {"plugin:app|bundle_type", 1},
    {"plugin:app|identifier", 1},
    {"plugin:app|name", 1},
    {"plugin:app|register_listener", 1},
    {"plugin:app|remove_listener", 1},
    {"plugin:app|shell_version", 1},
    {"plugin:app|version", 2},
    {"plugin:autostart|disable", 2},
    {"plugin:autostart|enable", 2},
    {"plugin:autostart|is_enabled", 2},
    {"plugin:deep-link|get_current", 1},
    {"plugin:event|emit", 2},
    {"plugin:event|emit_to", 1},
    {"plugin:event|listen", 2},
    {"plugin:event|unlisten", 1},
    {"plugin:image|from_bytes", 1},
    {"plugin:image|from_path", 1},
    {"plugin:image|new", 1},
    {"plugin:image|rgba", 1},
    {"plugin:image|size", 1},
    {"plugin:menu|append", 1},
    {"plugin:menu|create_default", 1},
    {"plugin:menu|get", 1},
    {"plugin:menu|insert", 1},
    {"plugin:menu|is_checked", 1},
    {"plugin:menu|is_enabled", 1},
    {"plugin:menu|items", 1},
    {"plugin:menu|new", 1},
    {"plugin:menu|popup", 1},
    {"plugin:menu|prepend", 1},
    {"plugin:menu|remove", 1},
    {"plugin:menu|remove_at", 1},
    {"plugin:menu|set_accelerator", 1},
    {"plugin:menu|set_as_app_menu", 1},
    {"plugin:menu|set_as_help_menu_for_nsapp", 1},
    {"plugin:menu|set_as_window_menu", 1},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 1},
    {"plugin:menu|set_checked", 1},
    {"plugin:menu|set_enabled", 1},
    {"plugin:menu|set_icon", 1},
    {"plugin:menu|set_text", 1},
    {"plugin:menu|text", 1},
    {"plugin:notification|batch", 1},
    {"plugin:notification|cancel", 1},
    {"plugin:notification|check_permissions", 1},
    {"plugin:notification|create_channel", 1},
    {"plugin:notification|delete_channel", 1},
    {"plugin:notification|get_active", 1},
    {"plugin:notification|get_pending", 1},
    {"plugin:notification|is_permission_granted", 1},
    {"plugin:notification|list_channels", 1},
    {"plugin:notification|notify", 2},
    {"plugin:notification|permission_state", 1},
    {"plugin:notification|register_action_types", 1},
    {"plugin:notification|register_listener", 1},
    {"plugin:notification|remove_active", 1},
    {"plugin:notification|request_permission", 1},
    {"plugin:notification|show", 1},
    {"plugin:opener|open_path", 1},
    {"plugin:opener|open_url", 2},
    {"plugin:opener|reveal_item_in_dir", 1},
    {"plugin:path|basename", 1},
    {"plugin:path|dirname", 1},
    {"plugin:path|extname", 1},
    {"plugin:path|is_absolute", 1},
    {"plugin:path|join", 1},
    {"plugin:path|normalize", 1},
    {"plugin:path|resolve", 1},
    {"plugin:path|resolve_directory", 1},
    {"plugin:resources|close", 1},
    {"plugin:store|clear", 1},
    {"plugin:store|delete", 1},
    {"plugin:store|entries", 1},
    {"plugin:store|get", 1},
    {"plugin:store|get_store", 1},
    {"plugin:store|has", 1},
    {"plugin:store|keys", 1},
    {"plugin:store|length", 1},
    {"plugin:store|load", 1},
    {"plugin:store|reload", 1},
    {"plugin:store|reset", 1},
    {"plugin:store|save", 1},
    {"plugin:store|set", 1},
    {"plugin:store|values", 1},
    {"plugin:tray|get_by_id", 1},
    {"plugin:tray|new", 1},
    {"plugin:tray|remove_by_id", 1},
    {"plugin:tray|set_icon", 1},
    {"plugin:tray|set_icon_as_template", 1},
    {"plugin:tray|set_menu", 1},
    {"plugin:tray|set_show_menu_on_left_click", 1},
    {"plugin:tray|set_temp_dir_path", 1},
    {"plugin:tray|set_title", 1},
    {"plugin:tray|set_tooltip", 1},
    {"plugin:tray|set_visible", 1},
    {"plugin:updater|check", 1},
    {"plugin:updater|download", 1},
    {"plugin:updater|download_and_install", 1},
    {"plugin:updater|install", 1},
    {"plugin:webview|get_all_webviews", 1},
    {"plugin:webview|internal_toggle_devtools", 1},
    {"plugin:webview|webview_position", 1},
    {"plugin:webview|webview_size", 1},
    {"plugin:window|available_monitors", 1},
    {"plugin:window|close", 1},
    {"plugin:window|current_monitor", 1},
    {"plugin:window|cursor_position", 1},
    {"plugin:window|get_all_windows", 1},
    {"plugin:window|hide", 1},
    {"plugin:window|inner_position", 1},
    {"plugin:window|inner_size", 1},
    {"plugin:window|internal_toggle_maximize", 1},
    {"plugin:window|is_always_on_top", 1},
    {"plugin:window|is_closable", 1},
    {"plugin:window|is_decorated", 1},
    {"plugin:window|is_enabled", 1},
    {"plugin:window|is_focused", 1},
    {"plugin:window|is_fullscreen", 1},
    {"plugin:window|is_maximizable", 1},
    {"plugin:window|is_maximized", 2},
    {"plugin:window|is_minimizable", 1},
    {"plugin:window|is_minimized", 1},
    {"plugin:window|is_resizable", 1},
    {"plugin:window|is_visible", 1},
    {"plugin:window|maximize", 1},
    {"plugin:window|minimize", 1},
    {"plugin:window|monitor_from_point", 1},
    {"plugin:window|outer_position", 1},
    {"plugin:window|outer_size", 1},
    {"plugin:window|primary_monitor", 1},
    {"plugin:window|scale_factor", 1},
    {"plugin:window|set_focus", 1},
    {"plugin:window|show", 1},
    {"plugin:window|start_dragging", 1},
    {"plugin:window|theme", 1},
    {"plugin:window|title", 1},
    {"plugin:window|toggle_maximize", 1},
    {"plugin:window|unmaximize", 1},
    {"plugin:window|unminimize", 1},
};

// Builds the shipped capability table once through a function-local static shared by the tests
// that call it. A build error is recorded as a non-fatal failure, and an empty table stands in, so
// the later size assertions fail instead of crashing.
const CapabilityTable& default_table() {
  static const CapabilityTable table = [] {
    Result<CapabilityTable> built = build_capability_table();
    if (!built) ADD_FAILURE() << built.error();
    // Moving out of the Result avoids copying the table into the static.
    return built ? std::move(built).value() : CapabilityTable{};
  }();
  return table;
}

std::string production_pattern() {
  return std::string(PRODUCTION_ORIGIN) + "/**";
}
std::string beta_pattern() {
  return std::string(BETA_ORIGIN) + "/**";
}

// Compares the resolved allow list, key by key and grant by grant, with kExpectedKeys.
TEST(CapabilityTable, ResolutionEqualsTheTable) {
  const CapabilityTable& table = default_table();
  // There must be exactly as many keys as kExpectedKeys lists (139).
  ASSERT_EQ(table.allow_list.size(), std::size(kExpectedKeys));
  // The map iterator walks alongside kExpectedKeys, so that array must stay sorted the way the map
  // orders its keys.
  auto row = table.allow_list.begin();
  for (const ExpectedKey& expected : kExpectedKeys) {
    SCOPED_TRACE(expected.key);
    ASSERT_EQ(row->first, expected.key);
    const GrantList& list = row->second;
    // Each key holds the triple (local, production, beta) once or twice, so a list has 3 or 6
    // grants.
    ASSERT_EQ(list.size(), 3 * expected.times);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const CommandGrant& grant = *list[i];
      // i % 3 gives the position within the triple: 0 is local with no pattern, 1 production, 2
      // beta. In a doubled list, positions 3 to 5 repeat the same order.
      switch (i % 3) {
        case 0:
          EXPECT_TRUE(grant.context.is_local());
          EXPECT_FALSE(grant.context.pattern.has_value());
          break;
        case 1:
          ASSERT_FALSE(grant.context.is_local());
          ASSERT_TRUE(grant.context.pattern.has_value());
          EXPECT_EQ(grant.context.pattern->text(), production_pattern());
          break;
        case 2:
          ASSERT_FALSE(grant.context.is_local());
          ASSERT_TRUE(grant.context.pattern.has_value());
          EXPECT_EQ(grant.context.pattern->text(), beta_pattern());
          break;
      }
      // Every grant is limited to the window label "main", names no webview label and refers to no
      // scope.
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].text(), "main");
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_ref.has_value());
    }
    ++row;
  }
  // The shipped configuration denies nothing, stores no scopes and does not look up names without
  // the plugin prefix.
  EXPECT_TRUE(table.deny_list.empty());
  EXPECT_TRUE(table.scope_store.empty());
  EXPECT_FALSE(table.check_shell_commands);

  // Only opener contributes a plugin scope, carrying the four URL values of allow-default-urls as
  // allowed values.
  ASSERT_EQ(table.plugin_scopes.size(), 1u);
  const ScopeRules& opener = table.plugin_scopes.at("opener");
  const std::vector<nlohmann::json> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener.allowed_values, urls);
  EXPECT_TRUE(opener.denied_values.empty());
}

// Tallies the allow list per plugin and cross-checks totals and pattern sharing.
TEST(CapabilityTable, CountsPerPlugin) {
  struct Row {
    // Keys of a plugin, how many of them are doubled, and their total grants. Grants = 3 * keys +
    // 3 * doubled, for example window: 3 * 36 + 3 * 1 = 111.
    std::size_t keys, doubled, entries;
  };
  const std::map<std::string, Row> expected = {
      {"app", {7, 1, 24}},           {"autostart", {3, 3, 18}}, {"deep-link", {1, 0, 3}},
      {"event", {4, 2, 18}},         {"image", {5, 0, 15}},     {"menu", {22, 0, 66}},
      {"notification", {16, 1, 51}}, {"opener", {3, 1, 12}},    {"path", {8, 0, 24}},
      {"resources", {1, 0, 3}},      {"store", {14, 0, 42}},    {"tray", {11, 0, 33}},
      {"updater", {4, 0, 12}},       {"webview", {4, 0, 12}},   {"window", {36, 1, 111}},
  };
  std::map<std::string, Row> counted;
  std::size_t labels = 0;
  std::size_t remote = 0;
  // Addresses of the compiled patterns. The set's size counts distinct compiled objects, not
  // grants.
  std::set<const void*> compiled;
  for (const auto& [key, list] : default_table().allow_list) {
    // The plugin name lies between "plugin:" (7 characters) and the bar. For "plugin:event|emit",
    // find gives 12 and substr(7, 5) gives "event".
    const std::string plugin = key.substr(7, key.find('|') - 7);
    Row& row = counted[plugin];
    ++row.keys;
    // A doubled key is one holding six grants.
    row.doubled += list.size() == 6 ? 1 : 0;
    row.entries += list.size();
    for (const GrantRef& grant : list) {
      // Sums every window and webview pattern over all grants.
      labels += grant->window_patterns.size() + grant->webview_patterns.size();
      if (grant->context.pattern) {
        ++remote;
        // Only remote grants carry a pattern to take the address of.
        compiled.insert(&grant->context.pattern->compiled());
      }
    }
  }
  // counted[plugin] value-initializes an all-zero Row for a plugin never seen, so a missing plugin
  // fails on its counts.
  for (const auto& [plugin, row] : expected) {
    SCOPED_TRACE(plugin);
    EXPECT_EQ(counted[plugin].keys, row.keys);
    EXPECT_EQ(counted[plugin].doubled, row.doubled);
    EXPECT_EQ(counted[plugin].entries, row.entries);
  }
  // Equal sizes after the loop rule out plugins that the expected map does not list.
  EXPECT_EQ(counted.size(), expected.size());
  // The entries share one compiled pattern per distinct text: the production and the beta pattern.
  EXPECT_EQ(labels, 444u);
  // Two of every three grants are remote: 444 / 3 * 2 = 296.
  EXPECT_EQ(remote, 296u);
  EXPECT_EQ(compiled.size(), 2u);
}

// A small manifest set for the resolution rules.
ManifestTable fixture_manifests() {
  // A minimal manifest set: "loop" whose default group refers to itself, and "core:thing" with two
  // allow entries and one deny entry.
  ManifestTable table;
  PermissionManifest loop;
  // The group names its own default, so expanding it never ends and must be cut off.
  loop.default_group = PermissionGroup{"default", {"loop:default"}};
  table["loop"] = loop;
  PermissionManifest thing;
  thing.default_group = PermissionGroup{"default", {"allow-go"}};
  // allow-go is also the only default member of "thing", so referencing both the default and the
  // entry grants go twice.
  thing.entries["allow-go"] = PermissionEntry{"allow-go", {"go"}, {}, {}, {}};
  thing.entries["deny-stop"] = PermissionEntry{"deny-stop", {}, {"stop"}, {}, {}};
  thing.entries["allow-missing"] = PermissionEntry{"allow-missing", {"missing"}, {}, {}, {}};
  table["core:thing"] = thing;
  return table;
}

// Each case resolves a list of references against the fixture and either checks the resulting
// counts or the exact error text.
TEST(CapabilityTable, ResolutionRules) {
  const ManifestTable manifests = fixture_manifests();
  struct Case {
    std::vector<std::string_view> refs;
    std::string error;  // empty: resolves
  };
  // The first case resolves. The others cover an unknown entry, an unknown manifest, a reference
  // with no manifest part, and a self-nesting group.
  const Case cases[] = {
      {{"core:thing:default", "core:thing:allow-go", "core:thing:deny-stop"}, ""},
      {{"core:thing:allow-nothing"}, "unknown permission core:thing:allow-nothing"},
      {{"nowhere:default"}, "unknown permission nowhere:default"},
      {{"default"}, "invalid permission reference default"},
      {{"loop:default"}, "permission groups nested too deep at loop:default"},
  };
  for (const Case& c : cases) {
    // resolve_permissions takes the manifest table and the raw reference list.
    Result<ResolvedPermissions> resolved = resolve_permissions(manifests, c.refs);
    if (c.error.empty()) {
      ASSERT_TRUE(resolved.ok()) << resolved.error();
      // The core prefix is dropped from run-time names; granting twice counts twice.
      EXPECT_EQ(resolved->allowed, (std::map<std::string, std::size_t, std::less<>>{{"plugin:thing|go", 2}}));
      // The deny entry contributes its command once, keyed by the same run-time name form.
      EXPECT_EQ(resolved->denied,
                (std::map<std::string, std::size_t, std::less<>>{{"plugin:thing|stop", 1}}));
    } else {
      ASSERT_FALSE(resolved.ok());
      EXPECT_EQ(resolved.error(), c.error);
    }
  }
}

// Each bad piece of a capability (reference, window label, webview label, URL pattern) must make
// the whole build fail.
TEST(CapabilityTable, BuildFailsOnWhatDoesNotResolveOrCompile) {
  const ManifestTable manifests = fixture_manifests();
  const std::string_view refs[] = {"core:thing:allow-go"};
  const std::string_view bad_refs[] = {"core:thing:allow-gone"};
  const std::string_view main[] = {"main"};
  // "main" followed by a trailing backslash, which the label pattern compiler must reject.
  const std::string_view bad_label[] = {"main\\"};
  const std::string_view urls[] = {"https://wendro.test/**"};
  // An unclosed parenthesis, which the URL pattern compiler must reject.
  const std::string_view bad_urls[] = {"https://wendro.test/(unclosed"};
  struct Case {
    // Built as an aggregate. The cases show the order identifier, flag, URL patterns, window
    // labels, webview labels, references.
    CapabilitySource capability;
    std::string_view error_start;  // empty: builds
  };
  // The same bad label is tried in the window and in the webview position, and both report the
  // same error text.
  const Case cases[] = {
      {{"c", true, urls, main, {}, refs}, ""},
      {{"c", true, urls, main, {}, bad_refs}, "unknown permission core:thing:allow-gone"},
      {{"c", true, urls, bad_label, {}, refs}, "invalid label pattern \"main\\\""},
      {{"c", true, urls, main, bad_label, refs}, "invalid label pattern \"main\\\""},
      {{"c", true, bad_urls, main, {}, refs}, "invalid URL pattern \"https://wendro.test/(unclosed\""},
  };
  for (const Case& c : cases) {
    // The two-argument overload builds from the given manifests and capability, unlike the
    // parameterless one used for the shipped table.
    Result<CapabilityTable> table = build_capability_table(manifests, c.capability);
    if (c.error_start.empty()) {
      ASSERT_TRUE(table.ok()) << table.error();
      // This one reference ends up as two grants under the run-time name, and nothing is denied.
      EXPECT_EQ(table->allow_list.at("plugin:thing|go").size(), 2u);
      EXPECT_EQ(table->deny_list.size(), 0u);
    } else {
      ASSERT_FALSE(table.ok()) << c.error_start;
      // Only the start of the error is fixed, so text appended after the pattern is allowed.
      EXPECT_TRUE(table.error().starts_with(c.error_start)) << table.error();
    }
  }
}

// ---- the check ----

CallOrigin remote_origin(std::string_view text) {
  // A URL that fails to parse fails the test but still yields a local origin, so the caller can
  // continue.
  Result<url::Url> parsed = url::parse_url(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed ? CallOrigin::remote(std::move(parsed).value()) : CallOrigin::local();
}

// Concatenation helper for building names and URLs from constants.
std::string text(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

// All tests of this suite share one authority built once from the shipped manifests and capability
// table.
class AccessCheck : public ::testing::Test {
 protected:
  // An ASSERT failing inside this static setup returns early and leaves authority_ null.
  static void SetUpTestSuite() {
    Result<CapabilityTable> table = build_capability_table();
    ASSERT_TRUE(table.ok()) << table.error();
    authority_ = build_access_authority(build_manifest_table(), std::move(table).value());
  }
  // Releases the shared authority after the last test of the suite.
  static void TearDownTestSuite() { authority_.reset(); }

  // Window and webview labels default to "main", the only label the shipped grants name.
  static AccessDecision check(std::string_view name, const CallOrigin& origin,
                              std::string_view window = "main", std::string_view webview = "main") {
    return authority_->check_plugin_call(name, window, webview, origin);
  }

  // An inline static member, so no out-of-class definition is needed.
  static inline std::shared_ptr<AccessAuthority> authority_;
};

TEST_F(AccessCheck, EveryKeyInEveryPlace) {
  struct Place {
    std::string what;
    std::optional<std::string> url;  // none: local content
    std::string_view window;
    std::string_view webview;
    int admitted_by;  // -1 refused, else the position of the matching entry in the triple
  };
  // The three admitted places map to positions 0, 1 and 2. Every refused place differs in exactly
  // one detail: the origin, the scheme, the port, a host that extends or merely ends with the
  // production host, the window label, or its case. A different webview label still admits because
  // no grant names webviews.
  const Place places[] = {
      {"local content", std::nullopt, "main", "main", 0},
      {"production page", text(PRODUCTION_ORIGIN, "/app"), "main", "main", 1},
      {"beta page with path, query and fragment", text(BETA_ORIGIN, "/channels/7/?tab=voice#msg-42"), "main",
       "main", 2},
      {"beta origin without a path", std::string(BETA_ORIGIN), "main", "main", 2},
      {"another webview label decides nothing", text(PRODUCTION_ORIGIN, "/app"), "main", "other", 1},
      {"dev page", text(DEV_ORIGIN, "/app"), "main", "main", -1},
      {"alt page", text(ALT_ORIGIN, "/app"), "main", "main", -1},
      {"production over http", text(text("http://", PRODUCTION_HOST), "/app"), "main", "main", -1},
      {"production on another port", text(PRODUCTION_ORIGIN, ":8443/app"), "main", "main", -1},
      {"host that starts with the production host", text(PRODUCTION_ORIGIN, ".evil.example/app"), "main",
       "main", -1},
      {"host that merely ends in the production host", text(text("https://x", PRODUCTION_HOST), "/app"),
       "main", "main", -1},
      {"window other, production page", text(PRODUCTION_ORIGIN, "/app"), "other", "main", -1},
      {"window other, local content", std::nullopt, "other", "main", -1},
      {"window label differing in case", std::nullopt, "Main", "main", -1},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    // The origin is built once per place and reused for all 139 keys.
    const CallOrigin origin = place.url ? remote_origin(*place.url) : CallOrigin::local();
    for (const ExpectedKey& key : kExpectedKeys) {
      SCOPED_TRACE(key.key);
      AccessDecision decision = check(key.key, origin, place.window, place.webview);
      // A refusal must carry no grants.
      if (place.admitted_by < 0) {
        EXPECT_EQ(decision.kind, AccessDecision::Kind::refused);
        EXPECT_TRUE(decision.grants.empty());
        continue;
      }
      ASSERT_EQ(decision.kind, AccessDecision::Kind::admitted);
      // The decision splits the name at the bar: "plugin:window|close" gives plugin "window" and
      // command "close".
      const std::size_t bar = key.key.find('|');
      EXPECT_EQ(decision.plugin, key.key.substr(7, bar - 7));
      EXPECT_EQ(decision.command, key.key.substr(bar + 1));
      // A doubled key carries two copies of the entry that matched.
      ASSERT_EQ(decision.grants.size(), key.times);
      // Every returned grant must be the triple position that the place expects, never another
      // one.
      for (const GrantRef& grant : decision.grants) {
        if (place.admitted_by == 0) {
          EXPECT_TRUE(grant->context.is_local());
        } else {
          ASSERT_TRUE(grant->context.pattern.has_value());
          EXPECT_EQ(grant->context.pattern->text(),
                    place.admitted_by == 1 ? production_pattern() : beta_pattern());
        }
      }
    }
  }
}

// The exact user-facing texts for a refused call and for an unknown command.
TEST_F(AccessCheck, RefusalAndNotFoundTexts) {
  EXPECT_EQ(access_refused_text("plugin:event|listen"), "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(command_not_found_text("plugin:event|listen"), "Command plugin:event|listen not found");
}

TEST_F(AccessCheck, NamesOutsideTheTableAreRefusedEverywhere) {
  // Names that must never match: near misses of real keys, truncated names, commands left out of
  // default groups, an empty group, and a name carrying the core prefix.
  const std::vector<std::string> names = {
      // differing from a key in case or by a blank
      "plugin:EVENT|listen", "plugin:event|Listen", "plugin:event|listen ", "plugin:event| listen",
      "plugin:event", "plugin:", "plugin:window|",
      // app and deep-link commands outside their default groups
      "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|default_window_icon",
      "plugin:app|fetch_data_store_identifiers", "plugin:app|remove_data_store", "plugin:app|set_app_theme",
      "plugin:app|set_dock_visibility", "plugin:deep-link|is_registered", "plugin:deep-link|register",
      "plugin:deep-link|unregister",
      // global-shortcut's group is empty
      "plugin:global-shortcut|is_registered", "plugin:global-shortcut|register",
      "plugin:global-shortcut|register_all", "plugin:global-shortcut|unregister",
      "plugin:global-shortcut|unregister_all",
      // the core prefix is not part of a key
      "plugin:core:window|close"};
  // Window commands with manifest entries but outside the window default group.
  const std::vector<std::string_view> window = {"center",
                                                "create",
                                                "destroy",
                                                "request_user_attention",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "start_resize_dragging"};
  const std::vector<std::string_view> webview = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_show"};
  // Guards the lists against accidental edits: 40 window and 14 webview commands.
  ASSERT_EQ(window.size(), 40u);
  ASSERT_EQ(webview.size(), 14u);
  std::vector<std::string> all = names;
  for (std::string_view c : window) all.push_back(text("plugin:window|", c));
  for (std::string_view c : webview) all.push_back(text("plugin:webview|", c));

  // The three origins that the shipped grants do admit, so any refusal comes from the name alone.
  const CallOrigin origins[] = {CallOrigin::local(), remote_origin(text(PRODUCTION_ORIGIN, "/app")),
                                remote_origin(text(BETA_ORIGIN, "/app"))};
  for (const std::string& name : all) {
    for (const CallOrigin& origin : origins) {
      AccessDecision decision = check(name, origin);
      EXPECT_EQ(decision.kind, AccessDecision::Kind::refused) << name;
      // lookup_grants must also return nothing for these names, not only check_plugin_call.
      EXPECT_TRUE(authority_->lookup_grants(name, "main", "main", origin).empty()) << name;
    }
  }
}

// The fetch channel name gives channel_fetch, and names not starting with exactly "plugin:" give
// shell, both without any grant lookup. The default table leaves check_shell_commands false.
TEST_F(AccessCheck, ChannelFetchAndShellNamesAreNotLookedUp) {
  const CallOrigin dev = remote_origin(text(DEV_ORIGIN, "/app"));
  // From a place that no entry admits, so a lookup would refuse.
  AccessDecision fetch = check(SHELL_CHANNEL_FETCH, dev, "other", "other");
  EXPECT_EQ(fetch.kind, AccessDecision::Kind::channel_fetch);
  EXPECT_TRUE(fetch.grants.empty());

  // Covers a shell name, a prefix differing only in case, a bare word and the empty string.
  for (std::string_view name : {"wendro_set_badge_count", "Plugin:event|listen", "plugin", ""}) {
    AccessDecision decision = check(name, dev, "other", "other");
    EXPECT_EQ(decision.kind, AccessDecision::Kind::shell) << name;
    EXPECT_TRUE(decision.grants.empty());
  }
}

TEST_F(AccessCheck, MatchesAreTheListedEntriesSharingTheirPatterns) {
  const CallOrigin production = remote_origin(text(PRODUCTION_ORIGIN, "/app"));
  // For a production page the lookup returns only the production grant of each copy of the triple.
  GrantList grants = authority_->lookup_grants("plugin:event|listen", "main", "main", production);
  const GrantList& listed = authority_->capabilities().allow_list.at("plugin:event|listen");
  ASSERT_EQ(grants.size(), 2u);
  ASSERT_EQ(listed.size(), 6u);
  // GrantRef equality compares pointers, so the results are the very grants at positions 1 and 4
  // of the stored list, not copies.
  EXPECT_EQ(grants[0], listed[1]);
  EXPECT_EQ(grants[1], listed[4]);
  // A plugin that copies the entry still shares the compiled pattern.
  CommandGrant copy = *grants[0];
  // The copy's pattern refers to the same compiled object as the stored grant's pattern.
  EXPECT_EQ(&copy.context.pattern->compiled(), &listed[1]->context.pattern->compiled());
}

// Fixture tables for the rules this configuration does not exercise.
GrantRef grant(std::optional<std::string_view> remote, std::vector<std::string_view> windows,
               std::vector<std::string_view> webviews = {}) {
  // Without a remote pattern the context stays as CommandGrant default-constructs it.
  CommandGrant g;
  if (remote) {
    Result<OriginPattern> pattern = OriginPattern::compile(*remote);
    EXPECT_TRUE(pattern.ok()) << pattern.error();
    // If compiling fails, the test has already failed and the context stays as
    // default-constructed.
    if (pattern) g.context = CallContext::remote(std::move(pattern).value());
  }
  // value() is called unchecked, so only label patterns known to compile may be passed.
  for (std::string_view w : windows) g.window_patterns.push_back(LabelPattern::compile(w).value());
  for (std::string_view w : webviews) g.webview_patterns.push_back(LabelPattern::compile(w).value());
  // The grant is shared as const so that several lists can hold the same grant.
  return std::make_shared<const CommandGrant>(std::move(g));
}

// Exercises rules the shipped table never triggers: a deny list, webview label globs, and lookups
// of names without the plugin prefix.
TEST(AccessRules, DenyListWebviewPatternsAndShellLookups) {
  const std::string production = production_pattern();
  CapabilityTable table;
  // go is allowed for local content and for production pages, both in window "main".
  table.allow_list["plugin:x|go"] = {grant(std::nullopt, {"main"}), grant(production, {"main"})};
  // The deny grant names a window no case uses, which shows a deny applies on context match alone.
  table.deny_list["plugin:x|go"] = {grant(production, {"nobody"})};
  // The cases show that either list may admit: "win-*" matches any window with that prefix, and
  // "?" stands for exactly one character, so "side-a" matches and "side-ab" does not.
  table.allow_list["plugin:x|glob"] = {grant(std::nullopt, {"win-*"}, {"side-?"})};
  // A name without the prefix that only resolves once check_shell_commands is set.
  table.allow_list["wendro_diag"] = {grant(std::nullopt, {"main"})};
  table.check_shell_commands = true;
  // An empty manifest table suffices, since every grant here is supplied directly.
  auto authority = build_access_authority({}, std::move(table));

  const CallOrigin local = CallOrigin::local();
  const CallOrigin page = remote_origin(text(PRODUCTION_ORIGIN, "/app"));
  struct Case {
    std::string_view name;
    const CallOrigin* origin;
    std::string_view window, webview;
    AccessDecision::Kind kind;
    std::size_t grants;
  };
  using K = AccessDecision::Kind;
  // Expected kind and grant count per call. The fetch channel is unaffected even from labels no
  // grant names.
  const Case cases[] = {
      {"plugin:x|go", &local, "main", "main", K::admitted, 1},
      // the deny entry's context matches: refused whatever its labels say
      {"plugin:x|go", &page, "main", "main", K::refused, 0},
      {"plugin:x|glob", &local, "win-7", "none", K::admitted, 1},
      {"plugin:x|glob", &local, "none", "side-a", K::admitted, 1},
      {"plugin:x|glob", &local, "none", "side-ab", K::refused, 0},
      {"plugin:x|glob", &page, "win-7", "side-a", K::refused, 0},
      // with check_shell_commands set, names without the prefix are looked up as well
      {"wendro_diag", &local, "main", "main", K::shell, 1},
      {"wendro_diag", &page, "main", "main", K::refused, 0},
      {"wendro_other", &local, "main", "main", K::refused, 0},
      {SHELL_CHANNEL_FETCH, &page, "x", "x", K::channel_fetch, 0},
  };
  for (const Case& c : cases) {
    // Calls the authority directly with explicit window and webview labels, bypassing the suite's
    // default labels.
    AccessDecision decision = authority->check_plugin_call(c.name, c.window, c.webview, *c.origin);
    EXPECT_EQ(decision.kind, c.kind) << c.name << " " << c.window << " " << c.webview;
    EXPECT_EQ(decision.grants.size(), c.grants) << c.name << " " << c.window << " " << c.webview;
  }
}

}  // namespace
}  // namespace wendro
