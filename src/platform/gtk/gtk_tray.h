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

#include "platform/port.h"
#include "platform/result.h"

namespace wendro::gtk {

// One row of a flat menu; the label is shown as given (no mnemonics).
struct TrayItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool separator = false;
};

struct TrayHandlers {
  std::function<void(const std::string& id)> on_menu_item;
  // The panel's primary action on the icon (a left click, reported once the button is released).
  std::function<void()> on_activate;
};

class StatusNotifierTray {
 public:
  StatusNotifierTray(std::string id, std::string title, TrayHandlers handlers);
  ~StatusNotifierTray();
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  // Exports the item and its menu, takes a bus name of its own and registers with the watcher, now if
  // one runs and again whenever one appears. No session bus is an error.
  Result<void> start();

  // Replaces the whole menu.
  void set_menu(const std::vector<TrayItem>& items);
  void set_tooltip(const std::string& text);
  void set_icon(const port::Image& image);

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

}  // namespace wendro::gtk
