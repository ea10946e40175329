// The product's origins, fixed at build time from the deployment hosts, and the lists made of them.
// The four lists differ on purpose; keep them apart even where two happen to agree.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/core/shell_config.h"
#include "wendro/build_config.h"

namespace wendro {

inline constexpr std::string_view PRODUCTION_HOST = WENDRO_PRODUCTION_HOST;
inline constexpr std::string_view BETA_HOST = "beta." WENDRO_PRODUCTION_HOST;
inline constexpr std::string_view DEV_HOST = "dev." WENDRO_PRODUCTION_HOST;
inline constexpr std::string_view ALT_HOST = WENDRO_ALT_HOST;
inline constexpr std::string_view RELEASE_HOST = WENDRO_RELEASE_HOST;

// Origins: "https://" + host, never a trailing "/".
inline constexpr std::string_view PRODUCTION_ORIGIN = "https://" WENDRO_PRODUCTION_HOST;
inline constexpr std::string_view BETA_ORIGIN = "https://beta." WENDRO_PRODUCTION_HOST;
inline constexpr std::string_view DEV_ORIGIN = "https://dev." WENDRO_PRODUCTION_HOST;
inline constexpr std::string_view ALT_ORIGIN = "https://" WENDRO_ALT_HOST;

// The window's configured page.
inline constexpr std::string_view PRODUCTION_APP_URL = "https://" WENDRO_PRODUCTION_HOST "/app";

inline constexpr std::string_view UPDATE_ENDPOINT = "https://" WENDRO_RELEASE_HOST "/win/latest.json";

// Origins that may become active, first = default. Origin selection reads them from this text at every
// load rather than from an array, so that a broken text falls back the way the origin loader expects.
inline constexpr std::string_view BOOTSTRAP_TEXT =
    "{\r\n"
    "  \"bootstrap\": [\r\n"
    "    \"https://" WENDRO_PRODUCTION_HOST
    "\",\r\n"
    "    \"https://beta." WENDRO_PRODUCTION_HOST
    "\",\r\n"
    "    \"https://" WENDRO_ALT_HOST
    "\"\r\n"
    "  ]\r\n"
    "}";
inline constexpr std::array<std::string_view, 3> bootstrap_origins = {PRODUCTION_ORIGIN, BETA_ORIGIN,
                                                                      ALT_ORIGIN};

// Origins whose pages get the webview's media, notification and clipboard permissions.
inline constexpr std::array<std::string_view, 3> trusted_origins = {PRODUCTION_ORIGIN, BETA_ORIGIN,
                                                                    DEV_ORIGIN};

// Remote contexts from which commands are admitted (besides local content), as origins and as the URL
// patterns of the capability table's entries.
inline constexpr std::array<std::string_view, 2> capability_origins = {PRODUCTION_ORIGIN, BETA_ORIGIN};
inline constexpr std::array<std::string_view, 2> capability_origin_patterns = {
    "https://" WENDRO_PRODUCTION_HOST "/**", "https://beta." WENDRO_PRODUCTION_HOST "/**"};

// What the window shell is told of these origins when the builder is made: the deployment's pages,
// and the pages admitted to the product's own commands.
inline ProductOrigins product_origins() {
  return {
      {std::string(PRODUCTION_HOST), std::string(BETA_HOST), std::string(DEV_HOST), std::string(ALT_HOST)},
      {capability_origin_patterns.begin(), capability_origin_patterns.end()}};
}

// The tray menu's origin items.
struct TrayOrigin {
  std::string_view id;
  std::string_view url;
  std::string_view label;
};
inline constexpr std::array<TrayOrigin, 2> tray_origins = {{
    {"tray_origin_prod", PRODUCTION_ORIGIN, "Release"},
    {"tray_origin_beta", BETA_ORIGIN, "Beta"},
}};

}  // namespace wendro
