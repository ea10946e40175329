#include "platform/linux/gtk_port.h"

#include <gtk/gtk.h>

#include <cassert>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/own_content.h"
#include "platform/core/runtime.h"
#include "platform/core/shell_config.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_identity.h"
#include "platform/linux/gtk_key_watch.h"
#include "platform/linux/gtk_single_instance.h"
#include "platform/linux/gtk_tray.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/gtk_window_inspector.h"
#include "platform/linux/xdg_autostart.h"

namespace wendro::gtk {

namespace {

// Work handed to the main thread, run in the order posted. One idle source drains the queue, so
// order does not depend on how GLib orders sources of equal priority.
class MainQueue {
 public:
  void post(std::function<void()> fn) {
    std::unique_lock lock(m_);
    if (closed_) {
      lock.unlock();
      return;  // fn is dropped here: an ask_main waiter is answered that the call was dropped
    }
    q_.push_back(std::move(fn));
    if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }

  // Drops what is queued and refuses later posts.
  void close() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(m_);
      closed_ = true;
      dropped.swap(q_);
      if (source_ != 0) g_source_remove(source_);
      source_ = 0;
    }
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<MainQueue*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->m_);
      batch.swap(self->q_);
      self->source_ = 0;
    }
    // Posted during the batch: queued behind it with a new source.
    for (auto& fn : batch) {
      try {
        fn();
      } catch (const std::exception& e) {
        platform_log(std::string("main loop: uncaught exception: ") + e.what());
      } catch (...) {
        platform_log("main loop: uncaught exception");
      }
    }
    return G_SOURCE_REMOVE;
  }

  std::mutex m_;
  std::deque<std::function<void()>> q_;
  guint source_ = 0;
  bool closed_ = false;
};

class GtkIdentity final : public port::Identity {
 public:
  Result<void> set_application_id(std::string_view app_id) override {
    return gtk::set_application_id(app_id);
  }
};

class GtkSingleInstanceService final : public port::SingleInstanceService {
 public:
  port::SingleInstanceClaim claim(const port::SingleInstanceOptions& options,
                                  std::string_view handover_text) override {
    return claim_single_instance(options, handover_text);
  }
};

class GtkPort final : public port::Port {
 public:
  explicit GtkPort(WebviewFolders folders) : folders_(std::move(folders)) {}
  ~GtkPort() override {
    if (hooks_installed_) shutdown();
  }

  Result<void> init(const AppConfig& config) override {
    // Before the display opens: the program name becomes WM_CLASS of every window, the client
    // leader included.
    g_set_prgname(config.settings.identifier.c_str());
    g_set_application_name(config.settings.product_name.c_str());
    // The port speaks X11 (XInput2 keys, EWMH window states); under Wayland it runs on XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0') return fail("cannot open display: DISPLAY is not set");
      return fail(std::string("cannot open display ") + display);
    }
    queue_ = std::make_shared<MainQueue>();
    // The hook owns the queue too: a worker may still be inside it while the port goes away.
    set_main_loop([q = queue_](std::function<void()> fn) { q->post(std::move(fn)); },
                  std::this_thread::get_id());
    hooks_installed_ = true;
    inspector_ = make_window_inspector();
    return {};
  }

  Result<std::vector<std::unique_ptr<port::Window>>> create_windows(const AppConfig& config) override {
    assert(on_main_thread());
    const AppSettings& settings = config.settings;
    if (GdkPixbuf* icon = pixbuf_from_rgba(config.window_icon.data(), config.window_icon.size(),
                                           WINDOW_ICON_SIZE, WINDOW_ICON_SIZE)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    std::vector<std::unique_ptr<port::Window>> windows;
    for (const WindowConfig& w : settings.windows) {
      if (!w.create) continue;
      WebviewOptions options;
      options.label = w.label;
      options.user_agent = w.user_agent.value_or("");
      if (!w.incognito) {
        if (w.data_directory) {
          options.data_dir = *w.data_directory;
          options.cache_dir = *w.data_directory + "/cache";
        } else {
          options.data_dir = folders_.data_dir;
          options.cache_dir = folders_.cache_dir;
        }
      }
      options.javascript = !w.javascript_disabled;
#ifdef NDEBUG
      options.devtools = w.devtools.value_or(false);
#else
      options.devtools = w.devtools.value_or(true);
#endif
      const char* mock = std::getenv("WENDRO_MOCK_CAPTURE_DEVICES");
      options.mock_capture_devices = mock != nullptr && std::string_view(mock) == "1";
      std::string url;
      if (w.url.kind == WindowUrl::Kind::external) {
        url = w.url.external.href();
      } else {
        url = own_content_address(w.url.app_path);
      }
      windows.push_back(std::make_unique<GtkAppWindow>(w, options, std::move(url)));
    }
    return windows;
  }

  void run_loop() override {
    assert(on_main_thread());
    if (quit_requested_) return;
    running_ = true;
    gtk_main();
    running_ = false;
  }

  void quit() override {
    assert(on_main_thread());
    quit_requested_ = true;
    if (running_) gtk_main_quit();
  }

  void shutdown() override {
    if (!hooks_installed_) return;
    hooks_installed_ = false;
    queue_->close();
    // Posts from now on are dropped at once (an ask_main waiter is answered at once).
    set_main_loop([](std::function<void()>) {}, std::this_thread::get_id());
  }

  port::TrayService* tray_service() override {
    return &tray_;
  }
  port::KeyWatch* key_watch() override {
    return &x_key_watch();
  }
  port::Desktop* desktop() override {
    return desktop_.get();
  }
  port::Notifier* notifier() override {
    return notifier_.get();
  }
  port::Autostart* autostart() override {
    return autostart_.get();
  }
  WindowInspector* window_inspector() override {
    return inspector_.get();
  }
  port::Identity* identity() override {
    return &identity_;
  }
  port::SingleInstanceService* single_instance() override {
    return &single_instance_;
  }

 private:
  WebviewFolders folders_;
  GtkTrayService tray_;
  std::unique_ptr<port::Desktop> desktop_ = make_desktop();
  std::unique_ptr<port::Notifier> notifier_ = make_notifier();
  std::unique_ptr<port::Autostart> autostart_ = make_xdg_autostart();
  std::unique_ptr<WindowInspector> inspector_;  // once the display is open
  GtkIdentity identity_;
  GtkSingleInstanceService single_instance_;
  std::shared_ptr<MainQueue> queue_;
  bool hooks_installed_ = false;
  bool running_ = false;
  bool quit_requested_ = false;
};

}  // namespace

std::unique_ptr<port::Port> make_gtk_port_with_folders(WebviewFolders folders) {
  return std::make_unique<GtkPort>(std::move(folders));
}

std::unique_ptr<port::Port> make_gtk_port() {
  return make_gtk_port_with_folders({});
}

}  // namespace wendro::gtk
