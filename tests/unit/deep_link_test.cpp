/*
 * Tests the routing of custom-scheme links by giving deep_link a Recorder, which turns every
 * effect callback into one line of text, and comparing the whole ordered trace. A login ("open")
 * link must pass a one-shot nonce check before its token is emitted. Other hosts go to the page as
 * a JSON "deep-link" event, and other schemes only log a rejection. Later tests cover the
 * command-line, event-payload and second-instance entry points, the bar-joined handover text,
 * Windows names and registry values, desktop entry lines and mimeapps editing.
 */
#include "deep_link/deep_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "deep_link/handover.h"
#include "deep_link/scheme.h"

namespace wendro::deep_link {
namespace {

// Everything a routing did, in order: "log:…", "emit:<event> <payload>", "window:show|unminimize|focus",
// "consume:<nonce>".
struct Recorder {
  // Every effect lambda appends here. route clears it before each routing, so its result holds one
  // link's trace only.
  std::vector<std::string> seen;
  std::vector<std::string> valid_nonces;  // consume_nonce answers true once for each
  // When false, effects() leaves consume_nonce unset. The router then reports "AppState missing"
  // instead of checking the nonce.
  bool app_state = true;

  // The lambdas capture this, so the returned effects point at this Recorder and must not be used
  // after it is gone. A copy or move of the Recorder leaves them pointing at the original.
  DeepLinkEffects effects() {
    DeepLinkEffects e;
    e.log = [this](std::string_view line) { seen.push_back("log:" + std::string(line)); };
    if (app_state) {
      // The nonce is recorded before the lookup, so a refused nonce still shows as
      // "consume:<nonce>" in the trace.
      e.consume_nonce = [this](std::string_view nonce) {
        seen.push_back("consume:" + std::string(nonce));
        auto it = std::find(valid_nonces.begin(), valid_nonces.end(), nonce);
        if (it == valid_nonces.end()) return false;
        // Erasing the match is what makes each listed nonce succeed once. Listing a nonce twice
        // would let it succeed twice.
        valid_nonces.erase(it);
        return true;
      };
    }
    e.emit = [this](std::string_view event, const std::string& payload) {
      seen.push_back("emit:" + std::string(event) + " " + payload);
    };
    e.window = [this](WindowStep step) {
      // Any step other than show and unminimize is recorded as focus.
      seen.push_back(step == WindowStep::show         ? "window:show"
                     : step == WindowStep::unminimize ? "window:unminimize"
                                                      : "window:focus");
    };
    return e;
  }
};

std::vector<std::string> route(const std::string& text, Recorder& rec) {
  auto link = url::parse_url(text);
  EXPECT_TRUE(link) << text;
  if (!link) return {};
  rec.seen.clear();
  deep_link(*link, rec.effects());
  return rec.seen;
}

using Lines = std::vector<std::string>;

// A good login traces as: received log (query stripped), consume, OK log, show, focus, and finally
// the token emit. The token reaches the page only after the window is raised.
TEST(DeepLink, LoginReplies) {
  Recorder rec;
  // The empty string is a valid nonce here, so "nonce=" is decided by the list lookup rather than
  // rejected as missing.
  rec.valid_nonces = {"n1", "n2", ""};
  const Lines ok_then_token = {"log:deep_link: open — nonce OK, forwarding token to WebView", "window:show",
                               "window:focus"};
  struct Case {
    std::string link;
    Lines seen;
  };
  // All cases share one Recorder in order, so the second n1 link finds n1 already used by the
  // first. The last four never reach consume: the keys are matched case-sensitively, and a missing
  // nonce or token stops routing first.
  const Case cases[] = {
      {"wendro://open?nonce=n1&token=t%201",
       {"log:deep_link: received wendro://open", "consume:n1", ok_then_token[0], "window:show",
        "window:focus", R"(emit:desktop-login-token {"token":"t 1"})"}},
      // Used once: the same link again is refused.
      {"wendro://open?nonce=n1&token=t1",
       {"log:deep_link: received wendro://open", "consume:n1",
        "log:deep_link: open — unknown/expired nonce, ignored"}},
      // The later nonce wins; an empty token is present.
      {"wendro://open?nonce=zz&token=&nonce=n2",
       {"log:deep_link: received wendro://open", "consume:n2", ok_then_token[0], "window:show",
        "window:focus", R"(emit:desktop-login-token {"token":""})"}},
      // An empty nonce is present too; the list decides it.
      {"wendro://open/?nonce=&token=x+y",
       {"log:deep_link: received wendro://open/", "consume:", ok_then_token[0], "window:show", "window:focus",
        R"(emit:desktop-login-token {"token":"x y"})"}},
      {"wendro://open?token=t1",
       {"log:deep_link: received wendro://open", "log:deep_link: open missing nonce or token, ignored"}},
      {"wendro://open?nonce=n1",
       {"log:deep_link: received wendro://open", "log:deep_link: open missing nonce or token, ignored"}},
      {"wendro://open",
       {"log:deep_link: received wendro://open", "log:deep_link: open missing nonce or token, ignored"}},
      {"wendro://open?Nonce=n1&TOKEN=t",
       {"log:deep_link: received wendro://open", "log:deep_link: open missing nonce or token, ignored"}},
  };
  for (const Case& c : cases) EXPECT_EQ(route(c.link, rec), c.seen) << c.link;

  // The query, and so the token, is never logged.
  for (const auto& line : route("wendro://open?nonce=secret1&token=secret2", rec)) {
    // Only log lines are checked, because the emit line carries the token to the page.
    if (line.starts_with("log:")) {
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
  }

  // early refuses before any nonce lookup, so no "consume:" line appears even though n1 would be
  // valid.
  Recorder early;
  early.app_state = false;
  EXPECT_EQ(
      route("wendro://open?nonce=n1&token=t1", early),
      (Lines{"log:deep_link: received wendro://open", "log:deep_link: open — AppState missing, ignored"}));
}

// Each non-login link logs its received form and kind, then emits the deep-link event, then shows
// and focuses the window, with no unminimize step.
TEST(DeepLink, RoutesTellThePageFirst) {
  Recorder rec;
  struct Case {
    std::string link;
    std::string received;
    std::string kind;
    std::string payload;
  };
  // Several points are worked here. A repeated key keeps its last value (x=2). The host keeps its
  // case, so "OPEN" is forwarded rather than checked as a login. A missing host gives an empty
  // kind. The scheme is lowercased in the log. Path escapes stay raw while query values are
  // decoded, with "+" becoming a space. An undecodable %FF becomes the replacement bytes.
  const Case cases[] = {
      {"wendro://channel/42?x=1&x=2", "wendro://channel/42", "channel",
       R"({"kind":"channel","path":"/42","query":{"x":"2"}})"},
      {"wendro://channel/42", "wendro://channel/42", "channel",
       R"({"kind":"channel","path":"/42","query":{}})"},
      {"wendro://OPEN?nonce=a&token=b", "wendro://OPEN", "OPEN",
       R"({"kind":"OPEN","path":"","query":{"nonce":"a","token":"b"}})"},
      {"wendro:///invite/7?c=a+b%21", "wendro:///invite/7", "",
       R"({"kind":"","path":"/invite/7","query":{"c":"a b!"}})"},
      // The line always shows "wendro://" before the host, even for a link with none.
      {"wendro:settings", "wendro://settings", "", R"({"kind":"","path":"settings","query":{}})"},
      {"WENDRO://user/%7Eme?q=%FF", "wendro://user/%7Eme", "user",
       "{\"kind\":\"user\",\"path\":\"/%7Eme\",\"query\":{\"q\":\"\xEF\xBF\xBD\"}}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route(c.link, rec), (Lines{"log:deep_link: received " + c.received,
                                         "log:deep_link: forwarding kind=" + c.kind + " to web router",
                                         "emit:deep-link " + c.payload, "window:show", "window:focus"}))
        << c.link;
  }
}

// Only the scheme name is logged, lowercased, and nothing is emitted or raised.
TEST(DeepLink, OtherSchemesAreRejected) {
  Recorder rec;
  EXPECT_EQ(route("https://wendro.test/open?nonce=a&token=b", rec),
            Lines{"log:deep_link: rejected non-wendro scheme https"});
  // "wendros" is refused, so the scheme must match exactly, not by prefix.
  EXPECT_EQ(route("wendros://open", rec), Lines{"log:deep_link: rejected non-wendro scheme wendros"});
  // A Windows executable path parses as a URL of the drive letter's scheme.
  EXPECT_EQ(route("C:\\Program Files\\Wendro\\wendro.exe", rec),
            Lines{"log:deep_link: rejected non-wendro scheme c"});
}

// Arguments are handled in order. The program path and "--hidden" do not parse as URLs and leave
// no line. mailto parses and is rejected.
TEST(DeepLink, ArgumentsAndEvents) {
  Recorder rec;
  rec.valid_nonces = {"n1"};
  // Not every argument is a URL; those are skipped without a line.
  deep_link_args({"/usr/bin/wendro", "--hidden", "mailto:a@b.test", "wendro://open?nonce=n1&token=t"},
                 rec.effects());
  EXPECT_EQ(rec.seen, (Lines{"log:deep_link: rejected non-wendro scheme mailto",
                             "log:deep_link: received wendro://open", "consume:n1",
                             "log:deep_link: open — nonce OK, forwarding token to WebView", "window:show",
                             "window:focus", R"(emit:desktop-login-token {"token":"t"})"}));

  rec.seen.clear();
  // Each of the two links yields five lines (received, forwarding, emit, show, focus), so ten in
  // all, and the second starts at index 5.
  on_deep_link_event(R"(["wendro://a","wendro://b/c"])", rec.effects());
  ASSERT_EQ(rec.seen.size(), 10u);
  EXPECT_EQ(rec.seen[0], "log:deep_link: received wendro://a");
  EXPECT_EQ(rec.seen[5], "log:deep_link: received wendro://b/c");

  // A payload that does not read is dropped whole, silently.
  for (const char* bad :
       {R"("wendro://a")", R"(["wendro://a", 3])", R"(["wendro://a", "no url"])", "[", "{}"}) {
    // The cases are a non-array, a non-string element, an element that is not a URL, broken JSON
    // and an object. Even the valid first element is not routed, so the whole payload is checked
    // before any routing.
    rec.seen.clear();
    on_deep_link_event(bad, rec.effects());
    EXPECT_TRUE(rec.seen.empty()) << bad;
  }
}

TEST(DeepLink, SoleSchemeLinkOfACommandLine) {
  // The scheme matches without regard to case and is returned lowercased. No link, two links,
  // another scheme or a bare path all give nullopt.
  EXPECT_EQ(sole_scheme_link({"/usr/bin/wendro", "wendro://channel/1"}), "wendro://channel/1");
  EXPECT_EQ(sole_scheme_link({"/usr/bin/wendro", "Wendro://channel/1"}), "wendro://channel/1");
  EXPECT_EQ(sole_scheme_link({"/usr/bin/wendro"}), std::nullopt);
  EXPECT_EQ(sole_scheme_link({"/usr/bin/wendro", "wendro://a", "wendro://b"}), std::nullopt);
  EXPECT_EQ(sole_scheme_link({"/usr/bin/wendro", "https://wendro.test"}), std::nullopt);
  EXPECT_EQ(sole_scheme_link({"/usr/bin/wendro", "channel/1"}), std::nullopt);
}

// The handler is called once with the arguments unchanged. The link's five lines appear twice: one
// routing by on_second_instance itself and one from the handler's event. Only after both come
// show, unminimize and focus.
TEST(DeepLink, SecondInstanceRoutesThenBringsTheWindowForward) {
  Recorder rec;
  std::vector<std::vector<std::string>> handled;
  const std::vector<std::string> args = {"/usr/bin/wendro", "wendro://channel/42"};
  on_second_instance(args, "/home/u", rec.effects(), [&](const std::vector<std::string>& a) {
    handled.push_back(a);
    // The facility raises the event for a sole link; it is routed like any other.
    if (auto link = sole_scheme_link(a))
      on_deep_link_event(nlohmann::json::array({*link}).dump(), rec.effects());
  });
  EXPECT_EQ(handled, std::vector<std::vector<std::string>>{args});
  const Lines once = {
      "log:deep_link: received wendro://channel/42", "log:deep_link: forwarding kind=channel to web router",
      R"(emit:deep-link {"kind":"channel","path":"/42","query":{}})", "window:show", "window:focus"};
  Lines expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  expected.insert(expected.end(), {"window:show", "window:unminimize", "window:focus"});
  EXPECT_EQ(rec.seen, expected);

  rec.seen.clear();
  // With no link, only the three window steps are traced.
  on_second_instance({"/usr/bin/wendro"}, "/", rec.effects(), [](const std::vector<std::string>&) {});
  EXPECT_EQ(rec.seen, (Lines{"window:show", "window:unminimize", "window:focus"}));
}

TEST(Handover, TextJoinsAndSplitsAtEveryBar) {
  EXPECT_EQ(join_handover_text("/home/u", {"/usr/bin/wendro", "wendro://a"}),
            "/home/u|/usr/bin/wendro|wendro://a");
  // The block is the joined text plus a NUL: 4 + 1 + 5 + 1 = 11 bytes.
  EXPECT_EQ(copydata_block("C:\\w", {"w.exe"}), std::string("C:\\w|w.exe\0", 11));

  struct Case {
    std::string text;
    std::string cwd;
    std::vector<std::string> args;
  };
  // The first field is cwd and the rest are args. Text without a bar gives no args, a trailing bar
  // gives a trailing empty arg, and there is no escaping. Invalid bytes are replaced per field,
  // here a lone \xFF and a truncated \xC3, while a complete multi-byte sequence passes unchanged.
  const Case cases[] = {
      {"/home/u|/usr/bin/wendro|wendro://a", "/home/u", {"/usr/bin/wendro", "wendro://a"}},
      // An argument holding "|" arrives as two.
      {join_handover_text("/", {"wendro", "a|b"}), "/", {"wendro", "a", "b"}},
      {"/home/u", "/home/u", {}},
      {"", "", {}},
      {"/|", "/", {""}},
      {"/|a||b|", "/", {"a", "", "b", ""}},
      // Read up to the NUL; the rest is not the message.
      {std::string("/|a\0|ignored", 12), "/", {"a"}},
      // Invalid UTF-8 is replaced, never passed on.
      {"/\xFF|a\xC3", "/\xEF\xBF\xBD", {"a\xEF\xBF\xBD"}},
      {"/|\xE2\x82\xAC", "/", {"\xE2\x82\xAC"}},
  };
  for (const Case& c : cases) {
    HandoverArgs got = split_handover_text(c.text);
    EXPECT_EQ(got.cwd, c.cwd) << c.text;
    EXPECT_EQ(got.args, c.args) << c.text;
  }
}

TEST(Handover, WindowsForms) {
  // Each name is the identifier plus its own fixed suffix.
  EXPECT_EQ(single_instance_mutex_name("ru.wendro.desktop"), "ru.wendro.desktop-sim");
  EXPECT_EQ(single_instance_class_name("ru.wendro.desktop"), "ru.wendro.desktop-sic");
  EXPECT_EQ(single_instance_window_name("ru.wendro.desktop"), "ru.wendro.desktop-siw");

  const std::string block =
      copydata_block("C:\\Users\\u", {"C:\\W\\wendro.exe", "wendro://open?nonce=a&token=b"});
  // A block sent under any id other than kCopyDataHandover is refused.
  EXPECT_EQ(read_copydata(1541, block), std::nullopt);
  auto got = read_copydata(kCopyDataHandover, block);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->cwd, "C:\\Users\\u");
  EXPECT_EQ(got->args, (std::vector<std::string>{"C:\\W\\wendro.exe", "wendro://open?nonce=a&token=b"}));
}

TEST(Scheme, RegistryValuesNameTheRunningExecutable) {
  auto values =
      scheme_registry_values("wendro", "ru.wendro.desktop", "\\\\?\\C:\\Program Files\\Wendro\\wendro.exe");
  ASSERT_EQ(values.size(), 4u);
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"Software\\Classes\\wendro", "", "URL:ru.wendro.desktop protocol"},
      {"Software\\Classes\\wendro", "URL Protocol", ""},
      {"Software\\Classes\\wendro\\DefaultIcon", "", "C:\\Program Files\\Wendro\\wendro.exe,0"},
      {"Software\\Classes\\wendro\\shell\\open\\command", "",
       "\"C:\\Program Files\\Wendro\\wendro.exe\" \"%1\""},
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::tie(values[i].key, values[i].name, values[i].data),
              std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i])));
  }
  EXPECT_EQ(plain_windows_path("C:\\w.exe"), "C:\\w.exe");
  // The UNC long form "\\?\UNC\" becomes the plain "\\" prefix.
  EXPECT_EQ(plain_windows_path("\\\\?\\UNC\\server\\share\\w.exe"), "\\\\server\\share\\w.exe");
}

