// The services an OS port provides to the window shell. Portable code sees only these interfaces,
// each reached from the Port; the port (src/platform/linux/) owns the native calls. Unless an
// interface says otherwise, every entry point runs on the main thread (the port asserts it) and every
// callback arrives on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace wendro {
struct AppConfig;
class WindowInspector;  // platform/core/window_inspector.h
}  // namespace wendro

namespace wendro::port {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A 32-bit RGBA picture, rows top to bottom, 8 bits per channel (4 * width * height bytes).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// ---- Webview -------------------------------------------------------------------------------

// started: the top frame begins to load; committed: a new document replaced the old one; finished:
// it has loaded (or failed). A navigation that a handler cancelled is not finished: its page stays.
struct LoadEvent {
  enum class Kind : std::uint8_t { started, committed, finished };
  Kind kind = Kind::started;
  std::string url;
};

// A request to a custom URI scheme, as the engine hands it over.
struct SchemeRequest {
  std::string method;
  std::string uri;
  Headers headers;
  // The body as raw bytes, read only when asked (after the request's credentials are checked), and
  // only during the handler's call: nothing when it is longer than `limit` bytes.
  std::function<std::optional<std::string>(std::size_t limit)> read_body;
  std::string webview_label;  // the requesting webview
};

struct SchemeResponse {
  int status = 200;
  std::string reason = "OK";
  // The engine takes the content type from these headers: always give "Content-Type" here.
  Headers headers;
  std::string body;
};

// Answers the request once, on the main thread, at once or later. Further calls are ignored.
// Dropping it unanswered leaves the request pending forever (the page's fetch never settles).
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// The top frame is about to show a document of `url` (the last URL of any redirects). Answering
// `cancel` keeps the frame on its page; frames inside the page are not asked.
enum class NavigationAnswer : std::uint8_t { proceed, cancel };
using NavigationHandler = std::function<NavigationAnswer(const std::string& url)>;

struct PermissionRequest {
  enum class Kind : std::uint8_t { user_media, notifications, clipboard, device_info, other };
  Kind kind = Kind::other;
  bool audio = false;    // user_media: a microphone is asked for
  bool video = false;    // user_media: a camera is asked for
  std::string view_uri;  // the request carries no origin of its own: decide from the view's URI
};
enum class PermissionAnswer : std::uint8_t { allow, deny, leave };  // leave: the engine's default
using PermissionHandler = std::function<PermissionAnswer(const PermissionRequest&)>;

// Main thread only; callbacks arrive on the main thread.
class Webview {
 public:
  virtual ~Webview() = default;

  virtual const std::string& label() const = 0;
  // The current top-level URI; "" before loading has begun.
  virtual std::string uri() const = 0;
  virtual Result<void> navigate(std::string_view url) = 0;

  // Runs at document start in the top frame of every later document, in the order added.
  virtual void add_user_script(std::string_view source) = 0;
  // The same, only in documents whose URL matches one of `allow_list` (never empty): match patterns
  // "scheme://host/path" with "*" as a wildcard.
  virtual void add_user_script_for(std::string_view source, const std::vector<std::string>& allow_list) = 0;
  // Evaluates in the current document; `done` (optional) gets the exception text on failure.
  virtual void eval_script(std::string_view source, std::function<void(Result<void>)> done = {}) = 0;
  // Runs `body` as the body of an async function and awaits it; `done` gets the result as JSON
  // text ("null" for undefined) or the exception text.
  virtual void call_async_function(std::string_view body, std::function<void(Result<std::string>)> done) = 0;

  // A secure, CORS-enabled scheme served by `handler`, for this webview. Register before the
  // first navigation that uses it; registering one scheme twice fails.
  virtual Result<void> register_uri_scheme(std::string_view scheme, SchemeHandler handler) = 0;

  // Handlers are kept in the order added and all called.
  virtual void on_load_changed(std::function<void(const LoadEvent&)> handler) = 0;
  virtual void on_load_failed(
      std::function<void(const std::string& url, const std::string& error)> handler) = 0;

  // The first handler that answers `cancel` decides; none: the document is shown.
  virtual void on_navigation(NavigationHandler handler) = 0;

