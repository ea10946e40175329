// Webview permissions and the Windows identity data, the application state, and the origin command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "commands/set_active_origin.h"
#include "config/origins.h"
#include "log/log.h"
#include "tests/unit/fakes.h"
#include "webview_hooks/webview_hooks.h"
#include "webview_hooks/win_identity.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = port::PermissionRequest::Kind;

// Copies a string_view constant into a std::string, so the tables below can join origin and host
// constants with "+".
std::string s(std::string_view v) {
  return std::string(v);
}

// A private log folder per test; log_lines() answers the messages without their time stamps.
class LogTest : public ::testing::Test {
 protected:
  // Each test gets its own folder from make_log_folder, so log_lines() only ever shows the
  // messages written during that test.
  void SetUp() override {
    root_ = make_log_folder("hooks_test_");
  }
  // The log hooks are reset to empty before the folder is removed, so no hook set by this test is
  // left for the next one.
  void TearDown() override {
    set_log_hooks({});
    fs::remove_all(root_);
  }
  std::vector<std::string> log_lines() const { return log_messages(); }
  fs::path root_;
};

// Each row is one URI and the answer is_trusted_origin must give: the default port written out,
// credentials, letter case, look-alike and sub-domain hosts, other ports and schemes, and
// unparsable input.
TEST(TrustedOrigins, SameSchemeExactHostAndPort) {
  const std::string prod_host = s(PRODUCTION_HOST);
  const struct {
    std::string uri;
    bool trusted;
  } cases[] = {
      {s(PRODUCTION_ORIGIN) + "/app", true},
      {s(PRODUCTION_ORIGIN), true},
      {"https://" + prod_host + ":443/app?x#y", true},  // the default port written out
      {"https://user:pw@" + prod_host + "/app", true},  // credentials are not part of the origin
      {"HTTPS://" + prod_host + "/app", true},          // the parser lowers scheme and host
      {s(BETA_ORIGIN) + "/app", true},
      {s(DEV_ORIGIN) + "/channels/1", true},
      {s(ALT_ORIGIN) + "/app", false},  // a bootstrap origin, but not trusted for permissions
      {"https://" + prod_host + ".example.org/app", false},  // merely begins with the production host
      {"https://x" + prod_host + "/app", false},
      {"https://x." + s(BETA_HOST) + "/app", false},  // sub-domains are not trusted
      {"https://" + prod_host + ":8443/app", false},
      {"http://" + prod_host + "/app", false},
      {"wss://" + prod_host + "/app", false},
      {"https://evil.example/" + prod_host, false},
      {"", false},
      {"about:blank", false},
      {prod_host + "/app", false},  // no scheme: does not parse
  };
  // The URI is streamed into the failure message, so a failing row can be told apart from the
  // other rows checked in this loop.
  for (const auto& c : cases) EXPECT_EQ(is_trusted_origin(c.uri), c.trusted) << c.uri;
}

// The two booleans after the kind are microphone and camera, as the expected texts show: {true,
// false} reads "user_media(microphone)" and {false, false} reads "user_media()".
TEST(PermissionRequests, GrantedKindsFromTrustedPagesOnly) {
  const std::string prod = s(PRODUCTION_ORIGIN) + "/app";
  const std::string alt = s(ALT_ORIGIN) + "/app";
  const struct {
    port::PermissionRequest request;
    std::string text;
    bool granted;
  } cases[] = {
      {{Kind::user_media, true, false, prod}, "user_media(microphone)", true},
      {{Kind::user_media, false, true, prod}, "user_media(camera)", true},
      {{Kind::user_media, true, true, s(BETA_ORIGIN) + "/app"}, "user_media(microphone,camera)", true},
      {{Kind::user_media, false, false, prod}, "user_media()", false},  // a screen capture
      {{Kind::notifications, false, false, s(DEV_ORIGIN) + "/"}, "notifications", true},
      {{Kind::clipboard, false, false, prod}, "clipboard", true},
      {{Kind::device_info, false, false, prod}, "device_info", false},
      {{Kind::other, false, false, prod}, "other", false},  // geolocation and the rest
      {{Kind::user_media, true, false, alt}, "user_media(microphone)", false},
      {{Kind::notifications, false, false, "https://" + s(PRODUCTION_HOST) + ".other.test/app"},
       "notifications",
       false},
  };
  // Both checks run on every row, so a row fails if either its label or its decision differs.
  for (const auto& c : cases) {
    EXPECT_EQ(permission_kind_text(c.request), c.text);
    EXPECT_EQ(grants_permission(c.request), c.granted) << c.text << " " << c.request.view_uri;
  }
}

