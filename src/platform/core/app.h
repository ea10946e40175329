// The window shell's application: the builder that assembles it, the application handle that
// setup, handlers and commands hold, and the window requests that reach the main thread.
//
// Threads: an AppHandle (and a WindowHandle) is cheap to copy and may be moved to any thread.
// Window requests run at once on the main thread and are posted from elsewhere; queries wait for
// the main thread's answer. Members marked "main thread" assert it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/port.h"
#include "platform/core/shell_config.h"
#include "platform/url/url.h"

namespace wendro {

struct AppConfig;
struct InvokeCall;  // a command call as the bridge hands it on (platform/bridge.h)
class AppHandle;
class Builder;

using PageLoadEvent = port::LoadEvent;
// Main thread: every page-load event (started, finished) of every webview.
using PageLoadHandler = std::function<void(port::Webview& webview, const PageLoadEvent& event)>;
// Main thread, once, when the event loop is ready and the configured windows exist.
using SetupHandler = std::function<Result<void>(AppHandle& app)>;
// Main thread: answers true when it took the call (and will answer it), false to leave it untouched.
using InvokeHandler = std::function<bool(InvokeCall& call)>;
using PortFactory = std::function<std::unique_ptr<port::Port>()>;
// Main thread, for each webview of the configured windows before any plugin sees it and before its
// first navigation: the command bridge installs itself through one.
using WebviewInstaller =
    std::function<void(const AppHandle& app, port::Webview& webview, std::string_view window_label)>;

// A facility of the window shell. Every hook runs on the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Once, in the order plugins were added, after the windows exist and before setup. A failure
  // stops the start.
  virtual Result<void> setup(AppHandle& app) {
    (void)app;
    return {};
  }
  // For each webview, before its first navigation (scripts, schemes, message handlers).
  virtual void webview_created(AppHandle& app, port::Webview& webview) {
    (void)app;
    (void)webview;
  }
  // Each page-load event, after the application's own page-load handler.
  virtual void page_load(AppHandle& app, port::Webview& webview, const PageLoadEvent& event) {
    (void)app;
    (void)webview;
    (void)event;
  }
  // An admitted "plugin:NAME|COMMAND" call for this plugin (COMMAND without the prefix): answers true
  // when it took the call (and answers it, now or later), false to leave it to the bridge's
  // "Command {} not found".
  virtual bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) {
    (void)app;
    (void)command;
    (void)call;
    return false;
  }
};

namespace detail {
struct AppCore;
}

// A window by its label. Holding one keeps nothing native alive: requests on a closed window fail
// (on the main thread) or do nothing (when posted).
class WindowHandle {
 public:
  const std::string& label() const { return label_; }

