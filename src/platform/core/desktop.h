// The desktop's own services that the opener and notification plugins hand work to: the default
// handler of a URI, starting a program, and the desktop's notification server. The port installs
// them; without a port (tests) each fails with a clear error.
//
// Threads: every entry point and every callback runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro::desktop {

struct Notification {
  std::string app_name;  // the program's name as the server shows it
  std::string title;     // the summary
  std::string body;
  std::string icon;           // a themed icon name or a file path; "" for none
  std::string desktop_entry;  // the program's desktop entry name without ".desktop"; "" for none
};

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

// The notification server's answer: its id for the notification.
using NotifyDone = std::function<void(Result<std::uint32_t>)>;

struct Services {
  // Hands the URI to the desktop's default handler for its scheme (or type, for file: URIs).
  std::function<Result<void>(const std::string& uri)> open_uri;
  // Shows the folder holding `path` with the item selected where the file manager can.
  std::function<Result<void>(const std::string& path)> reveal;
  // Starts the program with its arguments, without a shell; does not wait for it.
  std::function<Result<void>(const std::vector<std::string>& argv)> spawn;
  std::function<void(const Notification&, NotifyDone)> notify;
  std::function<void(std::uint32_t id)> close_notification;
};

void set_services(Services services);

// The port tells here that the server closed a notification (any reason); the listener (one, set by
// the notification plugin) hears it on the main thread.
void notification_closed(std::uint32_t id);
void set_notification_closed_listener(std::function<void(std::uint32_t id)> listener);

Result<void> open_uri(const std::string& uri);
Result<void> reveal(const std::string& path);
// Title and body are cut to their limits first.
void notify(const Notification& notification, NotifyDone done);
void close_notification(std::uint32_t id);

// The program with its arguments, without a shell; does not wait for it.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace wendro::desktop