  // The first handler that does not answer `leave` decides; no handler or all `leave`: the engine's default.
  virtual void on_permission_request(PermissionHandler handler) = 0;
  // Origins ("https://host[:port]") granted notifications without asking, now and for later loads.
  virtual void initialize_notification_permissions(std::vector<std::string> origins) = 0;
  // Answers true to suppress the engine's own notification.
  virtual void on_show_notification(
      std::function<bool(const std::string& title, const std::string& body)> handler) = 0;

  virtual void toggle_devtools() = 0;
};

// ---- Window --------------------------------------------------------------------------------

// Main thread only; callbacks arrive on the main thread.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual Webview& webview() = 0;  // this port puts exactly one webview in a window

  // Shows the window as configured and starts loading its configured URL.
  virtual void start() = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;  // raises and focuses; a minimized window stays minimized
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  // A native move following the pointer, as a drag of a system title bar.
  virtual Result<void> start_drag() = 0;
  // Asks the window to close exactly as the user's own close would.
  virtual void close() = 0;
  virtual void set_icon(const Image& icon) = 0;
  // The overlay (a badge) drawn over the bottom-right of the default window icon; nothing restores
  // the default icon.
  virtual void set_overlay_icon(const std::optional<Image>& overlay) = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;

  // Called once when the native window is gone; the Window object stays valid but inert.
  virtual void on_destroyed(std::function<void()> handler) = 0;
};

// ---- Tray ----------------------------------------------------------------------------------

// One row of a flat menu; the label is shown as given (no mnemonics).
struct TrayMenuItem {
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

// A notification-area icon with its menu. Main thread only; handlers arrive on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_icon(const Image& image) = 0;
};

class TrayService {
 public:
  virtual ~TrayService() = default;
  // A started icon with the given id and title, showing `menu`.
  virtual Result<std::unique_ptr<Tray>> create_tray(const std::string& id, const std::string& title,
                                                    const std::vector<TrayMenuItem>& menu,
                                                    TrayHandlers handlers) = 0;
  // The unread count docks show on the application's entry ("application://" + desktop file name);
  // 0 hides it.
  virtual Result<void> set_launcher_count(const std::string& app_uri, std::uint32_t count) = 0;
};

// ---- Key watch -----------------------------------------------------------------------------

// A key anywhere on the desktop went down (true) or up; `vk` is its Windows virtual-key code.
using KeyHandler = void (*)(std::uint32_t vk, bool down);

// Watches the keyboard without grabbing: every key still reaches the focused window. run is called
// on a thread of the caller's that the watch keeps for the life of the process; `handler` is called
// there, once per press and once per release, with no lock held.
class KeyWatch {
 public:
  virtual ~KeyWatch() = default;
  // Returns only when the desktop cannot be watched, after logging why (platform_log).
  virtual void run(KeyHandler handler) = 0;
};
// ---- Single instance -----------------------------------------------------------------------

// One running instance per user: the first start listens for later starts, which hand it their
// text and exit. Claimed on the main thread before any window exists.
struct SingleInstanceOptions {
  std::string app_id;
  // The runtime folder as the environment gives it ($XDG_RUNTIME_DIR); empty or unusable means the
  // private fallback folder under `fallback_parent`.
  std::string runtime_dir;
  std::string fallback_parent = "/tmp";
  std::function<void(std::string_view)> log;
  // Runs a task on the main thread (posted; the listener does not wait for it).
  std::function<void(std::function<void()>)> post_main;
  // A later start's text (up to its NUL, valid UTF-8), on the main thread.
  std::function<void(std::string)> on_message;
  std::chrono::milliseconds read_timeout{2000};
  std::size_t max_message = std::size_t{1} << 20;  // the NUL included
  // How long a later start keeps trying to reach a first instance that holds the lock but does not
  // listen yet (it is starting, or stuck).
  std::chrono::milliseconds connect_patience{1000};
};

// The first instance's listener; ending it (on the main thread) closes and removes the socket and
// frees the lock.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  virtual const std::string& socket_path() const = 0;
};

struct SingleInstanceClaim {
  enum class Kind {
    first,        // this process is the instance; `instance` listens
    handed_over,  // the text reached the running instance: exit 0 without a window
    ordinary,     // no hand-over possible (folder, lock or socket unusable): run without one
  };
  Kind kind = Kind::ordinary;
  std::unique_ptr<SingleInstance> instance;
};

// Called on the main thread before the port's init and before any window exists.
class SingleInstanceService {
 public:
  virtual ~SingleInstanceService() = default;
  // `handover_text` is what this start sends when another instance runs.
  virtual SingleInstanceClaim claim(const SingleInstanceOptions& options, std::string_view handover_text) = 0;
};

