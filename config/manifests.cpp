/*
 * Holds the permission manifest of each plugin as constant string tables and expands them into the
 * table handed to the access authority. kManifests ties each key to its command names, its default
 * group and any URL scope entries. A compile-time check requires keys and command names to be in
 * strictly ascending byte order. build_manifest_table walks kManifests once. For each command it
 * makes an "allow-" and a "deny-" entry, then copies the default group, then adds the scope
 * entries.
 */
#include "config/manifests.h"

#include <algorithm>
#include <array>

namespace wendro {
namespace {

using Names = std::string_view;

// Command arrays must be in byte order, which the static_assert below enforces. Default arrays
// keep the group's own order and are not checked.
constexpr Names kAutostartCommands[] = {"disable", "enable", "is_enabled"};
constexpr Names kAutostartDefault[] = {"allow-enable", "allow-disable", "allow-is-enabled"};

// The core manifest has no commands, so it yields no allow/deny entries, only this default group.
// Each member is written as a manifest key followed by ":default".
constexpr Names kCoreDefault[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

constexpr Names kAppCommands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "shell_version",
    "version",
};
// Default members are entry ids, that is, the command with an "allow-" prefix and '_' written as
// '-' ("shell_version" becomes "allow-shell-version"). The compile-time check does not compare
// these names with the generated ids.
constexpr Names kAppDefault[] = {
    "allow-version",         "allow-name",        "allow-shell-version",
    "allow-identifier",      "allow-bundle-type", "allow-register-listener",
    "allow-remove-listener",
};

constexpr Names kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr Names kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr Names kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr Names kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                   "allow-size"};

// Byte order is plain character order. "set_as_window_menu" sorts before
// "set_as_windows_menu_for_nsapp" because, after the common "set_as_window", '_' (0x5F) is less
// than 's' (0x73).
constexpr Names kMenuCommands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr Names kMenuDefault[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

// Byte order here means, for example, "is_absolute" < "join" and "resolve" < "resolve_directory":
// a prefix sorts before any longer name it starts.
constexpr Names kPathCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                   "join",     "normalize", "resolve", "resolve_directory"};
constexpr Names kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

constexpr Names kResourcesCommands[] = {"close"};
constexpr Names kResourcesDefault[] = {"allow-close"};

constexpr Names kTrayCommands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr Names kTrayDefault[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-show-menu-on-left-click",
};

constexpr Names kWebviewCommands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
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
    "webview_position",
    "webview_show",
    "webview_size",
};
// This default group holds the reading commands and the devtools toggle, and none of the creating,
// moving or resizing commands listed above.
constexpr Names kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                     "allow-internal-toggle-devtools"};

constexpr Names kWindowCommands[] = {
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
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
    "set_focus",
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
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// As with the webview, the window's default group holds queries and the maximize toggle. No "set_"
// command appears in it.
constexpr Names kWindowDefault[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-internal-toggle-maximize",
};

constexpr Names kDeepLinkCommands[] = {"get_current", "is_registered", "register", "unregister"};
constexpr Names kDeepLinkDefault[] = {"allow-get-current"};

// global-shortcut has no default array. Its manifest still gets a "default" group, with no
// members.
constexpr Names kGlobalShortcutCommands[] = {"is_registered", "register", "register_all", "unregister",
                                             "unregister_all"};

constexpr Names kNotificationCommands[] = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};
constexpr Names kNotificationDefault[] = {
    "allow-is-permission-granted",
    "allow-request-permission",
    "allow-notify",
    "allow-register-action-types",
    "allow-register-listener",
    "allow-cancel",
    "allow-get-pending",
    "allow-remove-active",
    "allow-get-active",
    "allow-check-permissions",
    "allow-show",
    "allow-batch",
    "allow-list-channels",
    "allow-delete-channel",
    "allow-create-channel",
    "allow-permission-state",
};

constexpr Names kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// "allow-default-urls" is not derived from a command. It names the scope entry defined two lines
// below. "open_path" has no default member.
constexpr Names kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
constexpr Names kOpenerDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};
// The four globs each become a {"url": glob} object in the "allow-default-urls" entry's scope
// list.
constexpr UrlScopeEntrySource kOpenerScopes[] = {{"allow-default-urls", kOpenerDefaultUrls}};

constexpr Names kStoreCommands[] = {"clear",  "delete", "entries", "get",   "get_store", "has", "keys",
                                    "length", "load",   "reload",  "reset", "save",      "set", "values"};
constexpr Names kStoreDefault[] = {"allow-load",   "allow-get-store", "allow-set",     "allow-get",
                                   "allow-has",    "allow-delete",    "allow-clear",   "allow-reset",
                                   "allow-keys",   "allow-values",    "allow-entries", "allow-length",
                                   "allow-reload", "allow-save"};

constexpr Names kUpdaterCommands[] = {"check", "download", "download_and_install", "install"};
constexpr Names kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                     "allow-download-and-install"};

