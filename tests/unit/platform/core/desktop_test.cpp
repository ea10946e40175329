// The desktop services as the plugins reach them: notification texts are cut to a bound, visibly and on a
// character boundary, before the server sees them.
#include "platform/core/desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/fakes.h"

namespace wendro::desktop {
namespace {

using wendro::NullPort;
using wendro::QueueLoop;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a two-byte Cyrillic letter
// counts once.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The limit counts characters, the ellipsis included: "longer" at 5 keeps four letters plus "…",
// text already within the limit is unchanged, and a limit of 1 leaves only "…".
TEST(NotificationTexts, CutOnACharacterBoundaryWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  const Case cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "long\u2026"},
      {"", 3, ""},
      {"\u043f\u0440\u0438\u0432\u0435\u0442", 4,
       "\u043f\u0440\u0438\u2026"},                        // two-byte letters, never split
      {"a\U0001F600\U0001F600b", 3, "a\U0001F600\u2026"},  // four-byte characters
      {"\U0001F600\U0001F600", 2, "\U0001F600\U0001F600"},
      {"abc", 1, "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
    EXPECT_EQ(cut_text(c.text, c.limit), c.cut);
  }
}

// A port whose notifier keeps what reaches it; its desktop services are a test's to set.
struct ServicePort final : NullPort {
  // Records each notification and answers it at once with id 1; closed ids are recorded, and
  // closed callbacks are ignored.
  struct Notes final : port::Notifier {
    std::vector<Notification> seen;
    std::vector<std::uint32_t> closed;
    void notify(const Notification& n, NotifyDone done) override {
      seen.push_back(n);
      done(std::uint32_t{1});
    }
    void close(std::uint32_t id) override { closed.push_back(id); }
    void on_closed(std::function<void(std::uint32_t)>) override {}
  } notes;
  port::Notifier* notifier() override { return &notes; }
};

// The title of 10000 bytes and the body of twice its limit must each arrive cut to exactly their
// character limit, ending in "…".
TEST(NotificationTexts, ReachTheServerWithinTheirLimits) {
  QueueLoop loop;
  ServicePort port;
  AppHandle app = AppHandle::make_detached(nullptr, &port);
  Notification n;
  n.title = std::string(10000, 't');
  for (std::size_t i = 0; i < 2 * NOTIFICATION_BODY_LIMIT; ++i) n.body += "\u0431";  // two bytes each
  notify(app, n, [](Result<std::uint32_t>) {});
  ASSERT_EQ(port.notes.seen.size(), 1u);
  const Notification& seen = port.notes.seen[0];
  EXPECT_EQ(characters(seen.title), NOTIFICATION_TITLE_LIMIT);
  EXPECT_TRUE(seen.title.ends_with("\u2026"));
  EXPECT_EQ(characters(seen.body), NOTIFICATION_BODY_LIMIT);
  EXPECT_TRUE(seen.body.ends_with("\u2026"));
  EXPECT_TRUE(seen.body.starts_with("\u0431\u0431"));
}

TEST(DesktopServices, APortWithoutThemAnswersClearErrors) {
  QueueLoop loop;
  NullPort bare;
  // Both a handle with no port and one with a bare NullPort must give the same errors.
  for (AppHandle app : {AppHandle::make_detached(), AppHandle::make_detached(nullptr, &bare)}) {
    EXPECT_EQ(open_uri(app, "https://example.test/").error(), "opening a URI is not available here");
    EXPECT_EQ(reveal(app, "/tmp").error(), "revealing an item is not available here");
    EXPECT_EQ(spawn_detached(app, {"true"}).error(), "starting a program is not available here");
    // An empty argument list gets its own error, separate from a missing service.
    EXPECT_EQ(spawn_detached(app, {}).error(), "no program to start");
    std::optional<std::string> refused;
    notify(app, Notification{.title = "t"}, [&](Result<std::uint32_t> id) { refused = id.error(); });
    EXPECT_EQ(refused, "no notification service");
    close_notification(app, 1);  // nothing to close, nothing happens
  }
}

// Only the "body-markup" capability triggers escaping of <, > and &; "body-hyperlinks" alone or an
// empty list leaves the body as it is.
TEST(NotificationBody, EscapedOnlyForAServerThatReadsMarkup) {
  const std::string body = "<b>bold</b> & <a href=\"x\">link</a>";
  EXPECT_EQ(notification_body(body, {"actions", "body", "body-markup"}),
            "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=\"x\"&gt;link&lt;/a&gt;");
  EXPECT_EQ(notification_body(body, {"actions", "body", "body-hyperlinks"}), body);
  EXPECT_EQ(notification_body(body, {}), body);
}

}  // namespace
}  // namespace wendro::desktop
