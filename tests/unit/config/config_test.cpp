#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/origins.h"

namespace wendro {
namespace {

using json = nlohmann::json;

const WindowConfig& main_window_of(const AppSettings& s) {
  EXPECT_EQ(s.windows.size(), 1u);
  return s.windows.at(0);
}

AppSettings settings() {
  auto s = build_app_settings();
  EXPECT_TRUE(s.ok()) << s.error();
  return std::move(s).value();
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

TEST(Origins, AreHttpsOriginsOfTheDeploymentHosts) {
  EXPECT_EQ(PRODUCTION_ORIGIN, "https://" + std::string(PRODUCTION_HOST));
  EXPECT_EQ(BETA_ORIGIN, "https://beta." + std::string(PRODUCTION_HOST));
  EXPECT_EQ(DEV_ORIGIN, "https://dev." + std::string(PRODUCTION_HOST));
  EXPECT_EQ(ALT_ORIGIN, "https://" + std::string(ALT_HOST));
  EXPECT_EQ(UPDATE_ENDPOINT, "https://" + std::string(RELEASE_HOST) + "/win/latest.json");
  for (auto origin : {PRODUCTION_ORIGIN, BETA_ORIGIN, DEV_ORIGIN, ALT_ORIGIN}) {
    auto parsed = url::parse_url(origin);
    ASSERT_TRUE(parsed.ok()) << origin;
    EXPECT_EQ(parsed->origin(), origin);  // already in serialised form: lower case, no slash, no port
  }
}

TEST(Origins, BootstrapTextHoldsTheBootstrapList) {
  EXPECT_NE(BOOTSTRAP_TEXT.find("\r\n  \"bootstrap\": [\r\n    \""), std::string_view::npos);
  json parsed = json::parse(BOOTSTRAP_TEXT);
  std::vector<std::string> expected(bootstrap_origins.begin(), bootstrap_origins.end());
  EXPECT_EQ(parsed, json({{"bootstrap", expected}}));
  EXPECT_EQ(expected, (std::vector<std::string>{std::string(PRODUCTION_ORIGIN), std::string(BETA_ORIGIN),
                                                std::string(ALT_ORIGIN)}));
}

TEST(Settings, IdentitySecuritySwitchesBuildAndPackaging) {
  AppSettings s = settings();
  EXPECT_EQ(s.product_name, "Wendro");
  EXPECT_EQ(s.version, "1.0.2");
  EXPECT_EQ(s.identifier, "ru.wendro.desktop");
  EXPECT_EQ(s.identifier.size(), 17u);

  EXPECT_FALSE(s.security.csp || s.security.dev_csp || s.security.headers);
  EXPECT_FALSE(s.security.freeze_prototype);
  EXPECT_FALSE(s.security.asset_protocol.enabled);
  EXPECT_TRUE(s.security.asset_protocol.scope.empty());
  EXPECT_EQ(s.security.pattern, BridgePattern::brownfield);
  EXPECT_EQ(s.security.capabilities, std::vector<std::string>{"default"});

  EXPECT_TRUE(s.app.with_global_page_api);
  EXPECT_FALSE(s.app.tray_icon);
  EXPECT_EQ(s.build.frontend_dist, "../dist");
  EXPECT_FALSE(s.build.dev_url || s.build.before_dev_command || s.build.before_build_command);
  EXPECT_EQ(s.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(s.packaging.licence_file, "installer/LICENSE.txt");
  for (const auto& file : s.packaging.icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(WENDRO_SOURCE_DIR) / "config" / file))
        << file;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(WENDRO_SOURCE_DIR) / "config" /
                                               s.packaging.licence_file));
}

TEST(Settings, MainWindow) {
  AppSettings s = settings();
  const WindowConfig& w = main_window_of(s);
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  ASSERT_EQ(w.url.kind, WindowUrl::Kind::external);
  EXPECT_EQ(w.url.external.href(), std::string(PRODUCTION_ORIGIN) + "/app");
  ASSERT_TRUE(w.user_agent);
  EXPECT_EQ(
      *w.user_agent,
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Wendro-Shell/1.0.2 "
      "Chrome/130.0.0.0 Safari/537.36");
  EXPECT_EQ(w.user_agent->size(), 130u);
  EXPECT_EQ(w.title, "Wendro");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.prevent_overflow);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_TRUE(w.shadow && w.resizable && w.visible && w.focus && w.allow_link_preview);
  EXPECT_FALSE(w.data_directory || w.additional_browser_args || w.devtools);
}

