// External links handed to the browser, and the notification text for Windows toasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/external_links.h"
#include "tray/tray_wiring.h"

namespace wendro {
namespace {

TEST(ExternalUrl, TrimsAndTestsOnlyTheScheme) {
  struct Case {
    std::string in;
    std::string out;  // the url handed over, or the error text
  };
  const Case cases[] = {
      {"  HTTPS://EXAMPLE.ORG/X  ", "HTTPS://EXAMPLE.ORG/X"},
      {"\t\n\u3000https://a.example/\u00a0\u2028\u0085", "https://a.example/"},
      {"http://", "http://"},
      {"Http://x y z", "Http://x y z"},                               // the rest is not parsed
      {"http://a\xff", "http://a\xff"},                               // bytes kept as they came
      {"\u200bhttps://a.example", "only http(s) urls are accepted"},  // zero-width space is no white space
      {"mailto:a@b", "only http(s) urls are accepted"},
      {"tel:+100", "only http(s) urls are accepted"},
      {"ftp://a.example/f", "only http(s) urls are accepted"},
      {"file:///etc/passwd", "only http(s) urls are accepted"},
      {"javascript:alert(1)//http://", "only http(s) urls are accepted"},
      {"https:/a.example", "only http(s) urls are accepted"},
      {"", "empty url"},
      {" \r\n\u2003 ", "empty url"},
  };
  for (const auto& c : cases) {
    auto got = external_url(c.in);
    EXPECT_EQ(got.ok() ? *got : got.error(), c.out) << c.in;
  }
}

TEST(OpenExternal, LogsThenOpensAndRefusesWithoutALine) {
  std::vector<std::string> log, opened;
  std::optional<std::string> refuse;
  OpenExternalOps ops{[&](std::string_view l) { log.emplace_back(l); },
                      [&](const std::string& url) -> Result<void> {
                        opened.push_back(url);
                        return refuse ? Result<void>(fail(*refuse)) : Result<void>();
                      }};
  EXPECT_TRUE(open_external("  HTTPS://EXAMPLE.ORG/X  ", ops).ok());
  EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://EXAMPLE.ORG/X"}));
  EXPECT_EQ(log, (std::vector<std::string>{"wendro_open_external: HTTPS://EXAMPLE.ORG/X"}));

  refuse = "no browser";
  auto failed = open_external("http://a.example", ops);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no browser");
  EXPECT_EQ(log.size(), 2u) << "the line comes before the attempt";

  auto refused = open_external("mailto:a@b", ops);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "only http(s) urls are accepted");
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(opened.size(), 2u);
}

TEST(Toast, XmlWithEscapedTexts) {
  EXPECT_EQ(toast_xml("<b>&\"'", "a > b"),
            "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
            "<text id=\"1\">&lt;b&gt;&amp;&quot;&apos;</text><text id=\"2\"></text>"
            "<text id=\"3\">a &gt; b</text></binding></visual><audio silent=\"true\"/></toast>");
  EXPECT_EQ(
      toast_xml("", ""),
      "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text id=\"1\"></text>"
      "<text id=\"2\"></text><text id=\"3\"></text></binding></visual><audio silent=\"true\"/></toast>");
  // Characters XML cannot hold would make the whole document unreadable.
  EXPECT_EQ(xml_escape(std::string("a\x01"
                                   "b\tc\nd\r",
                                   8) +
                       "\uffff" + "Привет"),
            "a\ufffdb\tc\nd\r\ufffdПривет");
  EXPECT_EQ(xml_escape(std::string("\0", 1)), "\ufffd");
}

TEST(NotificationLog, TitleOnly) {
  EXPECT_EQ(show_notification_log_line("Hi <b>"), "wendro_show_notification: title=Hi <b>");
}

// The log folder reaches the desktop's folder handler as a file URI: any byte that could end or bend
// the URI is escaped, so the handler opens exactly that folder.
TEST(FileUri, EscapesEverythingButPlainPathCharacters) {
  const struct {
    std::string path, uri;
  } cases[] = {
      {"/opt/wendro/logs", "file:///opt/wendro/logs"},
      {"/a b/c#d?e%f", "file:///a%20b/c%23d%3Fe%25f"},
      {"/логи", "file:///%D0%BB%D0%BE%D0%B3%D0%B8"},
      {std::string("/x\n\0y", 5), "file:///x%0A%00y"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

}  // namespace
}  // namespace wendro
