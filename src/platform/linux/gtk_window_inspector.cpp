/*
 * Reads a window's geometry, states and theme, the monitors and the pointer from GTK and GDK,
 * turning GTK's logical pixels into physical ones by multiplying by the integer scale factor.
 * window_info reaches the native window through the port webview's widget and its toplevel, so it
 * fails when the webview is not a GtkWebview or does not sit inside a GtkWindow. monitor_info
 * describes an output the same way for window_info, monitors and primary_monitor. Every entry
 * point asserts that it runs on the main thread, and the class is reached only through
 * make_window_inspector.
 */
#include "platform/linux/gtk_window_inspector.h"

#include <gtk/gtk.h>

#include <cassert>
#include <cctype>
#include <memory>

#include "platform/core/runtime.h"
#include "platform/core/window_inspector.h"
#include "platform/linux/gtk_webview.h"

namespace wendro::gtk {
namespace {

// Logical to physical with the sign kept, since outputs can lie left of or above the origin: x =
// -100 at scale 2 gives -200.
std::int32_t phys(int logical, int scale) {
  return static_cast<std::int32_t>(logical) * scale;
}
// A size of zero or below gives 0 instead of wrapping to a huge unsigned value; 1280 at scale 2
// gives 2560.
std::uint32_t phys_size(int logical, int scale) {
  return logical <= 0 ? 0u : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

// Null when the window's webview is another kind than GtkWebview; callers also check the widget
// itself for null.
GtkWidget* webview_widget(port::Window& window) {
  auto* view = dynamic_cast<GtkWebview*>(&window.webview());
  return view != nullptr ? view->widget() : nullptr;
}

// The geometry is the whole output and the work area is what the desktop leaves free of panels;
// both are scaled by this monitor's own factor. The name stays at its default unless the model is
// a non-empty string.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo m;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{}, work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  m.position = {phys(area.x, scale), phys(area.y, scale)};
  m.size = {phys_size(area.width, scale), phys_size(area.height, scale)};
  m.work_position = {phys(work.x, scale), phys(work.y, scale)};
  m.work_size = {phys_size(work.width, scale), phys_size(work.height, scale)};
  m.scale_factor = scale;
  // The output's name is what the user knows it by; the model stands in when the display has none.
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') m.name = model;
  return m;
}

// The desktop's choice, as far as GTK tells it: a dark variant asked for, or a theme named dark.
std::optional<std::string> desktop_theme(GtkWidget* widget) {
  // No settings object means no answer, not "light".
  GtkSettings* settings = gtk_widget_get_settings(widget);
  if (settings == nullptr) return std::nullopt;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands back its own copy of the theme name, freed with g_free below.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark != FALSE;
  // The answer counts as known when a dark variant is asked for or a theme name is set:
  // "Adwaita-dark" gives "dark", "Adwaita" without the dark request gives "light", and no name
  // without the request gives nullopt.
  bool known = dark;
  if (name != nullptr) {
    known = true;
    std::string lower(name);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    dark = dark || lower.find("dark") != std::string::npos;
    g_free(name);
  }
  if (!known) return std::nullopt;
  return std::string(dark ? "dark" : "light");
}

class GtkWindowInspector final : public WindowInspector {
 public:
  Result<WindowInfo> window_info(port::Window& window) override {
    assert(on_main_thread());
    GtkWidget* view = webview_widget(window);
    GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(view) : nullptr;
    // gtk_widget_get_toplevel gives the topmost ancestor, the widget itself when it has no parent,
    // so an unpacked webview lands here.
    if (top == nullptr || !GTK_IS_WINDOW(top))
      return fail("window " + window.label() + " has no native window");
    GtkWindow* w = GTK_WINDOW(top);
    WindowInfo info;
    const int scale = gtk_widget_get_scale_factor(top);
    info.scale_factor = scale;
    // A window with no title answers an empty string.
    info.title = gtk_window_get_title(w) != nullptr ? gtk_window_get_title(w) : "";
    info.decorated = gtk_window_get_decorated(w) != FALSE;
    info.resizable = gtk_window_get_resizable(w) != FALSE;
    info.closable = gtk_window_get_deletable(w) != FALSE;
    info.enabled = gtk_widget_get_sensitive(top) != FALSE;
    info.focused = gtk_window_is_active(w) != FALSE;
    info.theme = desktop_theme(top);

    int width = 0, height = 0;
    // This is the client size; the outer size stays equal to it until the window is realized and
    // its frame extents are known below.
    gtk_window_get_size(w, &width, &height);
    info.inner_size = {phys_size(width, scale), phys_size(height, scale)};
    info.outer_size = info.inner_size;

    GtkAllocation allocation{};
    gtk_widget_get_allocation(view, &allocation);
    info.webview_size = {phys_size(allocation.width, scale), phys_size(allocation.height, scale)};
    int vx = 0, vy = 0;
    // When the translation fails, webview_position keeps its default.
    if (gtk_widget_translate_coordinates(view, top, 0, 0, &vx, &vy))
      info.webview_position = {phys(vx, scale), phys(vy, scale)};

    GdkWindow* gdk = gtk_widget_get_window(top);
    if (gdk != nullptr) {
      const GdkWindowState state = gdk_window_get_state(gdk);
      info.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      info.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
      int x = 0, y = 0;
      // The origin is the client area's corner in root coordinates, while the frame extents
      // include the window manager's decorations.
      gdk_window_get_origin(gdk, &x, &y);
      info.inner_position = {phys(x, scale), phys(y, scale)};
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      info.outer_position = {phys(frame.x, scale), phys(frame.y, scale)};
      info.outer_size = {phys_size(frame.width, scale), phys_size(frame.height, scale)};
      GdkDisplay* display = gdk_window_get_display(gdk);
      // current_monitor stays unset when GDK finds no monitor for the window.
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk)) {
        info.current_monitor = monitor_info(monitor);
      }
    } else {
      // Not realized yet (never shown): GTK keeps the position it will ask for.
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      info.inner_position = info.outer_position = {phys(x, scale), phys(y, scale)};
    }
    return info;
  }

  // Monitors come in GDK's order, and null entries are skipped, so an index in the result may
  // differ from GDK's index.
  std::vector<MonitorInfo> monitors() override {
    assert(on_main_thread());
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_info(m));
    }
    return out;
  }

  std::optional<MonitorInfo> primary_monitor() override {
    assert(on_main_thread());
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // X servers without RandR outputs (a virtual display) name no primary: the first monitor stands in.
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
      primary = gdk_display_get_monitor(display, 0);
    if (primary == nullptr) return std::nullopt;
    return monitor_info(primary);
  }

  // GDK reports the pointer in logical coordinates; the scale of the monitor under it is used, or
  // 1 when none is there, so (500, 300) on a scale-2 monitor gives (1000, 600).
  Result<PhysicalPosition> cursor_position() override {
    assert(on_main_thread());
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return fail("no pointer device");
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{phys(x, scale), phys(y, scale)};
  }
};

}  // namespace

// The inspector keeps no state, so each call gives a new independent instance.
std::unique_ptr<WindowInspector> make_window_inspector() {
  return std::make_unique<GtkWindowInspector>();
}

}  // namespace wendro::gtk