// Only the first request is answered allow. The ALT origin and Kind::other requests get leave, not
// a refusal.
TEST_F(LogTest, PermissionHandlerLogsTheRequestAndTheGrant) {
  EXPECT_EQ(on_permission_requested({Kind::user_media, true, false, s(PRODUCTION_ORIGIN) + "/app"}),
            port::PermissionAnswer::allow);
  EXPECT_EQ(on_permission_requested({Kind::user_media, true, false, s(ALT_ORIGIN) + "/app"}),
            port::PermissionAnswer::leave);
  EXPECT_EQ(on_permission_requested({Kind::other, false, false, s(PRODUCTION_ORIGIN) + "/app"}),
            port::PermissionAnswer::leave);
  // An allowed request writes two lines, the request and then the grant. A request answered leave
  // writes only the request line.
  EXPECT_EQ(
      log_lines(),
      (std::vector<std::string>{
          "webview2: permission-request kind=user_media(microphone) uri=" + s(PRODUCTION_ORIGIN) + "/app",
          "webview2: granted user_media(microphone) for trusted origin",
          "webview2: permission-request kind=user_media(microphone) uri=" + s(ALT_ORIGIN) + "/app",
          "webview2: permission-request kind=other uri=" + s(PRODUCTION_ORIGIN) + "/app",
      }));
}

// The raw numeric kind is shown in brackets after the enum name, e.g. 12 becomes
// "COREWEBVIEW2_PERMISSION_KIND(12)".
TEST(WindowsPermissions, KindsTextAndDecision) {
  EXPECT_EQ(win::permission_kind_text(1), "COREWEBVIEW2_PERMISSION_KIND(1)");
  EXPECT_EQ(win::permission_kind_text(12), "COREWEBVIEW2_PERMISSION_KIND(12)");
  const std::string prod = s(PRODUCTION_ORIGIN) + "/app";
  // Every kind from 0 to 12 is checked against three URIs. On the production origin only 1, 2, 4
  // and 6 are granted. Neither the ALT origin nor a host that merely begins with the production
  // host is granted any kind.
  for (int kind = 0; kind <= 12; ++kind) {
    const bool granted_kind = kind == 1 || kind == 2 || kind == 4 || kind == 6;  // 3 is geolocation
    EXPECT_EQ(win::grants_permission(kind, prod), granted_kind) << kind;
    EXPECT_FALSE(win::grants_permission(kind, s(ALT_ORIGIN) + "/app")) << kind;
    EXPECT_FALSE(win::grants_permission(kind, "https://" + s(PRODUCTION_HOST) + ".example.org/")) << kind;
  }
}

// The value bytes are UTF-16LE with a two-byte terminator, so the six-letter display name takes 14
// bytes: 6 × 2 + 2.
TEST(WindowsIdentity, RegistryValueIsUtf16WithItsNul) {
  const win::RegistryValue v = win::aumid_registry_value();
  EXPECT_EQ(v.key_path, L"Software\\Classes\\AppUserModelId\\ru.wendro.desktop");
  EXPECT_EQ(v.value_name, L"DisplayName");
  EXPECT_EQ(v.type, 1u);  // REG_SZ
  EXPECT_EQ(v.bytes, std::string("W\0e\0n\0d\0r\0o\0\0\0", 14));
}