// Keys and values of the serialised window, row by row as the record lists them.
TEST(Settings, MainWindowSerialisedInRecordOrder) {
  const std::vector<std::pair<std::string, json>> rows = {
      {"label", "main"},
      {"create", true},
      {"url", std::string(PRODUCTION_ORIGIN) + "/app"},
      {"userAgent", std::string(WINDOW_USER_AGENT)},
      {"dragDropEnabled", false},
      {"center", false},
      {"x", nullptr},
      {"y", nullptr},
      {"width", 1200},
      {"height", 800},
      {"minWidth", 800},
      {"minHeight", 600},
      {"maxWidth", nullptr},
      {"maxHeight", nullptr},
      {"preventOverflow", nullptr},
      {"resizable", true},
      {"maximizable", true},
      {"minimizable", true},
      {"closable", true},
      {"title", "Wendro"},
      {"fullscreen", false},
      {"focus", true},
      {"focusable", true},
      {"transparent", false},
      {"maximized", false},
      {"visible", true},
      {"decorations", false},
      {"alwaysOnBottom", false},
      {"alwaysOnTop", false},
      {"visibleOnAllWorkspaces", false},
      {"contentProtected", false},
      {"skipTaskbar", false},
      {"windowClassname", nullptr},
      {"theme", nullptr},
      {"titleBarStyle", "visible"},
      {"trafficLightPosition", nullptr},
      {"hiddenTitle", false},
      {"acceptFirstMouse", false},
      {"tabbingIdentifier", nullptr},
      {"additionalBrowserArgs", nullptr},
      {"shadow", true},
      {"windowEffects", nullptr},
      {"incognito", false},
      {"parent", nullptr},
      {"proxyUrl", nullptr},
      {"zoomHotkeysEnabled", false},
      {"browserExtensionsEnabled", false},
      {"useHttpsScheme", false},
      {"devtools", nullptr},
      {"backgroundColor", nullptr},
      {"backgroundThrottling", nullptr},
      {"javascriptDisabled", false},
      {"allowLinkPreview", true},
      {"disableInputAccessoryView", false},
      {"dataDirectory", nullptr},
      {"dataStoreIdentifier", nullptr},
      {"scrollBarStyle", "default"},
  };
  ASSERT_EQ(rows.size(), 57u);
  auto out = window_config_to_json(main_window_of(settings()));
  ASSERT_EQ(out.size(), rows.size());
  std::size_t i = 0;
  for (const auto& [key, value] : out.items()) {
    EXPECT_EQ(key, rows[i].first) << "row " << i + 1;
    EXPECT_EQ(json(value), rows[i].second) << key;
    EXPECT_EQ(window_config_keys[i], rows[i].first);
    ++i;
  }
  EXPECT_EQ(out.dump().find("1200.0"), std::string::npos);
}

