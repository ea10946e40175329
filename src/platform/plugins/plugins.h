// The window shell's plugins, each a Plugin with the name the configuration and the capability
// table know it by. Their services grow here; for now each carries its settings and sets up nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace wendro {

// A second start's arguments and working folder, delivered to the running instance (main thread).
using SecondInstanceHandler =
    std::function<void(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceHandler on_second_instance);  // "single-instance"
std::unique_ptr<Plugin> deep_link_plugin();                                               // "deep-link"
std::unique_ptr<Plugin> global_shortcut_plugin();                                         // "global-shortcut"
std::unique_ptr<Plugin> notification_plugin();                                            // "notification"
std::unique_ptr<Plugin> store_plugin();                                                   // "store"
std::unique_ptr<Plugin> updater_plugin();                                                 // "updater"
// `launcher_args`: the arguments the autostart entry starts the program with.
std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launcher_args);  // "autostart"
// `intercept_links`: the page script that hands a _blank or modified link click to open_url.
std::unique_ptr<Plugin> opener_plugin(bool intercept_links);  // "opener"

}  // namespace wendro
