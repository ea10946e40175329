/*
 * Publishes a notification-area item on the session bus and keeps its menu, icon and tooltip
 * current. StatusNotifierTray keeps all its state in Native. start connects to the bus, exports
 * the item from the introspection XML with on_method and on_property as handlers, creates the
 * dbusmenu server, owns a bus name unique to this process and tray, and watches for the watcher.
 * on_name_acquired and on_watcher_appeared both call register_with_watcher, so registration
 * follows the name and is repeated whenever a watcher appears. set_menu may come before start,
 * which passes any existing root to the new server. launcher_entry_update emits a single Update
 * signal for docks.
 */
#include "platform/linux/gtk_tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <string>
#include <utility>

#include "platform/core/runtime.h"

namespace wendro::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";
// Key under which each menu item keeps a copy of its caller-given id; on_item_activated reads it
// back.
constexpr const char* kIdKey = "wendro-tray-id";

// Only the first interface of this node is exported; on_property answers the properties listed
// here.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Frees the error it receives and returns its message, so each GError from a failed call is
// consumed here exactly once.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// dbusmenu reads "_" as a mnemonic mark; a channel name may hold one.
std::string literal_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Doubling each underscore shows it literally: "a_b" becomes "a__b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Icon pixmaps travel as ARGB32 in network byte order.
GVariant* pixmaps(const port::Image& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // The count is computed in size_t; an empty image, or one whose buffer is not exactly 4 bytes
  // per pixel, yields an empty list instead of a malformed pixmap.
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  if (pixels != 0 && image.rgba.size() == pixels * 4) {
    std::vector<std::uint8_t> argb(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Each pixel's bytes go from R,G,B,A to A,R,G,B: 10,20,30,255 becomes 255,10,20,30.
      argb[i * 4 + 0] = image.rgba[i * 4 + 3];
      argb[i * 4 + 1] = image.rgba[i * 4 + 0];
      argb[i * 4 + 2] = image.rgba[i * 4 + 1];
      argb[i * 4 + 3] = image.rgba[i * 4 + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image.width),
                          static_cast<gint32>(image.height), bytes);
  }
  return g_variant_builder_end(&list);
}

// An empty a(iiay), for pixmap properties that have no image but must keep their type.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// All of the tray's state. Its address is the user data of every D-Bus and dbusmenu callback, so
// it must not move; StatusNotifierTray holds it through a unique_ptr for its whole life. The guint
// fields are GDBus ids, where 0 means not yet made.
struct StatusNotifierTray::Native {
  std::string id;
  std::string title;
  TrayHandlers handlers;
  std::string tooltip;
  port::Image icon;

  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint owner = 0;
  guint watch = 0;
  bool name_acquired = false;
  std::string bus_name;
  DbusmenuServer* menu = nullptr;
  DbusmenuMenuitem* root = nullptr;

  void emit(const char* signal) {
    // Before start, or after a failed export, no object exists to signal from; the setters just
    // store the value, which the next property read returns.
    if (!bus || !registration) return;
    g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
  }

  void register_with_watcher() {
    // Needs the name to be owned already, because the watcher is given bus_name and looks the item
    // up by it.
    if (!bus || !name_acquired) return;
    // Without a watcher the call fails, which is harmless: the watcher's appearance triggers it again.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           -1, nullptr, nullptr, nullptr);
  }

  // Handlers of the old items point at this object; cut them before the items can outlive it.
  void release_root() {
    if (!root) return;
    // Only direct children carry handlers, since set_menu connects none on the root.
    for (GList* l = dbusmenu_menuitem_get_children(root); l; l = l->next)
      g_signal_handlers_disconnect_by_data(l->data, this);
    g_object_unref(root);
    root = nullptr;
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<Native*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
    // Separators get no id, so they never reach on_menu_item.
    if (id && self->handlers.on_menu_item) self->handlers.on_menu_item(id);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Native*>(data);
    // Every method gets an empty reply first, including those that do nothing here.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The menu itself is served by dbusmenu; ContextMenu, SecondaryActivate and Scroll do nothing here.
    if (g_strcmp0(method, "Activate") == 0 && self->handlers.on_activate) self->handlers.on_activate();
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer data) {
    auto* self = static_cast<Native*>(data);
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(self->id.c_str());
    if (p == "Title") return g_variant_new_string(self->title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // Built afresh from the stored icon on each read, so a set_icon before start is still served.
    if (p == "IconPixmap") return pixmaps(self->icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return no_pixmaps();
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return g_variant_new_string("");  // the icon, overlay, attention and movie names
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Native*>(data);
    self->name_acquired = true;
    self->register_with_watcher();
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<Native*>(data)->register_with_watcher();
  }
};

StatusNotifierTray::StatusNotifierTray(std::string id, std::string title, TrayHandlers handlers)
    : native_(std::make_unique<Native>()) {
  native_->id = std::move(id);
  native_->title = std::move(title);
  native_->handlers = std::move(handlers);
}

// Unwatch and unown come first so that no name callback reaches Native during teardown; the object
// is unregistered before the menu is released, and the connection reference is dropped last
// because everything else was made on it.
StatusNotifierTray::~StatusNotifierTray() {
  assert(on_main_thread());
  Native& n = *native_;
  if (n.watch) g_bus_unwatch_name(n.watch);
  if (n.owner) g_bus_unown_name(n.owner);
  if (n.registration) g_dbus_connection_unregister_object(n.bus, n.registration);
  n.release_root();
  if (n.menu) g_object_unref(n.menu);
  if (n.node) g_dbus_node_info_unref(n.node);
  if (n.bus) g_object_unref(n.bus);
}

Result<void> StatusNotifierTray::start() {
  assert(on_main_thread());
  Native& n = *native_;
  // A second call on a tray that already has its connection returns success and does nothing.
  if (n.bus) return {};
  GError* error = nullptr;
  n.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!n.bus) return fail("no session bus: " + take_error(error));
  n.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!n.node) return fail("tray interface: " + take_error(error));
  // Both handlers get &n as their user data, which is how the static functions find this tray.
  static const GDBusInterfaceVTable vtable = {Native::on_method, Native::on_property, nullptr, {}};
  n.registration = g_dbus_connection_register_object(n.bus, kItemPath, n.node->interfaces[0], &vtable, &n,
                                                     nullptr, &error);
  if (!n.registration) return fail("cannot export the tray item: " + take_error(error));

