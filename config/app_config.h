// The product's build-time configuration: its values for the window shell's record (platform/core/
// shell_config.h), assembled once at start by `generate_configuration`.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "platform/base/result.h"
#include "platform/core/shell_config.h"

namespace wendro {

// The camelCase keys of a window's settings, in the record's order.
extern const std::array<std::string_view, 57> window_config_keys;

// The serialised form: every key in the record's order, null for an absent value. Colours are "#rrggbbaa",
// the data store identifier an array of 16 numbers, enums their camelCase names ("fluentOverlay").
nlohmann::ordered_json window_config_to_json(const WindowConfig& window);
// Reads the serialised form. A key may also be written in kebab case ("min-width"); a missing key or null
// takes the default; an unknown key, a key given twice (in either spelling) or a value of the wrong type
// fails with a text naming the key.
Result<WindowConfig> window_config_from_json(const nlohmann::json& value);

inline constexpr std::string_view PRODUCT_NAME = "Wendro";
inline constexpr std::string_view APP_IDENTIFIER = "ru.wendro.desktop";
inline constexpr std::string_view PACKAGE_VERSION_TEXT = "1.0.2";
// A fixed text: its version token does not follow the package version.
inline constexpr std::string_view WINDOW_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Wendro-Shell/1.0.2 "
    "Chrome/130.0.0.0 Safari/537.36";

// The package version text ("1.0.2") that the banner, the version command, telemetry and the update check
// report; the same text `generate_configuration` parses into `PackageIdentity::version`.
std::string_view version_text();

// The build's content: "/index.html" only, no hashes.
EmbeddedContent embedded_content();
// The asset map of `embedded_content`, for a start that serves more pages beside the build's own.
EmbeddedContent::AssetMap embedded_assets();

// The settings record alone, as `generate_configuration` builds it.
Result<AppSettings> build_app_settings();
Result<PackageIdentity> build_package_identity();
std::span<const std::uint8_t> default_window_icon();

Result<AppConfig> generate_configuration(EmbeddedContent content);

}  // namespace wendro
