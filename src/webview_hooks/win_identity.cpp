/*
 * Turns the Windows process identity and the webview permission answers into plain data and text.
 * grants_permission allows a kind only when granted_permission_kinds lists it and
 * is_trusted_origin accepts the URI. aumid_registry_value builds the key path from the application
 * id and stores the display name through utf16le_bytes. utf16le_bytes decodes UTF-8 by hand and
 * writes each UTF-16 unit low byte first.
 */
#include "webview_hooks/win_identity.h"

#include <algorithm>

#include "webview_hooks/webview_hooks.h"

namespace wendro::win {

std::string permission_kind_text(int kind) {
  return "COREWEBVIEW2_PERMISSION_KIND(" + std::to_string(kind) + ")";
}

bool grants_permission(int kind, std::string_view uri) {
  return std::ranges::find(granted_permission_kinds, kind) != granted_permission_kinds.end() &&
         is_trusted_origin(uri);
}

namespace {

void put_unit(std::string& out, std::uint16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string utf16le_bytes(std::string_view utf8) {
  std::string out;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char b = at(i);
    const std::size_t need = b < 0x80             ? 0
                             : (b & 0xE0) == 0xC0 ? 1
                             : (b & 0xF0) == 0xE0 ? 2
                             : (b & 0xF8) == 0xF0 ? 3
                                                  : 4;
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (need == 0) {
      cp = b;
    } else if (need <= 3) {
      // The lead byte keeps 5, 4 or 3 payload bits for need 1, 2 or 3: bytes 0xC3 0xA9 give v =
      // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
      std::uint32_t v = b & (0x3Fu >> need);
      std::size_t k = 1;
      for (; k <= need && i + k < utf8.size() && (at(i + k) & 0xC0) == 0x80; ++k)
        v = (v << 6) | (at(i + k) & 0x3F);
      len = k;  // a broken sequence is replaced as far as it went
      static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      // Only a complete, shortest-form scalar is kept; overlong forms, values above U+10FFFF and
      // surrogates stay U+FFFD.
      if (k == need + 1 && v >= kMin[need] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) cp = v;
    }
    // U+1F600 becomes 0xF600 after the subtraction, then the units 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_unit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      put_unit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put_unit(out, static_cast<std::uint16_t>(cp));
    }
    i += len;
  }
  return out;
}

RegistryValue aumid_registry_value() {
  RegistryValue v;
  v.key_path = L"Software\\Classes\\AppUserModelId\\";
  v.key_path.append(APP_USER_MODEL_ID.begin(), APP_USER_MODEL_ID.end());
  v.value_name = L"DisplayName";
  v.type = REG_SZ_TYPE;
  v.bytes = utf16le_bytes(APP_DISPLAY_NAME);
  // Two zero bytes form the UTF-16 NUL terminator that the bytes field carries.
  v.bytes.append(2, '\0');
  return v;
}

}  // namespace wendro::win