TEST(WindowConfigReader, RoundTripsAndAcceptsKebabCase) {
  WindowConfig w = main_window_of(settings());
  w.x = 10.5;
  w.prevent_overflow = OverflowMargin{4, 8};
  w.theme = Theme::dark;
  w.background_color = Color{1, 2, 255, 128};
  w.window_effects = WindowEffects{{"mica"}, "active", 6, std::nullopt};
  w.data_store_identifier =
      std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
  w.scroll_bar_style = ScrollBarStyle::fluent_overlay;
  auto first = window_config_to_json(w);
  auto read = window_config_from_json(json::parse(first.dump()));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(window_config_to_json(*read), first);
  EXPECT_EQ(read->url.kind, WindowUrl::Kind::external);

  auto kebab = window_config_from_json(json::parse(
      R"({"user-agent": "UA", "min-width": 500, "drag-drop-enabled": false, "title-bar-style": "overlay",
          "background-color": [10, 20, 30], "url": "index.html", "prevent-overflow": true})"));
  ASSERT_TRUE(kebab.ok()) << kebab.error();
  EXPECT_EQ(kebab->user_agent, "UA");
  EXPECT_EQ(kebab->min_width, 500);
  EXPECT_FALSE(kebab->drag_drop_enabled);
  EXPECT_EQ(kebab->title_bar_style, TitleBarStyle::overlay);
  ASSERT_TRUE(kebab->background_color);
  EXPECT_EQ(kebab->background_color->b, 30);
  EXPECT_EQ(kebab->background_color->a, 255);
  EXPECT_EQ(kebab->url.kind, WindowUrl::Kind::app);
  EXPECT_EQ(kebab->url.app_path, "index.html");
  EXPECT_EQ(kebab->prevent_overflow, PreventOverflow(true));
  EXPECT_EQ(kebab->width, 800);  // missing keys keep the defaults
}

