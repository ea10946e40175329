/*
 * Holds the state shared by every application and window handle and runs the application. run_app
 * builds one AppCore from the Builder's parts and the port, creates the windows, hands each
 * webview to the installers and plugins, runs the plugins' setup, starts the windows, queues the
 * user's setup, and then runs the event loop. Window requests and queries find a window by label
 * in AppCore, either at once on the main thread or through queue_main and ask_main. A window's
 * destroy callback and request_exit both end the loop through the port's quit. exit_process runs
 * the handlers registered with at_process_exit and then leaves without static destructors.
 */
#include "platform/core/app.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/core/runtime.h"
#include "platform/core/shell_config.h"
#include "platform/core/stage_trace.h"

namespace wendro {

namespace detail {

// run_app fills config, origins, args, invoke, page_load and plugins once, before it hands out any
// handle, and reads them without the lock afterwards. An AppHandle made by make_detached leaves
// most of them empty.
struct AppCore {
  std::shared_ptr<const AppConfig> config;
  ProductOrigins origins;
  std::vector<std::string> args;
  InvokeHandler invoke;
  PageLoadHandler page_load;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // finish sets this back to null under the lock, so quit callbacks that run late see no port and
  // do nothing.
  port::Port* port = nullptr;  // main thread; set while run_app runs

  mutable std::mutex m;  // guards the members below
  // Keyed by type_index with the type erased; the manage_state and managed_state templates cast
  // back to T.
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  // Native objects are used and destroyed on the main thread only; the lock guards the list.
  std::vector<std::unique_ptr<port::Window>> windows;
  std::vector<std::unique_ptr<port::Window>> closed;  // destroyed natively, freed after the loop
  // Only the first request_exit sets this; later calls leave it as it is.
  std::optional<int> exit_code;

  // A linear search under the lock; with duplicate labels the first window added wins. The pointer
  // outlives the lock, so callers use it on the main thread, where windows are destroyed.
  port::Window* find(std::string_view label) const {
    std::lock_guard lock(m);
    for (const auto& w : windows) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }
};

}  // namespace detail

namespace {

// The error when queue_main or ask_main cannot reach the main loop.
const char* const kLoopGone = "the event loop is not running";

std::string window_gone(std::string_view label) {
  return "window " + std::string(label) + " no longer exists";
}

}  // namespace

// A friend of WindowHandle, so the helpers in the unnamed namespace can read its private core
// without being friends themselves.
struct WindowAccess {
  static const std::shared_ptr<detail::AppCore>& core(const WindowHandle& w) { return w.core_; }
};

namespace {

using WindowOp = std::function<Result<void>(port::Window&)>;

// Queued for the main loop, also from the main thread; a posted request's own failure is nobody's.
Result<void> window_post(const WindowHandle& handle, WindowOp op) {
  // Core and label are copied into the task, so the window is looked up again when the task runs;
  // if it has closed by then, the task does nothing and op's result is dropped.
  const auto& core = WindowAccess::core(handle);
  auto queued = queue_main([core, label = handle.label(), op = std::move(op)] {
    if (port::Window* w = core->find(label)) (void)op(*w);
  });
  // Success here means only that the task was queued, not that op ran.
  if (!queued) return fail(kLoopGone);
  return {};
}

// At once on the main thread, else handed to the main loop.
Result<void> window_request(const WindowHandle& handle, WindowOp op) {
  // On the main thread op runs now and its own error comes back; a missing window gives "window
  // LABEL no longer exists".
  if (!on_main_thread()) return window_post(handle, std::move(op));
  port::Window* w = WindowAccess::core(handle)->find(handle.label());
  if (w == nullptr) return fail(window_gone(handle.label()));
  return op(*w);
}

// Capturing by reference is fine because ask_main makes the caller wait for the answer.
Result<bool> window_query(const WindowHandle& handle, bool (port::Window::*query)() const) {
  const auto& core = WindowAccess::core(handle);
  auto answer = ask_main([&]() -> Result<bool> {
    port::Window* w = core->find(handle.label());
    if (w == nullptr) return fail(window_gone(handle.label()));
    return (w->*query)();
  });
  // No main loop, or it dropped the request unrun because it is shutting down.
  if (!answer) return fail(kLoopGone);
  // Unwraps ask_main's answer to the query's own Result, which carries a success or a
  // missing-window error.
  return std::move(*answer);
}

// Wraps a void member function of the window as a WindowOp that always succeeds.
WindowOp simple(void (port::Window::*op)()) {
  return [op](port::Window& w) -> Result<void> {
    (w.*op)();
    return {};
  };
}

}  // namespace

Result<void> window_show(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::show));
}
Result<void> window_hide(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::hide));
}
Result<void> window_focus(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::focus));
}
Result<void> window_unminimize(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::unminimize));
}
Result<void> window_minimize(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::minimize));
}
Result<void> window_maximize(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::maximize));
}
Result<void> window_unmaximize(const WindowHandle& window) {
  return window_request(window, simple(&port::Window::unmaximize));
}
Result<void> window_start_drag(const WindowHandle& window) {
  return window_request(window, [](port::Window& w) { return w.start_drag(); });
}
// Posted even from the main thread, unlike the other requests.
Result<void> window_close(const WindowHandle& window) {
  return window_post(window, simple(&port::Window::close));
}
Result<void> window_set_icon(const WindowHandle& window, port::Image icon) {
  return window_request(window, [icon = std::move(icon)](port::Window& w) -> Result<void> {
    w.set_icon(icon);
    return {};
  });
}
Result<void> window_set_overlay_icon(const WindowHandle& window, std::optional<port::Image> overlay) {
  return window_request(window, [overlay = std::move(overlay)](port::Window& w) -> Result<void> {
    w.set_overlay_icon(overlay);
    return {};
  });
}
Result<void> with_webview(const WindowHandle& window, std::function<void(port::Webview&)> fn) {
  return window_request(window, [fn = std::move(fn)](port::Window& w) -> Result<void> {
    fn(w.webview());
    return {};
  });
}
Result<void> navigate(const WindowHandle& window, const url::Url& url) {
  // The href is copied as a string now, so the Url need not outlive a posted request.
  return window_request(window, [href = url.href()](port::Window& w) { return w.webview().navigate(href); });
}
Result<bool> window_is_visible(const WindowHandle& window) {
  return window_query(window, &port::Window::is_visible);
}
Result<bool> window_is_maximized(const WindowHandle& window) {
  return window_query(window, &port::Window::is_maximized);
}

