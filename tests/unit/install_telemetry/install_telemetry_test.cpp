/*
 * Unit tests for the install-telemetry helpers: UUID text and generation, loading or replacing the
 * stored install id, choosing the event kind from the last seen version, writing the event JSON,
 * the log-line and URL texts, and OS label and locale detection. MemoryStore keeps the store in a
 * map with a save counter. Its view() hands load_install_id three callbacks over that map, so a
 * test can seed the map, run the code and then check both the map and how many saves were
 * attempted. The pure functions are checked against tables of inputs and exact expected text.
 */
#include "install_telemetry/install_telemetry.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/http.h"

namespace wendro {
namespace {

using nlohmann::json;

// The expected texts show how bytes map to text: byte 6 keeps only its low nibble under a version
// nibble of 4, and byte 8 keeps its low six bits under the bits 10. With bytes i*17, byte 6 is
// 0x66 and prints as 46, and byte 8 is 0x88 and stays 88. With all bytes 0xFF, those two bytes
// print as 4f and bf.
TEST(InstallTelemetryId, UuidTextFromRandomBytes) {
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(uuid_v4_text(zeros), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::uint8_t, 16> counting;
  for (std::size_t i = 0; i < 16; ++i) counting[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(uuid_v4_text(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(InstallTelemetryId, NewIdsAreRandomVersion4) {
  // Two ids are drawn so the test can check that successive ids differ. a[14] is the version
  // digit, and a[19] is the variant digit, which can only be 8, 9, a or b once its top bits are
  // 10.
  std::string a = new_uuid_v4(), b = new_uuid_v4();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos);
}

// A store file in memory that counts saves.
struct MemoryStore {
  // std::less<> lets find take the string_view key the callbacks receive without building a
  // std::string.
  std::map<std::string, json, std::less<>> members;
  int saves = 0;
  bool save_fails = false;
  // All three lambdas capture this, so a view must not outlive its MemoryStore. The save callback
  // counts every attempt before deciding whether to fail.
  TelemetryStore view() {
    return {[this](std::string_view key) -> std::optional<json> {
              auto it = members.find(key);
              if (it == members.end()) return std::nullopt;
              return it->second;
            },
            [this](std::string_view key, json value) {
              members.insert_or_assign(std::string(key), std::move(value));
            },
            [this]() -> Result<void> {
              ++saves;
              if (save_fails) return fail("disk full");
              return {};
            }};
  }
};

// Only the stored value's type and length decide the outcome. Any JSON string of exactly 36 bytes
// is returned with no save. A missing value, a non-string or a string of another length is
// replaced by make's id, which is written under install_id and saved once.
TEST(InstallTelemetryId, KeepsA36ByteTextAndReplacesAnythingElse) {
  const std::string fresh = "0a0b0c0d-0000-4000-8000-00000000abcd";
  auto make = [&] { return fresh; };
  struct Case {
    std::optional<json> stored;
    bool kept;
  } cases[] = {
      {json("11111111-2222-4333-8444-555555555555"), true},
      {json(std::string(36, 'x')), true},  // the content is not checked further
      {json(std::string(35, 'x')), false},
      {json(std::string(37, 'x')), false},
      {json(""), false},
      {json(36), false},
      {json(nullptr), false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    store.save_fails = true;  // a failed save changes nothing in the answer
    if (c.stored) store.members["install_id"] = *c.stored;
    auto view = store.view();
    std::string id = load_install_id(view, make);
    if (c.kept) {
      EXPECT_EQ(id, c.stored->get<std::string>());
      EXPECT_EQ(store.saves, 0);
    } else {
      EXPECT_EQ(id, fresh);
      EXPECT_EQ(store.members["install_id"], fresh);
      // One save is attempted even though it fails, and the fresh id is still returned.
      EXPECT_EQ(store.saves, 1);
    }
  }
}

// An absent or non-string value means install, and a string equal to the current version means
// launch. Any other string means upgrade, whether it is older, newer or differs only by a trailing
// space, so no version ordering is applied.
TEST(InstallTelemetryKind, FromTheLastSeenVersion) {
  EXPECT_EQ(event_kind(std::nullopt, "1.0.2"), "install");
  EXPECT_EQ(event_kind(json(102), "1.0.2"), "install");
  EXPECT_EQ(event_kind(json(nullptr), "1.0.2"), "install");
  EXPECT_EQ(event_kind(json("1.0.2"), "1.0.2"), "launch");
  EXPECT_EQ(event_kind(json("1.0.1"), "1.0.2"), "upgrade");
  EXPECT_EQ(event_kind(json("9.0.0"), "1.0.2"), "upgrade");
  EXPECT_EQ(event_kind(json("1.0.2 "), "1.0.2"), "upgrade");
}

// Fields come out in the struct's order with no spaces. An empty locale drops its key entirely,
// and the invalid byte 0xFF in os_label becomes the UTF-8 replacement character instead of failing
// the write.
TEST(InstallTelemetryEvent, CompactJsonInTheEventsOrder) {
  TelemetryEvent event{.install_id = "id",
                       .platform = "linux",
                       .shell_version = "1.0.2",
                       .event_kind = "install",
                       .os_label = "Debian \"13\"",
                       .locale = "ru_RU.UTF-8"};
  EXPECT_EQ(write_telemetry_event(event),
            R"({"installId":"id","platform":"linux","shellVersion":"1.0.2","eventKind":"install",)"
            R"("osLabel":"Debian \"13\"","locale":"ru_RU.UTF-8"})");
  event.locale.reset();
  event.os_label = std::string("bad \xFF byte");
  EXPECT_EQ(write_telemetry_event(event),
            R"({"installId":"id","platform":"linux","shellVersion":"1.0.2","eventKind":"install",)"
            "\"osLabel\":\"bad \xEF\xBF\xBD byte\"}");
}

// Only a 2xx code counts as posted; any other code, the redirect 302 included, becomes a skip
// reason. Codes without a known phrase print as <unknown status code>. telemetry_url removes every
// trailing slash of the base, two in the last case, before adding the events path.
TEST(InstallTelemetryLines, StatusPhrasesAndReasons) {
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(telemetry_posted_line(204), "install_telemetry: posted (204 No Content)");
  EXPECT_EQ(telemetry_posted_line(299), "install_telemetry: posted (299 <unknown status code>)");
  EXPECT_EQ(telemetry_skipped_line(post_non_2xx_reason(500)),
            "install_telemetry: skipped: post non-2xx: 500 Internal Server Error");
  EXPECT_EQ(telemetry_skipped_line(post_non_2xx_reason(302)),
            "install_telemetry: skipped: post non-2xx: 302 Found");
  EXPECT_EQ(telemetry_skipped_line(post_non_2xx_reason(599)),
            "install_telemetry: skipped: post non-2xx: 599 <unknown status code>");
  EXPECT_EQ(telemetry_skipped_line(store_open_reason("denied")),
            "install_telemetry: skipped: store open: denied");
  EXPECT_EQ(telemetry_skipped_line(client_build_reason("no roots")),
            "install_telemetry: skipped: client build: no roots");
  EXPECT_EQ(telemetry_skipped_line(post_failed_reason("timed out")),
            "install_telemetry: skipped: post failed: timed out");
  EXPECT_EQ(telemetry_kind_line("launch", "abc", "1.0.2"),
            "install_telemetry: kind=launch install_id=abc version=1.0.2");
  EXPECT_EQ(telemetry_url("https://wendro.test"), "https://wendro.test/api/shell/events");
  EXPECT_EQ(telemetry_url("https://beta.wendro.test//"), "https://beta.wendro.test/api/shell/events");
}

// Version 10.0 is split by build number: 22000 and above reads as Windows 11, 21999 and below as
// Windows 10. Other versions print as major.minor, and a missing version gives the bare platform
// name.
TEST(InstallTelemetryOsLabel, WindowsVersions) {
  struct Case {
    std::optional<WindowsVersion> version;
    const char* label;
  } cases[] = {
      {WindowsVersion{10, 0, 22631}, "Windows 11 (build 22631)"},
      {WindowsVersion{10, 0, 22000}, "Windows 11 (build 22000)"},
      {WindowsVersion{10, 0, 21999}, "Windows 10 (build 21999)"},
      {WindowsVersion{10, 0, 19045}, "Windows 10 (build 19045)"},
      {WindowsVersion{6, 1, 7601}, "Windows 6.1 (build 7601)"},
      {WindowsVersion{6, 3, 9600}, "Windows 6.3 (build 9600)"},
      {std::nullopt, "Windows"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_os_label(c.version), c.label);
}

// PRETTY_NAME wins when set and non-empty; otherwise NAME is joined with VERSION_ID. Values may be
// double-quoted, single-quoted or bare, CRLF endings and comment lines are tolerated, and
// backslash escapes inside double quotes are undone. An empty kernel drops the kernel suffix, and
// text with no usable name gives Linux.
TEST(InstallTelemetryOsLabel, LinuxFromOsReleaseAndKernel) {
  struct Case {
    const char* os_release;
    const char* kernel;
    const char* label;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 13 (trixie)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"13\"\n",
       "6.12.0-amd64", "Debian GNU/Linux 13 (trixie) (kernel 6.12.0-amd64)"},
      {"NAME=Fedora\nVERSION_ID=41\n", "6.11.4", "Fedora 41 (kernel 6.11.4)"},
      {"NAME='Arch Linux'\r\n", "6.10.0", "Arch Linux (kernel 6.10.0)"},
      {"# comment\nPRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\n", "", "Say \"hi\" \\ there"},
      {"PRETTY_NAME=\nNAME=Alpine\n", "6.6", "Alpine (kernel 6.6)"},
      {"", "6.1.0", "Linux (kernel 6.1.0)"},
      {"garbage without equals", "", "Linux"},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_os_label(c.os_release, c.kernel), c.label) << c.os_release;
  EXPECT_FALSE(os_label().empty());
}

TEST(InstallTelemetryLocale, FirstSetNonEmptyVariableElseTheUserLocale) {
  using Env = std::map<std::string, std::string, std::less<>>;
  // detect takes the map by value, and that parameter outlives the lookup lambda's reference for
  // the whole detect_locale call.
  auto detect = [](Env env, std::optional<std::string> user) {
    return detect_locale(
        [&](std::string_view name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        [&] { return user; });
  };
  EXPECT_EQ(detect({{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "x"), "de_DE.UTF-8");
  // An empty LC_ALL is skipped and LC_MESSAGES is taken ahead of LANG with its spaces intact, so
  // values are not trimmed.
  EXPECT_EQ(detect({{"LC_ALL", ""}, {"LC_MESSAGES", " fr_FR "}, {"LANG", "ru_RU"}}, "x"), " fr_FR ");
  // A value that is not valid UTF-8 is passed over as if unset.
  EXPECT_EQ(detect({{"LC_ALL", "bad\xFF"}, {"LANG", "ru_RU.UTF-8"}}, "x"), "ru_RU.UTF-8");
  // When no variable gives a value, the user-locale callback decides, and if it has none the
  // result is nullopt.
  EXPECT_EQ(detect({{"LANG", ""}}, "en_GB.UTF-8"), "en_GB.UTF-8");
  EXPECT_EQ(detect({}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace wendro