TEST(WindowConfigReader, RejectsBadInputNamingTheKey) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"([])", "window settings: expected an object"},
      {R"({"widht": 3})", "window settings: unknown key \"widht\""},
      {R"({"minwidth": 3})", "window settings: unknown key \"minwidth\""},
      {R"({"minWidth": 3, "min-width": 4})",
       "window setting \"minWidth\" is given twice (also as \"min-width\")"},
      {R"({"width": "1200"})", "window setting \"width\": expected a number"},
      {R"({"max-height": true})", "window setting \"max-height\": expected a number"},
      {R"({"decorations": 0})", "window setting \"decorations\": expected true or false"},
      {R"({"theme": "Dark"})", "window setting \"theme\": expected one of \"light\", \"dark\""},
      {R"({"backgroundColor": "#12345"})", "window setting \"backgroundColor\": expected \"#rrggbb\""},
      {R"({"backgroundColor": [1, 2, 256]})", "window setting \"backgroundColor\": expected \"#rrggbb\""},
      {R"({"dataStoreIdentifier": [1, 2]})",
       "window setting \"dataStoreIdentifier\": expected an array of 16"},
      {R"({"trafficLightPosition": {"x": 1}})",
       "window setting \"trafficLightPosition\": expected an object"},
      {R"({"windowEffects": {"effects": ["a"], "blur": 1}})",
       "window setting \"windowEffects\": unknown key \"blur\""},
  };
  for (const auto& c : cases) {
    auto r = window_config_from_json(json::parse(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.input << " -> " << r.error();
  }
}

TEST(Settings, PluginEntriesExactly) {
  AppSettings s = settings();
  ASSERT_EQ(s.plugins.size(), 2u);
  EXPECT_EQ(s.plugins.at("deep-link"), json::parse(R"({"desktop": {"schemes": ["wendro"]}})"));

  const json& updater = s.plugins.at("updater");
  EXPECT_EQ(updater.size(), 4u);
  EXPECT_EQ(updater.at("active"), true);
  EXPECT_EQ(updater.at("dialog"), false);
  EXPECT_EQ(updater.at("endpoints"), json::array({std::string(UPDATE_ENDPOINT)}));
  EXPECT_EQ(updater.at("pubkey"), WENDRO_UPDATER_PUBKEY);

  // The key is the Base64 text of a whole minisign public-key file: comment line, then
  // base64("Ed" + key id (8) + Ed25519 key (32)).
  std::string pubkey = updater.at("pubkey");
  EXPECT_EQ(pubkey.size(), 152u);
  auto file = base64_decode(pubkey);
  ASSERT_FALSE(file.empty());
  std::string text(file.begin(), file.end());
  ASSERT_EQ(text.rfind("untrusted comment: ", 0), 0u);
  auto eol = text.find('\n');
  ASSERT_NE(eol, std::string::npos);
  std::string key_line = text.substr(eol + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  auto key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
}

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  const Case cases[] = {
      {"1.0.2", 1, 0, 2, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.2.3-alpha.1", 1, 2, 3, {"alpha", "1"}, {}},
      {"1.2.3-0a.-x--", 1, 2, 3, {"0a", "-x--"}, {}},
      {"1.2.3+build.007", 1, 2, 3, {}, {"build", "007"}},
      {"1.2.3-rc.1+exp.sha.5114f85", 1, 2, 3, {"rc", "1"}, {"exp", "sha", "5114f85"}},
      {"1.0.0-x-y+z-1", 1, 0, 0, {"x-y"}, {"z-1"}},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidVersionsWithClearText) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "invalid version \"\": expected major.minor.patch"},
      {"1.0", "invalid version \"1.0\": expected major.minor.patch"},
      {"1.0.0.0", "invalid version \"1.0.0.0\": expected major.minor.patch"},
      {"v1.0.0", "invalid version \"v1.0.0\": major version must be a non-negative integer"},
      {"1.x.0", "invalid version \"1.x.0\": minor version must be a non-negative integer"},
      {"1.0.-1", "invalid version \"1.0.-1\": patch version must be a non-negative integer"},
      {" 1.0.0", "invalid version \" 1.0.0\": major version must be a non-negative integer"},
      {"01.0.0", "invalid version \"01.0.0\": major version has a leading zero"},
      {"1.0.00", "invalid version \"1.0.00\": patch version has a leading zero"},
      {"18446744073709551616.0.0",
       "invalid version \"18446744073709551616.0.0\": major version is too large"},
      {"1.0.0-", "invalid version \"1.0.0-\": pre-release has an empty identifier"},
      {"1.0.0-a..b", "invalid version \"1.0.0-a..b\": pre-release has an empty identifier"},
      {"1.0.0-01", "invalid version \"1.0.0-01\": pre-release identifier \"01\" has a leading zero"},
      {"1.0.0-a_b", "invalid version \"1.0.0-a_b\": pre-release identifier \"a_b\" may hold only"},
      {"1.0.0+", "invalid version \"1.0.0+\": build metadata has an empty identifier"},
      {"1.0.0+a+b", "invalid version \"1.0.0+a+b\": build metadata identifier \"a+b\" may hold only"},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().rfind(c.error, 0), 0u) << c.text << " -> " << v.error();
  }
}

TEST(SemVer, OrdersByPrecedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.2",
                             "1.0.10",      "1.1.0",         "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*b, *a) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(*parse_semver("1.0.2+build.1"), *parse_semver("1.0.2"));
}

TEST(EmbeddedContent, ServesTheDecompressedPage) {
  EmbeddedContent content = embedded_content();
  content.content_setup();
  EXPECT_EQ(content.content_get("/index.html"), std::optional<std::string>("<html></html>\n"));
  EXPECT_EQ(content.content_get("/index.html")->size(), 14u);
  EXPECT_EQ(content.content_get("/missing.html"), std::nullopt);
  EXPECT_EQ(content.content_get("index.html"), std::nullopt);
  EXPECT_EQ(content.content_get(""), std::nullopt);
  EXPECT_EQ(content.content_get("/"), std::optional<std::string>("<html></html>\n"));
  for (std::string_view path :
       {"/missing", "../x", "%2e%2e/x", "/../index.html", "/index.html/", "/INDEX.html"}) {
    EXPECT_EQ(content.content_get(path), std::nullopt) << path;
  }

  auto entries = content.content_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  EXPECT_NE(entries[0].second, "<html></html>\n");  // stored compressed

  EXPECT_TRUE(content.content_csp_hashes("/index.html").empty());
  EXPECT_TRUE(content.content_csp_hashes("/other").empty());
}

