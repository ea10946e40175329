// A window of the Linux port: an undecorated-or-not GtkWindow holding one GtkWebview.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/port.h"
#include "platform/linux/gtk_webview.h"

namespace wendro {
struct WindowConfig;
}

namespace wendro::gtk {

class GtkAppWindow final : public port::Window {
 public:
  // `initial_url` empty: start() loads nothing.
  GtkAppWindow(const WindowConfig& config, const WebviewOptions& webview, std::string initial_url);
  ~GtkAppWindow() override;
  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  const std::string& label() const override { return label_; }
  port::Webview& webview() override { return *webview_; }
  void start() override;
  void show() override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  Result<void> start_drag() override;
  void close() override;
  void set_icon(const port::Image& icon) override;
  void set_overlay_icon(const std::optional<port::Image>& overlay) override;
  bool is_visible() const override;
  bool is_maximized() const override;
  void on_destroyed(std::function<void()> handler) override;

 private:
  static void destroy_cb(GtkWidget* widget, gpointer self);
  static gboolean state_cb(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

  std::string label_;
  std::string initial_url_;
  bool start_visible_;
  bool start_focused_;
  GtkWindow* window_ = nullptr;  // null once destroyed
  std::unique_ptr<GtkWebview> webview_;
  std::vector<std::function<void()>> destroyed_handlers_;
  // The window manager applies (un)maximize later; a query right after a request answers the state
  // asked for, so requests and queries handed over in order see each other.
  std::optional<bool> requested_maximized_;
  std::chrono::steady_clock::time_point requested_at_;
  bool iconified_ = false;  // minimized, as last requested or reported
};

// An RGBA picture as a pixbuf (copied), or null when its size does not fit its bytes.
GdkPixbuf* pixbuf_from_rgba(const std::uint8_t* rgba, std::size_t size, int width, int height);

}  // namespace wendro::gtk
