/*
 * Reaches the port's desktop and notification services through an AppHandle to start programs,
 * open URIs, reveal paths, and send or close notifications. It also trims and escapes notification
 * text. Each call looks up the service through app.port(), which asserts the main thread, and
 * fails with a message when there is no port or no service. spawn_in_own_session does its lookup
 * inside ask_main.
 */
#include "platform/core/desktop.h"

#include <algorithm>
#include <utility>

#include "platform/core/runtime.h"

namespace wendro::desktop {
namespace {

// Null when the handle has no port, for example a detached handle made without one or after
// run_app has ended, or when the port offers no desktop.
port::Desktop* desktop_of(const AppHandle& app) {
  port::Port* p = app.port();
  return p != nullptr ? p->desktop() : nullptr;
}

port::Notifier* notifier_of(const AppHandle& app) {
  port::Port* p = app.port();
  return p != nullptr ? p->notifier() : nullptr;
}

}  // namespace

Result<void> spawn_detached(const AppHandle& app, const std::vector<std::string>& argv) {
  // An empty argv is rejected before the port is touched.
  if (argv.empty()) return fail("no program to start");
  if (port::Desktop* d = desktop_of(app)) return d->spawn(argv);
  return fail("starting a program is not available here");
}

Result<void> spawn_in_own_session(const AppHandle& app, const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  // Capturing by reference is fine because ask_main makes the caller wait for the result.
  auto started = ask_main([&]() -> Result<void> {
    if (port::Desktop* d = desktop_of(app)) return d->spawn_in_own_session(argv);
    return fail("starting a program is not available here");
  });
  // An outer failure means the main loop could not run the request; its error is passed on.
  if (!started) return fail(started.error());
  return std::move(*started);
}

Result<void> open_uri(const AppHandle& app, const std::string& uri) {
  if (port::Desktop* d = desktop_of(app)) return d->open_uri(uri);
  return fail("opening a URI is not available here");
}

Result<void> reveal(const AppHandle& app, const std::string& path) {
  if (port::Desktop* d = desktop_of(app)) return d->reveal(path);
  return fail("revealing an item is not available here");
}

// Counts UTF-8 characters, not bytes. With max_chars 4, "abcdef" becomes "abc…" (four characters),
// while "abcd" comes back unchanged.
std::string cut_text(std::string_view text, std::size_t max_chars) {
  constexpr std::string_view kEllipsis = "\u2026";
  // True for any byte that is not a UTF-8 continuation byte (10xxxxxx).
  const auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  std::size_t chars = 0;
  std::size_t keep = 0;  // bytes of the first max_chars - 1 characters
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_char(text[i])) continue;
    // Records the byte offset where character number max_chars starts; everything before it is
    // kept.
    if (chars + 1 == max_chars) keep = i;
    if (++chars > max_chars) {
      // With a limit of 0, any non-empty text becomes empty. With a limit of 1, longer text
      // becomes just the ellipsis.
      if (max_chars == 0) return {};
      return std::string(text.substr(0, keep)) + std::string(kEllipsis);
    }
  }
  return std::string(text);
}

void notify(const AppHandle& app, const Notification& notification, NotifyDone done) {
  port::Notifier* n = notifier_of(app);
  if (n == nullptr) {
    // done is still called, once, with the failure.
    done(fail("no notification service"));
    return;
  }
  // The limits are applied to a copy, so the caller's notification is left unchanged.
  Notification bounded = notification;
  bounded.title = cut_text(notification.title, NOTIFICATION_TITLE_LIMIT);
  bounded.body = cut_text(notification.body, NOTIFICATION_BODY_LIMIT);
  n->notify(bounded, std::move(done));
}

void close_notification(const AppHandle& app, std::uint32_t id) {
  if (port::Notifier* n = notifier_of(app)) n->close(id);
}

bool announces_body_markup(const std::vector<std::string>& capabilities) {
  // Only an exact "body-markup" entry counts.
  return std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
}

// Only <, > and & are replaced, so "a<b&c" becomes "a&lt;b&amp;c"; every other byte is copied as
// it is.
std::string escape_body_markup(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string notification_body(std::string_view body, const std::vector<std::string>& capabilities) {
  // Escapes only when the server will read the body as markup; otherwise the text goes out
  // unchanged.
  return announces_body_markup(capabilities) ? escape_body_markup(body) : std::string(body);
}

}  // namespace wendro::desktop