// Keys are in byte order: "core" < "core:app" because it is a prefix, and "core:window" <
// "deep-link" because 'c' < 'd'. If the declared count exceeds the initializers, the extra
// elements have empty keys. An empty key sorts before its predecessor, so the order check rejects
// it.
constexpr std::array<ManifestSource, 17> kManifests = {{
    {"autostart", kAutostartCommands, kAutostartDefault, {}},
    {"core", {}, kCoreDefault, {}},
    {"core:app", kAppCommands, kAppDefault, {}},
    {"core:event", kEventCommands, kEventDefault, {}},
    {"core:image", kImageCommands, kImageDefault, {}},
    {"core:menu", kMenuCommands, kMenuDefault, {}},
    {"core:path", kPathCommands, kPathDefault, {}},
    {"core:resources", kResourcesCommands, kResourcesDefault, {}},
    {"core:tray", kTrayCommands, kTrayDefault, {}},
    {"core:webview", kWebviewCommands, kWebviewDefault, {}},
    {"core:window", kWindowCommands, kWindowDefault, {}},
    {"deep-link", kDeepLinkCommands, kDeepLinkDefault, {}},
    {"global-shortcut", kGlobalShortcutCommands, {}, {}},
    {"notification", kNotificationCommands, kNotificationDefault, {}},
    {"opener", kOpenerCommands, kOpenerDefault, kOpenerScopes},
    {"store", kStoreCommands, kStoreDefault, {}},
    {"updater", kUpdaterCommands, kUpdaterDefault, {}},
}};

// A typo in the data would silently reorder or merge entries; catch it when compiling.
constexpr bool data_in_byte_order() {
  for (std::size_t i = 0; i < kManifests.size(); ++i) {
    // The comparison is strict, so a duplicated key such as two "core:app" entries also fails, not
    // only a swapped pair.
    if (i > 0 && !(kManifests[i - 1].key < kManifests[i].key)) return false;
    const auto& commands = kManifests[i].commands;
    // The inner loop starts at 1, so an empty command list, like core's, passes. Default groups
    // and scope entries are never checked.
    for (std::size_t j = 1; j < commands.size(); ++j) {
      if (!(commands[j - 1] < commands[j])) return false;
    }
  }
  return true;
}
// The check runs at compile time, so out-of-order or duplicate data stops the build instead of
// merging entries in the table at run time.
static_assert(data_in_byte_order(), "manifest keys and command names must be strictly ascending");

}  // namespace

// The span views the static array itself, so it stays valid for the whole program.
std::span<const ManifestSource> manifest_sources() {
  return kManifests;
}

// Each command character maps to exactly one output character, so reserving prefix plus command
// size is exact. Example: ("deny-", "remove_at") gives "deny-remove-at".
std::string permission_entry_id(std::string_view prefix, std::string_view command) {
  std::string id;
  id.reserve(prefix.size() + command.size());
  id.append(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

ManifestTable build_manifest_table() {
  ManifestTable table;
  for (const ManifestSource& source : kManifests) {
    PermissionManifest manifest;
    // Every manifest gets a group named "default", even when its source array is empty.
    PermissionGroup group{"default", {}};
    group.members.assign(source.default_group.begin(), source.default_group.end());
    manifest.default_group = std::move(group);
    for (std::string_view command : source.commands) {
      // The allow entry carries the command in its first list and the deny entry in its second.
      // The remaining fields stay empty.
      PermissionEntry allow{permission_entry_id("allow-", command), {std::string(command)}, {}, {}, {}};
      PermissionEntry deny{permission_entry_id("deny-", command), {}, {std::string(command)}, {}, {}};
      // The ids are copied first because the key and the entry are moved in the same call.
      // Argument evaluation order is unspecified, so moving allow.id alongside allow could leave
      // an empty key.
      std::string allow_id = allow.id;
      std::string deny_id = deny.id;
      // insert_or_assign would overwrite on a repeated id. The ascending-order check rules out
      // repeated command names within one manifest.
      manifest.entries.insert_or_assign(std::move(allow_id), std::move(allow));
      manifest.entries.insert_or_assign(std::move(deny_id), std::move(deny));
    }
    // Scope entries are added after the command entries, so a scope id equal to a generated id
    // would replace that entry.
    for (const UrlScopeEntrySource& scope : source.scope_entries) {
      std::vector<nlohmann::json> values;
      values.reserve(scope.allow_urls.size());
      for (std::string_view glob : scope.allow_urls) values.push_back(nlohmann::json{{"url", glob}});
      // A scope entry lists no commands in either list. It carries only its URL objects, with the
      // last field left unset.
      PermissionEntry entry{std::string(scope.id), {}, {}, std::move(values), std::nullopt};
      manifest.entries.insert_or_assign(std::string(scope.id), std::move(entry));
    }
    // Keys are unique by the order check, so no manifest replaces another here.
    table.insert_or_assign(std::string(source.key), std::move(manifest));
  }
  return table;
}

}  // namespace wendro
