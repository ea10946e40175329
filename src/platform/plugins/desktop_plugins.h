// The desktop facility plugins: opener, notification, store and autostart. plugins.h hands them out
// under their plugin names; each answers its admitted commands through on_command on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/app.h"

namespace wendro {

std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links);  // "opener"
// The URL to the desktop's default handler if the opener's own scope admits it (as open_url does
// for a page's call without a program); its refusal text otherwise.
Result<void> open_url_by_opener(const AppHandle& app, const std::string& url);
std::unique_ptr<Plugin> make_notification_plugin();  // "notification"
std::unique_ptr<Plugin> make_store_plugin();         // "store"
// `launcher_args`: the arguments the autostart entry starts the program with.
std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> launcher_args);  // "autostart"

}  // namespace wendro
