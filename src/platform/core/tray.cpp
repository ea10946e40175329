/*
 * Keeps the application's tray icons in a registry stored as the app's managed state, keyed by
 * icon id. Each entry pairs an optional native icon from the port's tray service with a copy of
 * what is shown: tooltip, icon and menu. build_tray must run on the main thread and creates the
 * native icon only when the app has a port. The setters go through change, which asks the main
 * thread to find the entry and update both the native icon and the stored copy; tray_shown reads
 * that copy back.
 */
#include "platform/core/tray.h"

#include <map>
#include <utility>

#include "platform/core/app.h"
#include "platform/core/runtime.h"

namespace wendro {

// The application's icons, kept as its managed state. Main thread only.
struct TrayRegistry {
  struct Entry {
    std::unique_ptr<port::Tray> native;  // null for an icon kept in memory only
    TrayShown shown;
  };
  std::map<std::string, Entry, std::less<>> trays;
};

namespace {

// Reads the pointer back from the app rather than returning the new one, so the caller always gets
// the registry the app actually keeps.
std::shared_ptr<TrayRegistry> registry_of(const AppHandle& app) {
  if (auto registry = app.managed_state<TrayRegistry>()) return registry;
  app.manage_state(std::make_shared<TrayRegistry>());
  return app.managed_state<TrayRegistry>();  // the first registration wins
}

// Capturing tray and f by reference works because ask_main either runs inline or blocks the caller
// until the call has run or been dropped.
template <class F>
Result<void> change(const TrayHandle& tray, F f) {
  auto done = ask_main([&tray, &f]() -> Result<void> {
    auto it = tray.registry->trays.find(tray.id);
    if (it == tray.registry->trays.end()) return fail("no tray icon " + tray.id);
    f(it->second);
    return {};
  });
  // The outer failure is a missing or dropped main loop. The inner Result carries "no tray icon
  // ID".
  if (!done) return fail(done.error());
  return *done;
}

}  // namespace

Result<TrayHandle> build_tray(const AppHandle& app, TrayOptions options) {
  if (!on_main_thread()) return fail("build_tray: not on the main thread");
  auto registry = registry_of(app);
  // Duplicate ids are refused before any native icon is created.
  if (registry->trays.contains(options.id)) return fail("tray icon " + options.id + " already exists");
  TrayRegistry::Entry entry;
  // Without a port, the entry keeps a null native icon and exists in memory only.
  if (port::Port* port = app.port()) {
    port::TrayService* service = port->tray_service();
    if (service == nullptr) return fail("this platform has no tray");
    auto native =
        service->create_tray(options.id, options.tooltip, options.menu, std::move(options.handlers));
    if (!native) return fail(native.error());
    entry.native = std::move(native).value();
    entry.native->set_tooltip(options.tooltip);
    if (options.icon) entry.native->set_icon(*options.icon);
  }
  // Built after create_tray has used the menu, since the menu is moved here.
  entry.shown = {options.tooltip, std::move(options.icon), std::move(options.menu)};
  registry->trays.emplace(options.id, std::move(entry));
  return TrayHandle{registry, options.id};
}

std::optional<TrayHandle> find_tray(const AppHandle& app, std::string_view id) {
  auto registry = app.managed_state<TrayRegistry>();
  if (!registry) return std::nullopt;
  // A failed crossing to the main thread counts as not found.
  auto found = ask_main([&registry, key = std::string(id)] { return registry->trays.contains(key); });
  if (!found || !*found) return std::nullopt;
  return TrayHandle{registry, std::string(id)};
}

Result<void> set_tray_menu(const TrayHandle& tray, std::vector<port::TrayMenuItem> menu) {
  return change(tray, [&menu](TrayRegistry::Entry& e) {
    // The native icon is updated first because the menu is moved into the stored copy afterwards.
    if (e.native) e.native->set_menu(menu);
    e.shown.menu = std::move(menu);
  });
}

Result<void> set_tray_icon(const TrayHandle& tray, port::Image image) {
  return change(tray, [&image](TrayRegistry::Entry& e) {
    if (e.native) e.native->set_icon(image);
    e.shown.icon = std::move(image);
  });
}

Result<void> set_tray_tooltip(const TrayHandle& tray, std::string text) {
  return change(tray, [&text](TrayRegistry::Entry& e) {
    if (e.native) e.native->set_tooltip(text);
    e.shown.tooltip = std::move(text);
  });
}

// Unlike find_tray, this reads the map directly without crossing to the main thread.
std::optional<TrayShown> tray_shown(const AppHandle& app, std::string_view id) {
  auto registry = app.managed_state<TrayRegistry>();
  if (!registry) return std::nullopt;
  auto it = registry->trays.find(id);
  if (it == registry->trays.end()) return std::nullopt;
  return it->second.shown;
}

// The returned Result only reports a missing main loop. When there is no port or tray service
// nothing happens, and the service's own result is discarded.
Result<void> set_launcher_count(const AppHandle& app, std::string app_uri, std::uint32_t count) {
  return run_main([app, uri = std::move(app_uri), count] {
    port::Port* port = app.port();
    port::TrayService* service = port != nullptr ? port->tray_service() : nullptr;
    if (service != nullptr) (void)service->set_launcher_count(uri, count);
  });
}

}  // namespace wendro
