// What the window shell is configured with: its settings, the windows it creates, the package
// identity, the embedded pages, the window icon and the access authority. The product builds one
// record at start; the shell reads it and never changes it.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/access/access.h"
#include "platform/base/result.h"
#include "platform/url/url.h"

namespace wendro {

// ---- semantic versions (SemVer 2.0.0) ----

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"; no part in ordering

  std::string to_string() const;
  // Precedence: numbers, then pre-release (a version with one ranks below the same without); build ignored.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  // Equal precedence; two versions that differ only in build metadata compare equal.
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

Result<SemVer> parse_semver(std::string_view text);

// ---- windows ----

enum class Theme : std::uint8_t { light, dark };
enum class TitleBarStyle : std::uint8_t { visible, transparent, overlay };
enum class BackgroundThrottling : std::uint8_t { disabled, suspend, throttle };
enum class ScrollBarStyle : std::uint8_t { default_style, fluent_overlay };

// What the window loads: a path of the application's own content, or an external URL.
struct WindowUrl {
  enum class Kind : std::uint8_t { app, external };
  Kind kind = Kind::app;
  std::string app_path = "index.html";  // when kind is app
  url::Url external;                    // when kind is external

  static WindowUrl app(std::string path) { return {Kind::app, std::move(path), {}}; }
  static WindowUrl external_url(url::Url u) { return {Kind::external, {}, std::move(u)}; }
  // The serialised form: the path, or the URL's href.
  std::string text() const { return kind == Kind::external ? external.href() : app_path; }
};

struct OverflowMargin {
  double width = 0;
  double height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

// The settings of a window, in the record's order. Defaults are those of a window nobody configured.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;     // label of the parent window
  std::optional<std::string> proxy_url;  // URL text
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
};

// ---- the settings record ----

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;  // allowed paths
};

enum class BridgePattern : std::uint8_t { brownfield, isolation };

struct SecurityConfig {
  std::optional<std::string> csp;      // for pages
  std::optional<std::string> dev_csp;  // for development builds
  bool freeze_prototype = false;
  AssetProtocolConfig asset_protocol;
  BridgePattern pattern = BridgePattern::brownfield;
  std::vector<std::string> capabilities;                      // names of the capabilities in force
  std::optional<std::map<std::string, std::string>> headers;  // extra response headers
};

struct TrayIconSettings {
  std::optional<std::string> id;
  std::string icon_path;
  std::optional<std::string> tooltip;
};

struct AppSwitches {
  bool with_global_page_api = false;
  std::optional<TrayIconSettings> tray_icon;
};

struct BuildConfig {
  std::string frontend_dist;
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
};

struct PackagingConfig {
  std::vector<std::string> icons;  // relative to config/
  std::string licence_file;
};

struct AppSettings {
  // identity
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  AppSwitches app;
  BuildConfig build;
  PackagingConfig packaging;
  // plugin name -> its settings, handed to the plugin as they are
  std::map<std::string, nlohmann::json> plugins;
};

// ---- package identity ----

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string code_name;
};

// ---- embedded content ----

// The pages compiled into the program, stored brotli-compressed and decompressed on each `content_get`.
class EmbeddedContent {
 public:
  using AssetMap = std::map<std::string, std::string_view, std::less<>>;  // absolute path -> compressed
  using HashMap = std::map<std::string, std::vector<std::string>, std::less<>>;

  EmbeddedContent(AssetMap assets, std::vector<std::string> global_hashes, HashMap page_hashes);

  void content_setup() {}
  // The decompressed bytes of the asset at `path` ("/" is "/index.html"), or nothing when the path is
  // not in the map.
  std::optional<std::string> content_get(std::string_view path) const;
  std::vector<std::pair<std::string_view, std::string_view>> content_entries() const;
  std::vector<std::string> content_csp_hashes(std::string_view path) const;

 private:
  AssetMap assets_;
  std::vector<std::string> global_hashes_;
  HashMap page_hashes_;
};

// ---- the product's web origins ----

// What the window shell must know of the product's web origins; handed to the Builder.
struct ProductOrigins {
  // Hosts of the deployment's pages (https, default port): they get the page API and the window shows them.
  std::vector<std::string> page_hosts;
  // URL patterns of the remote pages that may call the product's own commands (the own content may).
  std::vector<std::string> command_origin_patterns;
};

// ---- the whole record ----

struct AppConfig {
  AppSettings settings;
  PackageIdentity package;
  std::span<const std::uint8_t> window_icon;  // 32 x 32 RGBA, rows top to bottom
  std::shared_ptr<AccessAuthority> authority;
  std::unique_ptr<EmbeddedContent> content;
};

inline constexpr int WINDOW_ICON_SIZE = 32;

}  // namespace wendro