  n.menu = dbusmenu_server_new(kMenuPath);
  // A menu set before start is handed to the server here.
  if (n.root) dbusmenu_server_set_root(n.menu, n.root);
  static std::atomic<unsigned> instances{0};
  // The process id plus a counter shared by every tray in the process keeps the names distinct:
  // the second tray of process 4242 is "org.kde.StatusNotifierItem-4242-2".
  n.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
  n.owner = g_bus_own_name_on_connection(n.bus, n.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         Native::on_name_acquired, nullptr, &n, nullptr);
  n.watch = g_bus_watch_name_on_connection(n.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           Native::on_watcher_appeared, nullptr, &n, nullptr);
  return {};
}

void StatusNotifierTray::set_menu(const std::vector<TrayItem>& items) {
  assert(on_main_thread());
  Native& n = *native_;
  // The whole new tree is built before the old root is released, so the server only ever has a
  // complete menu.
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const TrayItem& item : items) {
    DbusmenuMenuitem* child = dbusmenu_menuitem_new();
    if (item.separator) {
      dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_LABEL, literal_label(item.label).c_str());
      dbusmenu_menuitem_property_set_bool(child, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      // The item keeps its own copy of the id and frees it with g_free.
      g_object_set_data_full(G_OBJECT(child), kIdKey, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(Native::on_item_activated),
                       &n);
    }
    dbusmenu_menuitem_child_append(root, child);
    g_object_unref(child);
  }
  n.release_root();
  n.root = root;
  // Without a server, the root waits in n.root for start to pass on.
  if (n.menu) dbusmenu_server_set_root(n.menu, root);
}

void StatusNotifierTray::set_tooltip(const std::string& text) {
  assert(on_main_thread());
  native_->tooltip = text;
  native_->emit("NewToolTip");
}

void StatusNotifierTray::set_icon(const port::Image& image) {
  assert(on_main_thread());
  native_->icon = image;
  native_->emit("NewIcon");
}

const std::string& StatusNotifierTray::bus_name() const {
  return native_->bus_name;
}

Result<void> launcher_entry_update(const std::string& app_uri, std::uint32_t count) {
  assert(on_main_thread());
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail("no session bus: " + take_error(error));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // count is sent as int64; every uint32 value fits.
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count != 0));
  // Docks match the signal by its interface and the URI it carries; the path only has to be stable.
  const std::string path =
      "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));
  const bool sent = g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), kLauncherInterface, "Update",
                                                  g_variant_new("(sa{sv})", app_uri.c_str(), &props), &error);
  // The reference from g_bus_get_sync is dropped whether the emit succeeded or not.
  g_object_unref(bus);
  if (!sent) return fail("launcher entry: " + take_error(error));
  return {};
}

Result<std::unique_ptr<port::Tray>> GtkTrayService::create_tray(const std::string& id,
                                                                const std::string& title,
                                                                const std::vector<port::TrayMenuItem>& menu,
                                                                port::TrayHandlers handlers) {
  // Setting the menu before start lets start hand the finished root to the new server; if start
  // fails, the tray is destroyed and its error is returned.
  auto tray = std::make_unique<StatusNotifierTray>(id, title, std::move(handlers));
  tray->set_menu(menu);
  if (auto started = tray->start(); !started) return fail(started.error());
  return std::unique_ptr<port::Tray>(std::move(tray));
}

Result<void> GtkTrayService::set_launcher_count(const std::string& app_uri, std::uint32_t count) {
  return launcher_entry_update(app_uri, count);
}

}  // namespace wendro::gtk
