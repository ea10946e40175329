// Assembly of the application configuration.
#include "config/app_config.h"

#include "config/access_tables.h"
#include "config/origins.h"
#include "platform/access/access.h"
#include "wendro/build_config.h"

namespace wendro {
namespace {

// Fails only if the production application URL does not parse, and the message names both the
// window and that URL.
Result<WindowConfig> main_window() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  auto url = url::parse_url(PRODUCTION_APP_URL);
  if (!url)
    return fail("window \"main\": invalid URL \"" + std::string(PRODUCTION_APP_URL) + "\": " + url.error());
  w.url = WindowUrl::external_url(std::move(url).value());
  w.user_agent = std::string(WINDOW_USER_AGENT);
  w.title = "Wendro";

  w.drag_drop_enabled = false;
  w.center = false;
  // The initial size is 1200 by 800, and the window cannot be shrunk below 800 by 600.
  w.width = 1200;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = false;  // the injected title bar draws the frame
  w.always_on_bottom = false;
  w.always_on_top = false;
  w.visible_on_all_workspaces = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.title_bar_style = TitleBarStyle::visible;
  w.hidden_title = false;
  w.accept_first_mouse = false;
  w.shadow = true;
  w.incognito = false;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  w.disable_input_accessory_view = false;
  w.scroll_bar_style = ScrollBarStyle::default_style;
  return w;
}

// The capability table comes from the no-argument overload, which builds its own manifest table,
// so the manifests are built once here and once inside that call.
Result<std::shared_ptr<AccessAuthority>> access_authority() {
  ManifestTable manifests = build_manifest_table();
  auto capabilities = build_capability_table();
  if (!capabilities) return Error{capabilities.error()};
  return build_access_authority(std::move(manifests), std::move(capabilities).value());
}

}  // namespace

std::string_view version_text() {
  return PACKAGE_VERSION_TEXT;
}

// The window is the only step here that can fail. Everything else is fixed values.
Result<AppSettings> build_app_settings() {
  AppSettings s;
  s.product_name = std::string(PRODUCT_NAME);
  s.version = std::string(PACKAGE_VERSION_TEXT);
  s.identifier = std::string(APP_IDENTIFIER);

  auto window = main_window();
  if (!window) return Error{window.error()};
  s.windows.push_back(std::move(window).value());

  // "default" is the identifier of `default_capability`, the capability the access tables are
  // built from.
  s.security.capabilities = {"default"};
  s.build.frontend_dist = "../dist";
  s.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};
  s.packaging.licence_file = "installer/LICENSE.txt";
  // Resetting these optionals leaves each setting absent.
  s.security.csp.reset();
  s.security.dev_csp.reset();
  s.security.freeze_prototype = false;
  s.security.asset_protocol = AssetProtocolConfig{false, {}};
  s.security.pattern = BridgePattern::brownfield;
  s.security.headers.reset();
  s.app.with_global_page_api = true;
  s.app.tray_icon.reset();  // setup builds the tray itself

  // The deep-link plugin's desktop entry lists the custom URL scheme "wendro".
  nlohmann::json deep_link = nlohmann::json::object();
  deep_link["desktop"] = nlohmann::json{{"schemes", {"wendro"}}};
  s.plugins["deep-link"] = std::move(deep_link);

  nlohmann::json updater = nlohmann::json::object();
  updater["active"] = true;
  updater["dialog"] = false;
  // The updater checks the single configured endpoint and verifies updates with the build's public
  // key. Its own dialog is turned off.
  updater["endpoints"] = nlohmann::json::array({std::string(UPDATE_ENDPOINT)});
  updater["pubkey"] = WENDRO_UPDATER_PUBKEY;
  s.plugins["updater"] = std::move(updater);
  return s;
}

Result<PackageIdentity> build_package_identity() {
  // Fails when the version text is not a valid semantic version, so `version_text` and the parsed
  // package version always come from the same constant.
  auto version = parse_semver(PACKAGE_VERSION_TEXT);
  if (!version) return Error{version.error()};
  return PackageIdentity{"Wendro", std::move(version).value(), "Wendro", "Wendro desktop shell", "wendro"};
}

// Steps run in order: settings, then package identity, then the content is moved to the heap, then
// the access authority is built. The first failure returns its error unchanged.
Result<AppConfig> generate_configuration(EmbeddedContent content) {
  auto settings = build_app_settings();
  if (!settings) return Error{settings.error()};
  auto package = build_package_identity();
  if (!package) return Error{package.error()};
  // The content moves to the heap before the authority is built. If that build fails, the
  // `unique_ptr` frees the content on return.
  auto heap_content = std::make_unique<EmbeddedContent>(std::move(content));
  auto authority = access_authority();
  if (!authority) return Error{authority.error()};

  AppConfig config;
  config.settings = std::move(settings).value();
  config.package = std::move(package).value();
  config.window_icon = default_window_icon();
  config.authority = std::move(authority).value();
  config.content = std::move(heap_content);
  return config;
}

}  // namespace wendro
