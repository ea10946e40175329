// The Windows side of the process identity and the webview permission answers, as data, so that a
// Windows port only has to make the calls. The Linux port does not use them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace wendro::win {

inline constexpr std::string_view APP_USER_MODEL_ID = APP_IDENTIFIER;
inline constexpr std::string_view APP_DISPLAY_NAME = PRODUCT_NAME;

// COREWEBVIEW2_PERMISSION_KIND values the shell grants to trusted origins, in grant order.
inline constexpr std::array<int, 4> granted_permission_kinds = {1, 2, 4, 6};  // microphone, camera,
                                                                              // notifications, clipboard read
inline constexpr int PERMISSION_STATE_ALLOW = 1;

// "COREWEBVIEW2_PERMISSION_KIND(" + n + ")", as the request log line names a kind.
std::string permission_kind_text(int kind);

// Whether the PermissionRequested handler sets the request to ALLOW: a granted kind from a URI with the
// same origin as one of trusted_origins. Everything else is left to the webview.
bool grants_permission(int kind, std::string_view uri);

// The per-user registry value that names the application id (under HKEY_CURRENT_USER).
struct RegistryValue {
  std::wstring key_path;    // "Software\Classes\AppUserModelId\" + the id
  std::wstring value_name;  // "DisplayName"
  std::uint32_t type = 0;   // REG_SZ
  std::string bytes;        // the data as RegSetValueExW takes it: UTF-16LE with the terminating NUL
};
inline constexpr std::uint32_t REG_SZ_TYPE = 1;

RegistryValue aumid_registry_value();

// UTF-16LE bytes of a UTF-8 text, without a terminator; invalid sequences become U+FFFD.
std::string utf16le_bytes(std::string_view utf8);

}  // namespace wendro::win