// ---- Desktop services ----------------------------------------------------------------------

// The desktop's own handlers. Main thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Hands the URI to the desktop's default handler for its scheme (or type, for file: URIs).
  virtual Result<void> open_uri(const std::string& uri) = 0;
  // Shows the folder holding `path` with the item selected where the file manager can.
  virtual Result<void> reveal(const std::string& path) = 0;
  // Starts the program (argv never empty) with its arguments, without a shell; does not wait for it.
  virtual Result<void> spawn(const std::vector<std::string>& argv) = 0;
  // Starts the program at exactly argv[0] (no search) in a session of its own, no signal blocked and
  // every one at its default, so that it outlives this process and its terminal; does not wait for it.
  virtual Result<void> spawn_in_own_session(const std::vector<std::string>& argv) = 0;
};

struct Notification {
  std::string app_name;  // the program's name as the server shows it
  std::string title;     // the summary
  std::string body;
  std::string icon;           // a themed icon name or a file path; "" for none
  std::string desktop_entry;  // the program's desktop entry name without ".desktop"; "" for none
};

// The notification server's answer: its id for the notification.
using NotifyDone = std::function<void(Result<std::uint32_t>)>;

// The desktop's notification server. Main thread only; `done` and the closed listener arrive on the
// main thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Texts arrive already cut to their limits (platform/core/desktop.h).
  virtual void notify(const Notification& notification, NotifyDone done) = 0;
  virtual void close(std::uint32_t id) = 0;
  // The one listener told that the server closed a notification (for any reason); a later call
  // replaces it.
  virtual void on_closed(std::function<void(std::uint32_t id)> listener) = 0;
};

// ---- Starting with the session -----------------------------------------------------------

// The session's autostart entries: the portable side names each entry's file and writes its text,
// the port does the file work. Any thread: each call touches one entry once.
class Autostart {
 public:
  virtual ~Autostart() = default;
  // The entry's text; nothing when there is none. Something other than a file there is an error.
  virtual Result<std::optional<std::string>> read_entry(const std::string& path) = 0;
  // Replaces the entry atomically, making its folder first.
  virtual Result<void> write_entry(const std::string& path, const std::string& text) = 0;
  // Removes the entry; none is no error.
  virtual Result<void> remove_entry(const std::string& path) = 0;
  // The running program's own file, as an entry starts it; "" when it cannot be told.
  virtual std::string program_file() = 0;
};

// ---- Identity ------------------------------------------------------------------------------

// The process's application id on the desktop. Main thread, before the port's init (the display
// takes the name it finds then).
class Identity {
 public:
  virtual ~Identity() = default;
  virtual Result<void> set_application_id(std::string_view app_id) = 0;
};

// ---- The application loop ------------------------------------------------------------------

// Main thread only. A service the port does not have is null; its callers answer their own error.
class Port {
 public:
  virtual ~Port() = default;

  // Names the process after the configuration, connects to the display and installs the main-loop
  // hooks (set_main_loop). The error text says why the port cannot start (for instance no display).
  virtual Result<void> init(const AppConfig& config) = 0;
  // The windows of the configuration that are created at start, each with its webview, not yet
  // shown or loading (Window::start does that).
  virtual Result<std::vector<std::unique_ptr<Window>>> create_windows(const AppConfig& config) = 0;
  // Runs the event loop until quit().
  virtual void run_loop() = 0;
  virtual void quit() = 0;
  // After run_loop returned: drops every posted function still queued (waiters of ask_main are
  // answered that the call was dropped) and removes the main-loop hooks.
  virtual void shutdown() = 0;
  // The notification-area icons; null when the port has none.
  virtual TrayService* tray_service() { return nullptr; }
  // The desktop-wide key watch; null on a port without one. It lives as long as the process.
  virtual KeyWatch* key_watch() { return nullptr; }
  virtual Desktop* desktop() { return nullptr; }
  virtual Notifier* notifier() { return nullptr; }
  virtual Autostart* autostart() { return nullptr; }
  // Geometry, states, monitors and the pointer, after init.
  virtual WindowInspector* window_inspector() { return nullptr; }
  // Both usable before init.
  virtual Identity* identity() { return nullptr; }
  virtual SingleInstanceService* single_instance() { return nullptr; }
};

}  // namespace wendro::port
