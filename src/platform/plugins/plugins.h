// The window shell's plugins, each a Plugin with the name the configuration and the capability
// table know it by. Their services grow here; for now each carries its settings and sets up nothing.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace wendro {

// A second start's arguments and working folder, delivered to the running instance (main thread).
using SecondInstanceHandler =
    std::function<void(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

// Where a later start's hand-over waits for the application: the port's listener posts to it from its
// own thread, also before the event loop runs; the single-instance plugin opens it at its set-up.
class SecondInstanceInbox {
 public:
  // Any thread: runs fn on the main thread once the application is ready (kept until then).
  void post(std::function<void()> fn);
  // Main thread: a later start's arguments to the plugin's handler.
  void deliver(const std::vector<std::string>& args, const std::string& cwd);
  // Main thread, once: the application and its handler; what waited is queued in order.
  void open(AppHandle app, SecondInstanceHandler handler);

 private:
  std::mutex mutex_;
  std::optional<AppHandle> app_;
  SecondInstanceHandler handler_;
  std::vector<std::function<void()>> pending_;
};

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceHandler on_second_instance,
                                               std::shared_ptr<SecondInstanceInbox> inbox = nullptr);  // "single-instance"
std::unique_ptr<Plugin> deep_link_plugin();  // "deep-link"
std::unique_ptr<Plugin> global_shortcut_plugin();                                         // "global-shortcut"
std::unique_ptr<Plugin> notification_plugin();                                            // "notification"
std::unique_ptr<Plugin> store_plugin();                                                   // "store"
std::unique_ptr<Plugin> updater_plugin();                                                 // "updater"
// `launcher_args`: the arguments the autostart entry starts the program with.
std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launcher_args);  // "autostart"
// `intercept_links`: the page script that hands a _blank or modified link click to open_url.
std::unique_ptr<Plugin> opener_plugin(bool intercept_links);  // "opener"

}  // namespace wendro