 private:
  friend class AppHandle;
  friend struct WindowAccess;
  WindowHandle(std::shared_ptr<detail::AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

// Requests: at once on the main thread, else posted (success = handed over). window_close is
// always posted, so a caller on the main thread finishes its own work before the window goes.
Result<void> window_show(const WindowHandle& window);
Result<void> window_hide(const WindowHandle& window);
Result<void> window_focus(const WindowHandle& window);
Result<void> window_unminimize(const WindowHandle& window);
Result<void> window_minimize(const WindowHandle& window);
Result<void> window_maximize(const WindowHandle& window);
Result<void> window_unmaximize(const WindowHandle& window);
Result<void> window_start_drag(const WindowHandle& window);
Result<void> window_close(const WindowHandle& window);
// Sets the window's icon picture (the overlay badge is composited by the caller); nothing resets
// it to the default icon.
Result<void> window_set_icon(const WindowHandle& window, port::Image icon);
// The taskbar-style overlay (a badge picture) over the window's icon; nothing clears it.
Result<void> window_set_overlay_icon(const WindowHandle& window, std::optional<port::Image> overlay);
// Runs fn with the window's native webview on the main thread, like the other requests.
Result<void> with_webview(const WindowHandle& window, std::function<void(port::Webview&)> fn);
// The window's webview goes to `url`, like the other requests.
Result<void> navigate(const WindowHandle& window, const url::Url& url);
// Queries: answered by the main thread while the caller waits (inline on the main thread).
Result<bool> window_is_visible(const WindowHandle& window);
Result<bool> window_is_maximized(const WindowHandle& window);

class AppHandle {
 public:
  // An application without an event loop or windows, for tests of code that holds a handle; windows
  // may be added with adopt_window. Without a configuration it runs from an empty one. `port` (the
  // caller's, outliving the handle) is what port() answers: a test's services.
  static AppHandle make_detached(std::shared_ptr<const AppConfig> config = nullptr,
                                 port::Port* port = nullptr);

  // The configuration the application runs from; always present.
  const AppConfig& config() const;

  // Type-keyed state kept for the life of the application. The first registration of a type wins:
  // a later one answers false and leaves the first in place.
  template <class T>
  bool manage_state(std::shared_ptr<T> state) const {
    return manage_state_erased(typeid(T), std::static_pointer_cast<void>(std::move(state)));
  }
  // The registered state of type T, or null before its registration.
  template <class T>
  std::shared_ptr<T> managed_state() const {
    return std::static_pointer_cast<T>(managed_state_erased(typeid(T)));
  }

  // The window with that label, or nothing. Any thread.
  std::optional<WindowHandle> get_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Main thread: the native side, valid until the window is destroyed.
  port::Window* window(std::string_view label) const;
  port::Webview* webview(std::string_view label) const;
  std::vector<port::Webview*> webviews() const;
  // Main thread: the port while the event loop runs (for a detached handle, the one it was made with).
  port::Port* port() const;
  // Main thread: takes a window over (run_app does this for the configured windows).
  void adopt_window(std::unique_ptr<port::Window> window) const;

  // The product's web origins the builder was made with.
  const ProductOrigins& product_origins() const;
  // The program's command-line arguments without the executable path, as main received them.
  const std::vector<std::string>& args() const;
  // The command handler set on the builder (empty when none).
  const InvokeHandler& invoke_handler() const;
  // Plugins in the order added.
  std::vector<Plugin*> plugins() const;

  // Ends the event loop (posted) and then the process with `code`.
  void request_exit(int code) const;

 private:
  friend class Builder;
  friend Result<int> run_app(Builder builder, std::shared_ptr<const AppConfig> config);
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  bool manage_state_erased(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> managed_state_erased(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  // `origins`: the product's web origins (none for a shell that serves only its own content). The
  // port is given with port() or port_factory().
  explicit Builder(ProductOrigins origins = {});
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& on_page_load(PageLoadHandler handler);
  Builder& add_plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHandler handler);
  // The program's command-line arguments without the executable path.
  Builder& args(std::vector<std::string> args);
  Builder& invoke_handler(InvokeHandler handler);
  // The port the application runs on (its init has not run yet); replaces a factory.
  Builder& port(std::unique_ptr<port::Port> port);
  // Makes the port when run_app starts; replaces a port given before.
  Builder& port_factory(PortFactory factory);
  // Installers run in the order added, before the plugins' webview_created.
  Builder& install_on_webviews(WebviewInstaller installer);

  std::vector<std::string_view> plugin_names() const;

 private:
  friend Result<int> run_app(Builder builder, std::shared_ptr<const AppConfig> config);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Main thread. Starts the port, creates the configured windows, runs the plugins' set-up, starts
// the windows, runs setup once the loop is ready and then the event loop until it ends. Answers
// the exit code the program should end with: 0 normally, the code of request_exit, or 101 after a
// failed setup (whose "Failed to setup app: " line is already written to standard error).
// A port that cannot start or a failed plugin set-up answers the error.
Result<int> run_app(Builder builder, std::shared_ptr<const AppConfig> config);

// Flushes standard streams and ends the process without running static destructors (worker
// threads may still hold tasks). What at_process_exit registered runs first.
[[noreturn]] void exit_process(int code);
// Any thread: `fn` runs in exit_process, in the order registered (a layer that keeps unwritten data,
// such as the stores, registers its flush).
void at_process_exit(void (*fn)());

}  // namespace wendro
