// Notification-area icons, found again by their id among the application's icons: built once on the main
// thread, then changed from any thread. Setters and lookups from a worker wait for the main thread's answer.
//
// Without a port (a detached application, in tests) an icon is kept in memory only, so code that
// draws the tray runs the same way without a display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/port.h"

namespace wendro {

class AppHandle;

struct TrayRegistry;

// An icon of one application, by its id.
struct TrayHandle {
  std::shared_ptr<TrayRegistry> registry;
  std::string id;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::optional<port::Image> icon;  // nothing: the icon shows no picture
  std::vector<port::TrayMenuItem> menu;
  port::TrayHandlers handlers;
};

// Main thread. A second icon with an id already built is refused.
Result<TrayHandle> build_tray(const AppHandle& app, TrayOptions options);
// Any thread.
std::optional<TrayHandle> find_tray(const AppHandle& app, std::string_view id);
Result<void> set_tray_menu(const TrayHandle& tray, std::vector<port::TrayMenuItem> menu);
Result<void> set_tray_icon(const TrayHandle& tray, port::Image image);
Result<void> set_tray_tooltip(const TrayHandle& tray, std::string text);

// What an icon shows now (main thread; for tests and for the in-memory icons).
struct TrayShown {
  std::string tooltip;
  std::optional<port::Image> icon;
  std::vector<port::TrayMenuItem> menu;
};
std::optional<TrayShown> tray_shown(const AppHandle& app, std::string_view id);

// Any thread, posted: the unread count docks show on the application's entry; 0 hides it. Without a
// port's tray service nothing is sent.
Result<void> set_launcher_count(const AppHandle& app, std::string app_uri, std::uint32_t count);

}  // namespace wendro