// ---- AppHandle ----

AppHandle AppHandle::make_detached(std::shared_ptr<const AppConfig> config, port::Port* port) {
  // Without a configuration the handle gets an empty AppConfig, so config() can always dereference
  // it.
  auto core = std::make_shared<detail::AppCore>();
  core->config = config ? std::move(config) : std::make_shared<const AppConfig>();
  core->port = port;
  return AppHandle(std::move(core));
}

const AppConfig& AppHandle::config() const {
  assert(core_->config);
  return *core_->config;
}

bool AppHandle::manage_state_erased(std::type_index type, std::shared_ptr<void> state) const {
  std::lock_guard lock(core_->m);
  // emplace never overwrites: when the type is already present, .second is false and the first
  // state stays.
  return core_->states.emplace(type, std::move(state)).second;
}

std::shared_ptr<void> AppHandle::managed_state_erased(std::type_index type) const {
  std::lock_guard lock(core_->m);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

std::optional<WindowHandle> AppHandle::get_window(std::string_view label) const {
  // Only checks that the window exists now; if it closes later, requests through the handle fail
  // or do nothing.
  if (core_->find(label) == nullptr) return std::nullopt;
  return WindowHandle(core_, std::string(label));
}

std::vector<std::string> AppHandle::window_labels() const {
  std::lock_guard lock(core_->m);
  std::vector<std::string> labels;
  // A copy taken under the lock, so it can go stale as soon as the lock is released.
  for (const auto& w : core_->windows) labels.push_back(w->label());
  return labels;
}

port::Window* AppHandle::window(std::string_view label) const {
  assert(on_main_thread());
  return core_->find(label);
}

port::Webview* AppHandle::webview(std::string_view label) const {
  assert(on_main_thread());
  port::Window* w = core_->find(label);
  return w == nullptr ? nullptr : &w->webview();
}

std::vector<port::Webview*> AppHandle::webviews() const {
  assert(on_main_thread());
  std::lock_guard lock(core_->m);
  std::vector<port::Webview*> views;
  // The pointers are valid until their windows are destroyed on this same thread.
  for (const auto& w : core_->windows) views.push_back(&w->webview());
  return views;
}

port::Port* AppHandle::port() const {
  assert(on_main_thread());
  return core_->port;
}

void AppHandle::adopt_window(std::unique_ptr<port::Window> window) const {
  // Kept before the move, because the unique_ptr is empty once the list owns it.
  port::Window* raw = window.get();
  {
    std::lock_guard lock(core_->m);
    core_->windows.push_back(std::move(window));
  }
  // A weak pointer, because a shared one would form a cycle in which core owns the window, the
  // window owns this callback and the callback owns core.
  std::weak_ptr<detail::AppCore> weak = core_;
  raw->on_destroyed([weak, raw] {
    auto core = weak.lock();
    if (!core) return;
    bool last = false;
    {
      std::lock_guard lock(core->m);
      for (auto it = core->windows.begin(); it != core->windows.end(); ++it) {
        if (it->get() == raw) {
          // Inside the native destroy signal: keep the object until the loop is over.
          core->closed.push_back(std::move(*it));
          core->windows.erase(it);
          break;
        }
      }
      // Decided under the lock and acted on after it. With two windows, closing the first leaves
      // one and the loop goes on; closing the second empties the list and calls quit.
      last = core->windows.empty();
    }
    // The last window closed ends the event loop.
    if (last && core->port != nullptr) core->port->quit();
  });
}

const InvokeHandler& AppHandle::invoke_handler() const {
  return core_->invoke;
}
const ProductOrigins& AppHandle::product_origins() const {
  return core_->origins;
}

const std::vector<std::string>& AppHandle::args() const {
  return core_->args;
}

std::vector<Plugin*> AppHandle::plugins() const {
  std::vector<Plugin*> out;
  // Raw pointers that stay owned by core and live as long as it does.
  for (const auto& p : core_->plugins) out.push_back(p.get());
  return out;
}

void AppHandle::request_exit(int code) const {
  std::weak_ptr<detail::AppCore> weak = core_;
  {
    std::lock_guard lock(core_->m);
    // request_exit(3) followed by request_exit(5) makes run_app answer 3.
    if (!core_->exit_code) core_->exit_code = code;
  }
  // Without an event loop there is nothing to end.
  (void)queue_main([weak] {
    // The port is checked as well, because finish may have cleared it before this task runs.
    if (auto core = weak.lock(); core && core->port != nullptr) core->port->quit();
  });
}

// ---- Builder ----

struct Builder::Parts {
  // Holds everything the builder collects until run_app moves it into AppCore or uses it.
  PageLoadHandler page_load;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHandler setup;
  InvokeHandler invoke;
  // port and port_factory exclude each other: each setter clears the other, so the last one set is
  // the one used.
  std::unique_ptr<port::Port> port;
  PortFactory port_factory;
  ProductOrigins origins;
  std::vector<WebviewInstaller> installers;
  std::vector<std::string> args;
};

Builder::Builder(ProductOrigins origins) : parts_(std::make_unique<Parts>()) {
  parts_->origins = std::move(origins);
}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::install_on_webviews(WebviewInstaller installer) {
  parts_->installers.push_back(std::move(installer));
  return *this;
}
Builder& Builder::on_page_load(PageLoadHandler handler) {
  parts_->page_load = std::move(handler);
  return *this;
}
Builder& Builder::add_plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::args(std::vector<std::string> args) {
  parts_->args = std::move(args);
  return *this;
}

Builder& Builder::setup(SetupHandler handler) {
  parts_->setup = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke = std::move(handler);
  return *this;
}
Builder& Builder::port(std::unique_ptr<port::Port> port) {
  parts_->port = std::move(port);
  parts_->port_factory = nullptr;
  return *this;
}
Builder& Builder::port_factory(PortFactory factory) {
  parts_->port_factory = std::move(factory);
  parts_->port.reset();
  return *this;
}

std::vector<std::string_view> Builder::plugin_names() const {
  std::vector<std::string_view> names;
  // These views come from each plugin's name(); the plugins stay in the builder until run_app
  // takes them.
  for (const auto& p : parts_->plugins) names.push_back(p->name());
  return names;
}

// ---- run_app ----

Result<int> run_app(Builder builder, std::shared_ptr<const AppConfig> config) {
  Builder::Parts& parts = *builder.parts_;
  // These checks come in order: a way to get a port, a configuration, a port that was made, and a
  // successful init. They return before any window exists, so finish is not involved yet.
  if (!parts.port && !parts.port_factory) return fail("no window port is installed");
  if (!config) return fail("no application configuration");
  std::unique_ptr<port::Port> port = parts.port ? std::move(parts.port) : parts.port_factory();
  if (!port) return fail("the window port could not be made");
  if (auto r = port->init(*config); !r) return fail(r.error());
  assert(on_main_thread());
  trace_stage("port_init");

  // Filled in completely before the first AppHandle exists, which lets the fields set once be read
  // without the lock.
  auto core = std::make_shared<detail::AppCore>();
  core->config = std::move(config);
  core->invoke = std::move(parts.invoke);
  core->origins = std::move(parts.origins);
  core->args = std::move(parts.args);
  core->page_load = std::move(parts.page_load);
  core->plugins = std::move(parts.plugins);
  core->port = port.get();
  AppHandle app(core);

  // Everything below ends the same way: windows freed on the main thread before the port goes.
  auto finish = [&](Result<int> outcome) -> Result<int> {
    std::vector<std::unique_ptr<port::Window>> windows, closed;
    {
      std::lock_guard lock(core->m);
      windows.swap(core->windows);
      closed.swap(core->closed);
      core->port = nullptr;
    }
    windows.clear();
    closed.clear();
    port->shutdown();
    port.reset();
    return outcome;
  };

  auto created = port->create_windows(*core->config);
  if (!created) return finish(fail(created.error()));
  trace_stage("windows_created");
  std::vector<port::Window*> started;
  for (auto& w : *created) {
    port::Window* raw = w.get();
    port::Webview& view = raw->webview();
    // The page-load handler is in place before anything loads; the plugins' hooks follow it.
    view.on_load_changed([weak = std::weak_ptr<detail::AppCore>(core), &view](const PageLoadEvent& event) {
      trace_stage(event.kind == PageLoadEvent::Kind::started     ? "load_started"
                  : event.kind == PageLoadEvent::Kind::committed ? "load_committed"
                                                                 : "load_finished");
      auto c = weak.lock();
      if (!c) return;
      if (c->page_load) c->page_load(view, event);
      // A fresh handle from the locked core, because the callback holds only a weak pointer.
      AppHandle h(c);
      for (const auto& p : c->plugins) p->page_load(h, view, event);
    });
    // The bridge first, so that plugin scripts run after the page API they extend.
    for (const auto& install : parts.installers) install(app, view, raw->label());
    for (const auto& p : core->plugins) p->webview_created(app, view);
    app.adopt_window(std::move(w));
    // The raw pointer is kept because ownership has just moved into core.
    started.push_back(raw);
  }

  for (const auto& p : core->plugins) {
    // The first failure stops the start; the windows were created but not started, and finish
    // frees them.
    if (auto r = p->setup(app); !r) return finish(fail(r.error()));
  }

  // The windows start only after every plugin setup has succeeded.
  for (port::Window* w : started) w->start();
  trace_stage("windows_started");

  // Read after run_loop returns; the setup task writes it by reference on the same thread.
  bool setup_failed = false;
  if (parts.setup) {
    // Runs once the loop is ready, before anything else posted later.
    auto queued = queue_main([&, setup = std::move(parts.setup)]() mutable {
      auto r = setup(app);
      trace_stage("setup");
      if (!r) {
        std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
        std::fflush(stderr);
        setup_failed = true;
        port->quit();
      }
    });
    // The port's init installs the loop; a port that did not cannot run setup.
    if (!queued) return finish(fail(queued.error()));
  }

  port->run_loop();

  // The result is request_exit's code if one was set, otherwise 0. A failed setup overrides both
  // with 101, even after request_exit(3).
  int code = 0;
  {
    std::lock_guard lock(core->m);
    if (core->exit_code) code = *core->exit_code;
  }
  if (setup_failed) code = 101;
  return finish(code);
}

namespace {
// Guards the list of exit handlers.
std::mutex g_exit_mutex;
std::vector<void (*)()>& exit_handlers() {
  // Allocated and never freed, so the list still exists however late exit_process runs.
  static auto* handlers = new std::vector<void (*)()>;  // never destroyed: exit_process may run late
  return *handlers;
}
}  // namespace

void at_process_exit(void (*fn)()) {
  std::lock_guard lock(g_exit_mutex);
  auto& handlers = exit_handlers();
  // A function registered twice is kept once and runs once.
  if (std::find(handlers.begin(), handlers.end(), fn) == handlers.end()) handlers.push_back(fn);
}

void exit_process(int code) {
  // Nothing is destroyed on the way out, so what still waits to be written is written here.
  std::vector<void (*)()> handlers;
  {
    std::lock_guard lock(g_exit_mutex);
    // Copied so the handlers run without holding the mutex, which lets a handler call
    // at_process_exit without deadlock.
    handlers = exit_handlers();
  }
  for (auto fn : handlers) fn();
  std::fflush(nullptr);
  // quick_exit skips static destructors and atexit handlers, so the flush above is the last write
  // of buffered standard streams.
  std::quick_exit(code);
}

}  // namespace wendro
