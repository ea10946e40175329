// The desktop's own services as the plugins and commands reach them through the application's port:
// the default handler of a URI, starting a program, and the desktop's notification server, with the
// policy that stays portable (text limits, markup escaping).
//
// Threads: every entry point and every callback runs on the main thread, unless it says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/app.h"
#include "platform/core/port.h"

namespace wendro::desktop {

using Notification = port::Notification;
using NotifyDone = port::NotifyDone;

// The most characters of a title and a body that reach the server; longer texts are cut and end in "…".
inline constexpr std::size_t NOTIFICATION_TITLE_LIMIT = 256;
inline constexpr std::size_t NOTIFICATION_BODY_LIMIT = 4096;

// The text when it has at most `max_chars` characters (code points, counted on UTF-8), else its first
// `max_chars` - 1 characters and "…", so the cut is visible and never splits a character.
std::string cut_text(std::string_view text, std::size_t max_chars);

// A server that lists "body-markup" among its capabilities reads tags and entities in the body; the
// body is escaped for it so that the page's text shows literally.
bool announces_body_markup(const std::vector<std::string>& capabilities);
std::string escape_body_markup(std::string_view body);
std::string notification_body(std::string_view body, const std::vector<std::string>& capabilities);

// The application's port services, on the main thread; a port without the service answers (or
// tells `done`) a clear error, and close_notification then does nothing.
Result<void> open_uri(const AppHandle& app, const std::string& uri);
Result<void> reveal(const AppHandle& app, const std::string& path);
// The program with its arguments, without a shell; does not wait for it.
Result<void> spawn_detached(const AppHandle& app, const std::vector<std::string>& argv);
// The program at exactly argv[0] in a session of its own, so that it outlives this process (see
// port::Desktop). Any thread: from a worker it waits for the main thread, where the port is reached.
Result<void> spawn_in_own_session(const AppHandle& app, const std::vector<std::string>& argv);
// Title and body are cut to their limits first.
void notify(const AppHandle& app, const Notification& notification, NotifyDone done);
void close_notification(const AppHandle& app, std::uint32_t id);

}  // namespace wendro::desktop
