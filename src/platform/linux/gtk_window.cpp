#include "platform/linux/gtk_window.h"

#include <gdk/gdkx.h>

#include <cassert>
#include <climits>
#include <cmath>

#include "platform/core/runtime.h"
#include "platform/core/shell_config.h"
#include "platform/linux/gtk_drag.h"

namespace wendro::gtk {

namespace {

int px(double v) { return static_cast<int>(std::lround(v)); }

// How long a (un)maximize request stands in for the window manager's answer.
constexpr auto kRequestGrace = std::chrono::milliseconds(1000);

}  // namespace

GdkPixbuf* pixbuf_from_rgba(const std::uint8_t* rgba, std::size_t size, int width, int height) {
  if (width <= 0 || height <= 0 || size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(rgba, size);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

GtkAppWindow::GtkAppWindow(const WindowConfig& config, const WebviewOptions& webview, std::string initial_url)
    : label_(config.label),
      initial_url_(std::move(initial_url)),
      start_visible_(config.visible),
      start_focused_(config.focus) {
  assert(on_main_thread());
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, px(config.width), px(config.height));

  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    geometry.min_width = config.min_width ? px(*config.min_width) : 0;
    geometry.min_height = config.min_height ? px(*config.min_height) : 0;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = config.max_width ? px(*config.max_width) : INT_MAX / 2;
    geometry.max_height = config.max_height ? px(*config.max_height) : INT_MAX / 2;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window_, config.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(window_, config.closable ? TRUE : FALSE);
  gtk_window_set_accept_focus(window_, config.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window_, config.focus ? TRUE : FALSE);
  gtk_window_set_keep_above(window_, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(window_, config.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar ? TRUE : FALSE);
  if (config.visible_on_all_workspaces) gtk_window_stick(window_);
  if (config.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(window_, px(*config.x), px(*config.y));
  }
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
  // FIXME: transparent windows, window effects, background colour and the content-protected flag
  // are not carried out by this port; the window "main" uses none of them.

  webview_ = std::make_unique<GtkWebview>(webview);
  gtk_container_add(GTK_CONTAINER(window_), webview_->widget());

  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(state_cb), this);
}

GtkAppWindow::~GtkAppWindow() {
  assert(on_main_thread());
  if (window_ != nullptr) {
    GtkWindow* w = window_;
    gtk_widget_destroy(GTK_WIDGET(w));  // runs destroy_cb, which clears window_
  }
  webview_.reset();
}

void GtkAppWindow::destroy_cb(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  self->window_ = nullptr;
  self->webview_->detach();
  auto handlers = std::move(self->destroyed_handlers_);
  for (auto& h : handlers) h();
}

gboolean GtkAppWindow::state_cb(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) self->requested_maximized_.reset();
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  return FALSE;
}

void GtkAppWindow::start() {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  gtk_widget_show(webview_->widget());
  // Loading begins before the window maps: a first draw while the web process is still starting blocks the
  // main thread until that process answers.
  if (!initial_url_.empty()) (void)webview_->navigate(initial_url_);
  if (start_visible_) {
    gtk_widget_show(GTK_WIDGET(window_));
    if (start_focused_) gtk_window_present(window_);
  }
}

void GtkAppWindow::show() {
  assert(on_main_thread());
  if (window_ != nullptr) gtk_widget_show(GTK_WIDGET(window_));
}

void GtkAppWindow::hide() {
  assert(on_main_thread());
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkAppWindow::focus() {
  assert(on_main_thread());
  // Focus does not restore a minimized window (unminimize does).
  if (window_ == nullptr || iconified_) return;
  // A request from the page or a second start carries no user event; without a real timestamp
  // the window manager's focus-stealing prevention may refuse it.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  guint32 time = GDK_CURRENT_TIME;
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
  gtk_window_present_with_time(window_, time);
}

void GtkAppWindow::minimize() {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  iconified_ = true;  // as requested; the window manager's answer follows
  gtk_window_iconify(window_);
}

void GtkAppWindow::unminimize() {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  iconified_ = false;
  gtk_window_deiconify(window_);
}

void GtkAppWindow::maximize() {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  requested_maximized_ = true;
  requested_at_ = std::chrono::steady_clock::now();
  gtk_window_maximize(window_);
}

void GtkAppWindow::unmaximize() {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  requested_maximized_ = false;
  requested_at_ = std::chrono::steady_clock::now();
  gtk_window_unmaximize(window_);
}

Result<void> GtkAppWindow::start_drag() {
  assert(on_main_thread());
  if (window_ == nullptr) return fail("window " + label_ + " no longer exists");
  if (!gtk_widget_get_realized(GTK_WIDGET(window_))) return fail("window " + label_ + " is not shown");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer's current button; a press that is already over starts no move.
  const guint button = held_pointer_button(pointer, gtk_widget_get_window(GTK_WIDGET(window_)));
  if (button == 0) return {};
  // The request comes from the page, not from a GTK event, so there is no event time to pass.
  gtk_window_begin_move_drag(window_, static_cast<gint>(button), x, y, gtk_get_current_event_time());
  return {};
}

void GtkAppWindow::close() {
  assert(on_main_thread());
  // Like the user's close: delete-event first, then (unhandled) destruction.
  if (window_ != nullptr) gtk_window_close(window_);
}

void GtkAppWindow::set_icon(const port::Image& icon) {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon.rgba.data(), icon.rgba.size(), static_cast<int>(icon.width),
                                       static_cast<int>(icon.height));
  if (pixbuf == nullptr) return;
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
}

void GtkAppWindow::set_overlay_icon(const std::optional<port::Image>& overlay) {
  assert(on_main_thread());
  if (window_ == nullptr) return;
  GList* defaults = gtk_window_get_default_icon_list();
  GdkPixbuf* base = defaults != nullptr ? GDK_PIXBUF(defaults->data) : nullptr;
  GdkPixbuf* badge = overlay ? pixbuf_from_rgba(overlay->rgba.data(), overlay->rgba.size(),
                                                static_cast<int>(overlay->width), static_cast<int>(overlay->height))
                             : nullptr;
  if (base == nullptr || badge == nullptr) {
    // No badge (or nothing to draw it on): the window shows the default icon again.
    gtk_window_set_icon(window_, base);
  } else {
    GdkPixbuf* icon = gdk_pixbuf_copy(base);
    int w = gdk_pixbuf_get_width(icon), h = gdk_pixbuf_get_height(icon);
    // Like a taskbar overlay: the badge covers the bottom-right part of the icon.
    int bw = w * 5 / 8, bh = h * 5 / 8;
    double sx = static_cast<double>(bw) / gdk_pixbuf_get_width(badge);
    double sy = static_cast<double>(bh) / gdk_pixbuf_get_height(badge);
    gdk_pixbuf_composite(badge, icon, w - bw, h - bh, bw, bh, w - bw, h - bh, sx, sy, GDK_INTERP_BILINEAR, 255);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  if (badge != nullptr) g_object_unref(badge);
  g_list_free(defaults);
}

bool GtkAppWindow::is_visible() const {
  assert(on_main_thread());
  return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool GtkAppWindow::is_maximized() const {
  assert(on_main_thread());
  if (window_ == nullptr) return false;
  if (requested_maximized_ && std::chrono::steady_clock::now() - requested_at_ < kRequestGrace) {
    return *requested_maximized_;
  }
  return gtk_window_is_maximized(window_) != FALSE;
}

void GtkAppWindow::on_destroyed(std::function<void()> handler) {
  assert(on_main_thread());
  destroyed_handlers_.push_back(std::move(handler));
}

}  // namespace wendro::gtk