// In the second case, "$" ends as two backslashes and "$". A quote gets the same prefix, "%"
// becomes "%%", one backslash becomes four, and the newline becomes backslash-n.
TEST(Scheme, DesktopEntryLines) {
  // Exec quotes the program path and leaves %u outside the quotes to receive the link.
  EXPECT_EQ(scheme_desktop_entry_lines("wendro", "/opt/wendro/wendro"),
            "MimeType=x-scheme-handler/wendro;\nExec=\"/opt/wendro/wendro\" %u\n");
  // Quoting rules inside the quotes, then the value's own backslash doubling; no stray field code,
  // and a line break stays inside the value.
  EXPECT_EQ(scheme_desktop_entry_lines("wendro", "/o p/$w\"%u\\\nExec=x"),
            "MimeType=x-scheme-handler/wendro;\nExec=\"/o p/\\\\$w\\\\\"%%u\\\\\\\\\\nExec=x\" %u\n");
}

TEST(Scheme, MimeappsDefault) {
  const std::string ours = "x-scheme-handler/wendro=ru.wendro.desktop.desktop;";
  struct Case {
    std::string before;
    std::string after;
  };
  // Taken in order, the cases show several rules. An empty file gets a new group. Other content
  // gets the group after a blank line. An existing first group gets our line right after its
  // header, with the old entry dropped even when spaced around "=". A repeated group loses its
  // entry without gaining ours. Other groups and the "wendros" key are kept. A trailing newline is
  // always added.
  const Case cases[] = {
      {"", "[Default Applications]\n" + ours + "\n"},
      {"[Added Associations]\ntext/plain=ed.desktop;\n",
       "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + ours + "\n"},
      {"[Default Applications]\ntext/html=b.desktop;\nx-scheme-handler/wendro=old.desktop;\n",
       "[Default Applications]\n" + ours + "\ntext/html=b.desktop;\n"},
      // A damaged file keeps its lines; a second copy of the group loses its old choice too.
      {"garbage without group\n[Default Applications]\n x-scheme-handler/wendro = old.desktop\n[Other]\n"
       "x-scheme-handler/wendro=kept.desktop\n[Default Applications]\nx-scheme-handler/wendro=old2.desktop",
       "garbage without group\n[Default Applications]\n" + ours +
           "\n[Other]\nx-scheme-handler/wendro=kept.desktop\n[Default Applications]\n"},
      {"[Default Applications]\nx-scheme-handler/wendros=x.desktop;",
       "[Default Applications]\n" + ours + "\nx-scheme-handler/wendros=x.desktop;\n"},
  };
  for (const Case& c : cases) {
    // The desktop id is passed apart from the scheme, and the written line joins them as
    // scheme=id;
    EXPECT_EQ(mimeapps_with_default(c.before, "wendro", "ru.wendro.desktop.desktop"), c.after) << c.before;
  }
}

}  // namespace
}  // namespace wendro::deep_link