TEST(EmbeddedContent, DecompressesLargeAssetsAndJoinsHashes) {
  std::string page(200'000, ' ');
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + (i * 7919 % 26));
  std::string compressed(BrotliEncoderMaxCompressedSize(page.size()), '\0');
  std::size_t size = compressed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, page.size(),
                                    reinterpret_cast<const std::uint8_t*>(page.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(compressed.data())));
  compressed.resize(size);
  EmbeddedContent content({{"/big.html", compressed}}, {"'sha256-g'"}, {{"/big.html", {"'sha256-p'"}}});
  EXPECT_EQ(content.content_get("/big.html"), page);
  EXPECT_EQ(content.content_csp_hashes("/big.html"), (std::vector<std::string>{"'sha256-g'", "'sha256-p'"}));
  EXPECT_EQ(content.content_csp_hashes("/other"), std::vector<std::string>{"'sha256-g'"});
}

TEST(Configuration, AssemblesTheRecord) {
  auto config = generate_configuration(embedded_content());
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->package.name, "Wendro");
  EXPECT_EQ(config->package.version.to_string(), "1.0.2");
  EXPECT_EQ(config->package.authors, "Wendro");
  EXPECT_EQ(config->package.description, "Wendro desktop shell");
  EXPECT_EQ(config->package.code_name, "wendro");
  EXPECT_EQ(version_text(), config->package.version.to_string());
  EXPECT_EQ(version_text(), config->settings.version);

  ASSERT_EQ(config->window_icon.size(), 4096u);
  bool opaque = false;
  for (std::size_t i = 3; i < config->window_icon.size(); i += 4) opaque |= config->window_icon[i] == 255;
  EXPECT_TRUE(opaque);

  ASSERT_TRUE(config->content);
  EXPECT_EQ(config->content->content_get("/index.html"), "<html></html>\n");
  EXPECT_TRUE(config->authority);
}

// Nothing depends on call order or state left by an earlier build: two builds give the same record.
TEST(Configuration, BuildsAreIdentical) {
  auto a = generate_configuration(embedded_content());
  auto b = generate_configuration(embedded_content());
  ASSERT_TRUE(a.ok() && b.ok());
  // Two records, each built on its own; compared by value, not by where they point.
  ASSERT_NE(a->content.get(), b->content.get());
  ASSERT_NE(a->authority.get(), b->authority.get());
  EXPECT_EQ(window_config_to_json(main_window_of(a->settings)),
            window_config_to_json(main_window_of(b->settings)));
  EXPECT_EQ(a->settings.plugins, b->settings.plugins);
  EXPECT_EQ(json(a->settings.plugins).dump(), json(b->settings.plugins).dump());
  EXPECT_EQ(a->settings.product_name, b->settings.product_name);
  EXPECT_EQ(a->settings.version, b->settings.version);
  EXPECT_EQ(a->settings.identifier, b->settings.identifier);
  EXPECT_EQ(a->package.name, b->package.name);
  EXPECT_EQ(a->package.version.to_string(), b->package.version.to_string());
  EXPECT_EQ(std::vector<std::uint8_t>(a->window_icon.begin(), a->window_icon.end()),
            std::vector<std::uint8_t>(b->window_icon.begin(), b->window_icon.end()));
  auto entries = a->content->content_entries();
  ASSERT_EQ(entries.size(), b->content->content_entries().size());
  for (const auto& [path, compressed] : entries) {
    SCOPED_TRACE(std::string(path));
    auto page = a->content->content_get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page, b->content->content_get(path));
  }
}

}  // namespace
}  // namespace wendro