// Valid input maps to its little-endian UTF-16 bytes, and a character above U+FFFF takes four
// bytes as a surrogate pair. Each malformed sequence becomes the same two-byte replacement unit,
// while the valid characters next to it still convert.
TEST(WindowsIdentity, Utf16LittleEndian) {
  EXPECT_EQ(win::utf16le_bytes(""), "");
  EXPECT_EQ(win::utf16le_bytes("\xD0\x96"), std::string("\x16\x04", 2));                  // U+0416
  EXPECT_EQ(win::utf16le_bytes("\xE2\x82\xAC"), std::string("\xAC\x20", 2));              // U+20AC
  EXPECT_EQ(win::utf16le_bytes("\xF0\x9F\x8E\xA7"), std::string("\x3C\xD8\xA7\xDF", 4));  // U+1F3A7
  EXPECT_EQ(win::utf16le_bytes("a\xFF"
                               "b"),
            std::string("a\0\xFD\xFF"
                        "b\0",
                        6));  // invalid byte
  EXPECT_EQ(win::utf16le_bytes("\xE2\x82"
                               "b"),
            std::string("\xFD\xFF"
                        "b\0",
                        4));                                                  // cut sequence
  EXPECT_EQ(win::utf16le_bytes("\xC0\xAF"), std::string("\xFD\xFF", 2));      // overlong
  EXPECT_EQ(win::utf16le_bytes("\xED\xA0\x80"), std::string("\xFD\xFF", 2));  // a surrogate
}

// The runtime is started before make_app_state and stopped at the end. The test checks that each
// member of the state record has its own lock and its start values.
TEST(AppStateRecord, MembersAtStartAndIndependentLocks) {
  start_runtime(2);
  auto state = make_app_state(OriginState{"https://x", {"https://x"}, "/nowhere/origin.json"});
  // try_lock gives an empty result while the lock is held, so this assertion also shows that
  // nothing holds the origin lock at start.
  auto origin = state->origin_state->try_lock();
  ASSERT_TRUE(origin);
  EXPECT_EQ((*origin)->active, "https://x");
  // The other members stay free while one is held.
  auto ptt = state->ptt_state->try_lock();
  auto tray = state->tray_state->try_lock();
  ASSERT_TRUE(ptt && tray);
  EXPECT_FALSE((*ptt)->active_key);
  EXPECT_FALSE((*tray)->channel_name);
  EXPECT_EQ((*tray)->unread_count, 0u);
  EXPECT_FALSE((*tray)->in_call || (*tray)->muted || (*tray)->deafened);
  // A second try_lock on the origin member fails while `origin` still holds it, even from the same
  // thread.
  EXPECT_FALSE(state->origin_state->try_lock());
  {
    // login_nonces is guarded through its plain mutex member rather than try_lock, and it starts
    // with no entries.
    std::lock_guard nonces(state->login_nonces->mutex);
    EXPECT_TRUE(state->login_nonces->entries.empty());
  }
  // Dropping the guard releases the origin lock, so the next try_lock succeeds again.
  origin.reset();
  EXPECT_TRUE(state->origin_state->try_lock());
  stop_runtime();
}

