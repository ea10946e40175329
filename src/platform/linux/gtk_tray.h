// The notification-area icon of this port: a StatusNotifierItem on the session bus with its menu
// exported through libdbusmenu, and the launcher-entry count that docks show on the window's entry.
//
// Threads: every entry point runs on the main thread, and every handler is called there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/port.h"

namespace wendro::gtk {

using TrayItem = port::TrayMenuItem;
using TrayHandlers = port::TrayHandlers;

class StatusNotifierTray final : public port::Tray {
 public:
  StatusNotifierTray(std::string id, std::string title, TrayHandlers handlers);
  ~StatusNotifierTray() override;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  // Exports the item and its menu, takes a bus name of its own and registers with the watcher, now if
  // one runs and again whenever one appears. No session bus is an error.
  Result<void> start();

  // Replaces the whole menu.
  void set_menu(const std::vector<TrayItem>& items) override;
  void set_tooltip(const std::string& text) override;
  void set_icon(const port::Image& image) override;

  // The item's unique bus name and object paths, for a host that looks for them.
  const std::string& bus_name() const;
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

// Tells docks the unread count of the application's entry ("application://" + desktop file name);
// 0 hides the count.
Result<void> launcher_entry_update(const std::string& app_uri, std::uint32_t count);

// The port's tray service: status notifier items and the launcher-entry count.
class GtkTrayService final : public port::TrayService {
 public:
  Result<std::unique_ptr<port::Tray>> create_tray(const std::string& id, const std::string& title,
                                                  const std::vector<port::TrayMenuItem>& menu,
                                                  port::TrayHandlers handlers) override;
  Result<void> set_launcher_count(const std::string& app_uri, std::uint32_t count) override;
};

}  // namespace wendro::gtk
