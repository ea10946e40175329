#include "platform/core/desktop.h"

#include <algorithm>
#include <mutex>

namespace wendro::desktop {
namespace {

std::mutex& services_mutex() {
  static std::mutex m;
  return m;
}

Services& installed() {
  static Services s;
  return s;
}

std::function<void(std::uint32_t)>& closed_listener() {
  static std::function<void(std::uint32_t)> l;
  return l;
}

Services current() {
  std::lock_guard lock(services_mutex());
  return installed();
}

}  // namespace

void set_services(Services services) {
  std::lock_guard lock(services_mutex());
  installed() = std::move(services);
}

void notification_closed(std::uint32_t id) {
  std::function<void(std::uint32_t)> l;
  {
    std::lock_guard lock(services_mutex());
    l = closed_listener();
  }
  if (l) l(id);
}

void set_notification_closed_listener(std::function<void(std::uint32_t id)> listener) {
  std::lock_guard lock(services_mutex());
  closed_listener() = std::move(listener);
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  auto s = current();
  if (s.spawn) return s.spawn(argv);
  return fail("starting a program is not available here");
}

Result<void> open_uri(const std::string& uri) {
  auto s = current();
  if (s.open_uri) return s.open_uri(uri);
  return fail("opening a URI is not available here");
}

Result<void> reveal(const std::string& path) {
  auto s = current();
  if (s.reveal) return s.reveal(path);
  return fail("revealing an item is not available here");
}

std::string cut_text(std::string_view text, std::size_t max_chars) {
  constexpr std::string_view kEllipsis = "\u2026";
  const auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  std::size_t chars = 0;
  std::size_t keep = 0;  // bytes of the first max_chars - 1 characters
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_char(text[i])) continue;
    if (chars + 1 == max_chars) keep = i;
    if (++chars > max_chars) {
      if (max_chars == 0) return {};
      return std::string(text.substr(0, keep)) + std::string(kEllipsis);
    }
  }
  return std::string(text);
}

void notify(const Notification& notification, NotifyDone done) {
  auto s = current();
  if (!s.notify) {
    done(fail("no notification service"));
    return;
  }
  Notification bounded = notification;
  bounded.title = cut_text(notification.title, NOTIFICATION_TITLE_LIMIT);
  bounded.body = cut_text(notification.body, NOTIFICATION_BODY_LIMIT);
  s.notify(bounded, std::move(done));
}

void close_notification(std::uint32_t id) {
  auto s = current();
  if (s.close_notification) s.close_notification(id);
}

bool announces_body_markup(const std::vector<std::string>& capabilities) {
  return std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
}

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
  return announces_body_markup(capabilities) ? escape_body_markup(body) : std::string(body);
}

}  // namespace wendro::desktop