// The command on the workers, with a state whose origin.json lives in the test's folder.
class SetActiveOriginCommand : public LogTest {
 protected:
  // LogTest's folder is made before the runtime starts. TearDown reverses this order and stops the
  // runtime before the folder is removed.
  void SetUp() override {
    LogTest::SetUp();
    start_runtime(2);
  }
  void TearDown() override {
    stop_runtime();
    LogTest::TearDown();
  }
  // Production is the active origin, with production, beta and ALT in the bootstrap list.
  // origin.json lives in root_. Registering the state with app_ lets the command find it, and a
  // test that skips this call gets the no-state error.
  std::shared_ptr<AppState> registered_state() {
    auto state = make_app_state(OriginState{
        s(PRODUCTION_ORIGIN), {s(PRODUCTION_ORIGIN), s(BETA_ORIGIN), s(ALT_ORIGIN)}, root_ / "origin.json"});
    manage_app_state(app_, state);
    return state;
  }
  // Spawns the command; the future holds {ok, answer JSON}.
  std::future<InvokeResponse> run(const nlohmann::json& args) {
    // The resolver lambda shares ownership of the promise, so the promise stays alive until
    // set_value runs on a worker, even after run() has returned.
    auto promise = std::make_shared<std::promise<InvokeResponse>>();
    auto answer = promise->get_future();
    InvokeCall call;
    call.name = "wendro_set_active_origin";
    call.args = args;
    call.app = app_;
    call.resolver = InvokeResolver([promise](InvokeResponse r) { promise->set_value(std::move(r)); });
    // spawn_task does not wait for the command, so run() hands back the future at once. This is
    // what lets WaitsForTheLockHolder see the command blocked.
    spawn_task(wendro_set_active_origin(std::move(call)));
    return answer;
  }
  // Waits at most 10 seconds. On timeout it records a failure and returns {false, null} instead of
  // blocking the suite. Otherwise the answer body is parsed as JSON.
  static std::pair<bool, nlohmann::json> get(std::future<InvokeResponse>& f) {
    if (f.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {false, nullptr};
    }
    auto r = f.get();
    return {r.ok, nlohmann::json::parse(r.body.data)};
  }
  AppHandle app_ = AppHandle::make_detached();
};

// A switch that succeeds answers ok with JSON null and writes the new active origin to
// origin.json. A URL outside the bootstrap list and an http URL answer not ok, with the rule text
// as a JSON string.
TEST_F(SetActiveOriginCommand, SwitchesAndAnswersNullOrTheRuleText) {
  auto state = registered_state();
  auto ok = run({{"url", s(BETA_ORIGIN) + "/"}});
  EXPECT_EQ(get(ok), std::pair(true, nlohmann::json(nullptr)));
  {
    auto origin = state->origin_state->try_lock();
    ASSERT_TRUE(origin);  // released before the answer
    EXPECT_EQ((*origin)->active, BETA_ORIGIN);
  }
  // The file holds only the "active" key, written without spaces.
  std::ifstream file(root_ / "origin.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), R"({"active":")" + s(BETA_ORIGIN) + "\"}");

  auto refused = run({{"url", "https://unrelated.example"}});
  EXPECT_EQ(get(refused), std::pair(false, nlohmann::json("origin not in bootstrap list")));
  auto http = run({{"url", "http://" + s(BETA_HOST)}});
  EXPECT_EQ(get(http), std::pair(false, nlohmann::json("only https origins are accepted")));
  // Only set_active's lines; the command has none of its own.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "origin: switched active to " + s(BETA_ORIGIN),
                             "origin: set_active rejected (not in bootstrap) https://unrelated.example",
                             "origin: set_active rejected non-https http://" + s(BETA_HOST)}));
}

// While this test holds the origin lock, the command gets no answer within 200 ms and the active
// origin stays production. After held.reset() the command completes and answers null.
TEST_F(SetActiveOriginCommand, WaitsForTheLockHolder) {
  auto state = registered_state();
  auto held = state->origin_state->try_lock();
  ASSERT_TRUE(held);
  auto answer = run({{"url", s(ALT_ORIGIN)}});
  EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ((*held)->active, PRODUCTION_ORIGIN);
  held.reset();
  EXPECT_EQ(get(answer), std::pair(true, nlohmann::json(nullptr)));
}

// Without a registered state, the error text mentions "state". With a state, a missing url and a
// numeric url both give an error mentioning "url". None of these paths writes a log line.
TEST_F(SetActiveOriginCommand, ArgumentAndStateErrors) {
  auto no_state = run({{"url", s(BETA_ORIGIN)}});
  auto [ok, text] = get(no_state);
  EXPECT_FALSE(ok);
  EXPECT_NE(text.get<std::string>().find("state"), std::string::npos) << text;
  registered_state();
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"url", 5}}}) {
    auto bad = run(args);
    auto [bad_ok, bad_text] = get(bad);
    EXPECT_FALSE(bad_ok);
    EXPECT_NE(bad_text.get<std::string>().find("url"), std::string::npos) << bad_text;
  }
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace wendro
