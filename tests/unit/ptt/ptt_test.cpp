/*
 * Tests push-to-talk in four areas: key names mapped to codes, and arming and disarming through
 * register_ptt and unregister_ptt. Those two set the shared ptt_vk and ptt_enabled atomics, which
 * ptt_hook_proc reads to turn key messages into ptt:down and ptt:up events. The remaining areas
 * are the voice commands built on them, and the mapping of codes to X keysyms and keycodes.
 * Because the armed key lives in those shared atomics, the fixture disarms before every test.
 * Record puts log lines and emitted events into one ordered list, so each test compares exact
 * sequences.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "platform/linux/x_keysyms.h"
#include "ptt/ptt_hook.h"
#include "ptt/ptt_voice.h"

namespace wendro::ptt {
namespace {

using gtk::keycode_table;
using gtk::KeycodeTable;
using gtk::vk_keysyms;
using gtk::x_keysym_for_vk;

// Message numbers passed to key_action_for_message. The system-key pair is how Alt presses arrive
// in the state table below.
constexpr std::uint32_t kWmKeyDown = 0x100;
constexpr std::uint32_t kWmKeyUp = 0x101;
constexpr std::uint32_t kWmSysKeyDown = 0x104;
constexpr std::uint32_t kWmSysKeyUp = 0x105;

// What the hook and the commands did, in order: log lines as "log:…", events as "emit:…".
struct Record {
  std::vector<std::string> seen;
  // Both lambdas capture this, so a copied Record would still append to the original's list.
  LogLine log = [this](std::string_view line) { seen.push_back("log:" + std::string(line)); };
  EmitEvent emit = [this](std::string_view name) { seen.push_back("emit:" + std::string(name)); };

  // Returns everything gathered since the last take and empties the list, so each check sees only
  // what the step under test produced.
  std::vector<std::string> take() { return std::exchange(seen, {}); }
};

// Each test starts disarmed with nothing held, whatever an earlier test left.
class PttTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // unregister_ptt takes the active key by reference. A non-empty dummy makes it take its
    // disabling path even when nothing is armed, and the empty logger drops that line.
    std::optional<std::string> any = "x";
    unregister_ptt(any, [](std::string_view) {});
  }
  void press(std::uint32_t vk, std::uint32_t message) {
    // Maps the message to a key action and fails the test for any non-key message before calling
    // the hook. The hook gets a pointer to rec.emit.
    auto action = key_action_for_message(message);
    ASSERT_TRUE(action);
    ptt_hook_proc(vk, *action, rec.log, &rec.emit);
  }
  Record rec;
  PttState state;
};

// Accepted names ignore case and surrounding blanks, including multibyte ones. Whole names only:
// "F8x", "F 8", "left alt", side-less modifiers, combinations, F0, F13, digits, arrows and
// blank-only text are refused.
TEST_F(PttTest, KeyNamesAreTrimmedUpperCasedAndMatchedWhole) {
  const std::pair<const char*, std::uint32_t> accepted[] = {
      {"f8", 0x77},
      {"F8", 0x77},
      {" F8\t", 0x77},
      {"\xC2\xA0"
       "F8\xE3\x80\x80",
       0x77},
      {"q", 0x51},
      {"A", 0x41},
      {"z", 0x5A},
      {"`", 0xC0},
      {"backquote", 0xC0},
      {"BackQuote", 0xC0},
      {"F1", 0x70},
      {"f10", 0x79},
      {"F12", 0x7B},
      {"tab", 0x09},
      {"Esc", 0x1B},
      {"escape", 0x1B},
      {"space", 0x20},
      {"ENTER", 0x0D},
      {"lalt", 0xA4},
      {"LeftAlt", 0xA4},
      {"RALT", 0xA5},
      {"rightalt", 0xA5},
      {"LCTRL", 0xA2},
      {"leftctrl", 0xA2},
      {"rctrl", 0xA3},
      {"RightCtrl", 0xA3},
      {"lshift", 0xA0},
      {"LEFTSHIFT", 0xA0},
      {"RSHIFT", 0xA1},
      {"rightshift", 0xA1},
  };
  for (const auto& [name, code] : accepted) {
    EXPECT_EQ(key_code_for_name(name), code) << quoted_form(name);
  }
  const char* refused[] = {"1",
                           "0",
                           "F13",
                           "F0",
                           "ALT",
                           "CTRL",
                           "SHIFT",
                           "CTRL+F8",
                           "",
                           "   ",
                           "\t",
                           "F 8",
                           "UP",
                           "LEFT",
                           "MOUSE1",
                           "F8x",
                           "\xC3\xA4",
                           "\xFF",
                           "left alt",
                           "\xC4\xB1",
                           "\xC0\xA0"
                           "F8"};
  for (const char* name : refused) {
    EXPECT_EQ(key_code_for_name(name), std::nullopt) << quoted_form(name);
  }
}

// The request is logged exactly as passed, quoted with the tab escaped as \t. The chosen code
// follows as 0x and two uppercase hex digits, so tab shows as 0x09 and LALT as 0xA4.
TEST_F(PttTest, RegisterLogsTheRequestQuotedAndTheCodeInTwoHexDigits) {
  ASSERT_TRUE(register_ptt(state.active_key, " F8\t", rec.log));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"log:register_ptt(hook): requested key=\" F8\\t\"",
                                                  "log:register_ptt(hook): active vk=0x77"}));
  // active_key keeps the raw request, while ptt_vk holds the parsed code.
  EXPECT_EQ(state.active_key, " F8\t");  // the caller's text, blanks and case kept
  EXPECT_EQ(ptt_vk.load(), 0x77u);
  EXPECT_TRUE(ptt_enabled.load());

  ASSERT_TRUE(register_ptt(state.active_key, "tab", rec.log));
  EXPECT_EQ(rec.take().back(), "log:register_ptt(hook): active vk=0x09");
  ASSERT_TRUE(register_ptt(state.active_key, "LALT", rec.log));
  EXPECT_EQ(rec.take().back(), "log:register_ptt(hook): active vk=0xA4");
  EXPECT_EQ(state.active_key, "LALT");
}

// A refused name leaves only the request line in the log, the error repeats the raw text, and key,
// code and enabled flag stay as they were. The final press shows F8 still fires.
TEST_F(PttTest, RefusedNamesAnswerTheNameAsPassedAndLeaveTheArmedKey) {
  ASSERT_TRUE(register_ptt(state.active_key, "F8", rec.log));
  for (const char* name : {"1", "F13", "ALT", "CTRL+F8", "", "  ", " f13 "}) {
    rec.take();
    auto r = register_ptt(state.active_key, name, rec.log);
    ASSERT_FALSE(r) << quoted_form(name);
    EXPECT_EQ(r.error(), std::string("unsupported ptt key: ") + name);
    EXPECT_EQ(rec.take().size(), 1u) << "only the request line";
    EXPECT_EQ(state.active_key, "F8");
    EXPECT_EQ(ptt_vk.load(), 0x77u);
    EXPECT_TRUE(ptt_enabled.load());
  }
  press(0x77, kWmKeyDown);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"log:handle_ptt_event: ptt:down", "emit:ptt:down"}));
}

// Walks the hook through its states. When idle, nothing fires. When armed, only a key-down of the
// armed code emits ptt:down, and repeats while held are silent. The release emits ptt:up once.
// Re-arming, even with the same key, clears the held state, so the next repeat opens again.
// Disarming while held means the release emits nothing.
TEST_F(PttTest, HookFollowsTheStateTable) {
  struct Row {
    const char* what;
    std::uint32_t vk;  // 0 with `arm`: an arming step
    std::uint32_t message;
    const char* arm;  // a key name to arm, "-" to disarm
    std::vector<std::string> seen;
  };
  const std::vector<std::string> down = {"log:handle_ptt_event: ptt:down", "emit:ptt:down"};
  const std::vector<std::string> up = {"log:handle_ptt_event: ptt:up", "emit:ptt:up"};
  const Row rows[] = {
      {"idle: nothing", 0x77, kWmKeyDown, nullptr, {}},
      {"idle: release", 0x77, kWmKeyUp, nullptr, {}},
      {"arm F8", 0, 0, "F8", {}},
      {"armed: key-up alone", 0x77, kWmKeyUp, nullptr, {}},
      {"armed: other key", 0x78, kWmKeyDown, nullptr, {}},
      {"armed: other key up", 0x78, kWmKeyUp, nullptr, {}},
      {"armed: press", 0x77, kWmKeyDown, nullptr, down},
      {"held: auto-repeat", 0x77, kWmKeyDown, nullptr, {}},
      {"held: repeat as system key", 0x77, kWmSysKeyDown, nullptr, {}},
      {"held: other key", 0x41, kWmKeyDown, nullptr, {}},
      {"held: release", 0x77, kWmKeyUp, nullptr, up},
      {"armed: second release", 0x77, kWmKeyUp, nullptr, {}},
      {"re-arm left Alt", 0, 0, "LALT", {}},
      {"old key no longer armed", 0x77, kWmKeyDown, nullptr, {}},
      {"Alt arrives as system key-down", 0xA4, kWmSysKeyDown, nullptr, down},
      {"right Alt is another key", 0xA5, kWmSysKeyUp, nullptr, {}},
      {"Alt system key-up", 0xA4, kWmSysKeyUp, nullptr, up},
      {"press", 0xA4, kWmSysKeyDown, nullptr, down},
      {"re-arm the held key", 0, 0, "LALT", {}},
      {"repeat after re-arming opens again", 0xA4, kWmSysKeyDown, nullptr, down},
      {"disarm while held", 0, 0, "-", {}},
      {"release after disarming", 0xA4, kWmSysKeyUp, nullptr, {}},
      {"disarmed: press", 0xA4, kWmSysKeyDown, nullptr, {}},
      {"arm F8 again", 0, 0, "F8", {}},
      {"armed again: press", 0x77, kWmKeyDown, nullptr, down},
  };
  for (const Row& row : rows) {
    if (row.arm != nullptr) {
      if (std::string_view(row.arm) == "-") {
        unregister_ptt(state.active_key, rec.log);
      } else {
        ASSERT_TRUE(register_ptt(state.active_key, row.arm, rec.log));
      }
      // Arming steps' log lines are discarded here, so the row check below sees that nothing else
      // was logged or emitted.
      rec.take();
    } else {
      press(row.vk, row.message);
    }
    EXPECT_EQ(rec.take(), row.seen) << row.what;
  }
}

TEST_F(PttTest, OnlyKeyMessagesAreActions) {
  EXPECT_EQ(key_action_for_message(kWmKeyDown), KeyAction::down);
  EXPECT_EQ(key_action_for_message(kWmSysKeyDown), KeyAction::down);
  EXPECT_EQ(key_action_for_message(kWmKeyUp), KeyAction::up);
  EXPECT_EQ(key_action_for_message(kWmSysKeyUp), KeyAction::up);
  // Any other message yields nullopt, which press treats as a test failure.
  EXPECT_EQ(key_action_for_message(0x102), std::nullopt);  // WM_CHAR
}

TEST_F(PttTest, WithoutAnEmitterTheEventIsOnlyLogged) {
  ASSERT_TRUE(register_ptt(state.active_key, "q", rec.log));
  rec.take();
  // A null emitter pointer still logs the event but emits nothing.
  ptt_hook_proc(0x51, KeyAction::down, rec.log, nullptr);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"log:handle_ptt_event: ptt:down"}));
}

// Unregistering clears active_key and the enabled flag but leaves ptt_vk at the last code, 0x78
// for F9. A second call only logs "no active key".
TEST_F(PttTest, UnregisterDisarmsOnceAndKeepsTheLastCode) {
  ASSERT_TRUE(register_ptt(state.active_key, "F9", rec.log));
  rec.take();
  unregister_ptt(state.active_key, rec.log);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"log:unregister_ptt(hook): disabling"}));
  EXPECT_FALSE(state.active_key);
  EXPECT_FALSE(ptt_enabled.load());
  EXPECT_EQ(ptt_vk.load(), 0x78u);
  unregister_ptt(state.active_key, rec.log);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"log:unregister_ptt(hook): no active key"}));
}

// Only the first start_ptt_hook runs the thread body. ptt_app keeps the first emitter, so calling
// it reaches first and never second.
TEST(PttHookStart, SecondStartRunsNoThreadAndKeepsTheFirstEmitter) {
  std::mutex m;
  std::condition_variable cv;
  int threads = 0;
  std::vector<std::string> first, second;
  auto body = [&] {
    std::lock_guard lock(m);
    ++threads;
    cv.notify_all();
  };
  start_ptt_hook([&](std::string_view n) { first.emplace_back(n); }, body);
  start_ptt_hook([&](std::string_view n) { second.emplace_back(n); }, body);
  {
    std::unique_lock lock(m);
    // Waits up to ten seconds for the first thread to run its body.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return threads > 0; }));
  }
  // Gives a second thread, if one had started, time to bump the counter before it is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(threads, 1);
  EXPECT_TRUE(ptt_hook_started.load());
  ASSERT_NE(ptt_app(), nullptr);
  (*ptt_app())("ptt:down");
  EXPECT_EQ(first, std::vector<std::string>{"ptt:down"});
  EXPECT_TRUE(second.empty());
}

TEST(PttKeysyms, EveryArmableKeyHasItsKeysymWithSidesApart) {
  EXPECT_EQ(x_keysym_for_vk(0x77), 0xffc5u);       // F8
  EXPECT_EQ(x_keysym_for_vk(0x70), 0xffbeu);       // F1
  EXPECT_EQ(x_keysym_for_vk(0x7B), 0xffc9u);       // F12
  EXPECT_EQ(x_keysym_for_vk(0x51), 0x71u);         // q
  EXPECT_EQ(x_keysym_for_vk(0xC0), 0x60u);         // grave
  EXPECT_EQ(x_keysym_for_vk(0x35), 0x35u);         // 5
  EXPECT_EQ(x_keysym_for_vk(0x0D), 0xff0du);       // Return
  EXPECT_EQ(x_keysym_for_vk(0xA4), 0xffe9u);       // Alt_L
  EXPECT_EQ(x_keysym_for_vk(0xA5), 0xffeau);       // Alt_R
  EXPECT_EQ(x_keysym_for_vk(0xA2), 0xffe3u);       // Control_L
  EXPECT_EQ(x_keysym_for_vk(0xA3), 0xffe4u);       // Control_R
  EXPECT_EQ(x_keysym_for_vk(0xA0), 0xffe1u);       // Shift_L
  EXPECT_EQ(x_keysym_for_vk(0xA1), 0xffe2u);       // Shift_R
  EXPECT_EQ(x_keysym_for_vk(0x7C), std::nullopt);  // F13
  EXPECT_EQ(x_keysym_for_vk(0x12), std::nullopt);  // side-less Alt

  // Every name the table arms can be watched.
  for (const char* name : {"A", "Z", "`", "F1", "F12", "TAB", "ESC", "SPACE", "ENTER", "LALT", "RALT",
                           "LCTRL", "RCTRL", "LSHIFT", "RSHIFT"}) {
    auto code = key_code_for_name(name);
    ASSERT_TRUE(code) << name;
    EXPECT_TRUE(x_keysym_for_vk(*code)) << name;
  }
  // insert returns false for a keysym already seen, so two codes sharing one keysym fail with the
  // later code.
  std::set<std::uint32_t> keysyms;
  for (const auto& k : vk_keysyms()) EXPECT_TRUE(keysyms.insert(k.keysym).second) << k.vk;
}

TEST(PttKeysyms, KeycodeTableFromAKeyboardMap) {
  // Two levels per keycode from 8 on: q/Q, a French digit key (&/1), Alt_L/Meta_L, AltGr as
  // ISO_Level3_Shift, an unmapped key.
  const unsigned long map[] = {0x71, 0x51, 0x26, 0x31, 0xffe9, 0xffe7, 0xfe03, 0, 0, 0, 0xffc5, 0};
  // Builds a table from keycode 8 with six keycodes of two keysyms each. Keycode 9 yields 0x31
  // from its second keysym. Keycodes 11 and 12 map to nothing, and keycode 7, before the first,
  // stays 0.
  KeycodeTable table = keycode_table(8, 6, map, 2);
  EXPECT_EQ(table[8], 0x51u);
  EXPECT_EQ(table[9], 0x31u);
  EXPECT_EQ(table[10], 0xA4u);
  EXPECT_EQ(table[11], 0u);
  EXPECT_EQ(table[12], 0u);
  EXPECT_EQ(table[13], 0x77u);
  EXPECT_EQ(table[7], 0u);
  // Keycodes past the table are left out, not written.
  const unsigned long tail[] = {0xffc5, 0xffc5, 0xffc5};
  // Three keycodes from 254: 254 and 255 are filled, and 256 falls past the table.
  table = keycode_table(254, 3, tail, 1);
  EXPECT_EQ(table[254], 0x77u);
  EXPECT_EQ(table[255], 0x77u);
}

TEST_F(PttTest, StatusIsCompactJsonInKeyOrder) {
  // Fields come as ok, key, error with no spaces, and a missing error is written as null.
  EXPECT_EQ(write_ptt_status({.ok = true, .key = "F8", .error = std::nullopt}),
            R"({"ok":true,"key":"F8","error":null})");
  EXPECT_EQ(write_ptt_status({.ok = false, .key = "", .error = "unsupported ptt key: "}),
            R"({"ok":false,"key":"","error":"unsupported ptt key: "})");
}

TEST_F(PttTest, VoiceLogLines) {
  // The set-key line escapes quote and backslash. The enter-voice line writes each optional as
  // None or Some(...), with strings quoted and a newline shown as \n.
  EXPECT_EQ(set_ptt_key_log_line("F\"8\\"), R"(wendro_set_ptt_key: key="F\"8\\")");
  EXPECT_EQ(enter_voice_log_line(std::nullopt, std::nullopt, std::nullopt),
            "wendro_enter_voice: channel=None ptt_enabled=None ptt_key=None");
  EXPECT_EQ(enter_voice_log_line("Lobby\n1", true, "F8"),
            R"(wendro_enter_voice: channel=Some("Lobby\n1") ptt_enabled=Some(true) ptt_key=Some("F8"))");
  EXPECT_EQ(enter_voice_log_line(std::nullopt, false, std::nullopt),
            "wendro_enter_voice: channel=None ptt_enabled=Some(false) ptt_key=None");
}

TEST_F(PttTest, EnterVoiceArmsAndTellsThePage) {
  std::vector<std::string> statuses;
  auto emit = [&](const std::string& json) { statuses.push_back(json); };

  // Enabled with a key: registers it and sends one status JSON to the page.
  ASSERT_TRUE(enter_voice_locked(state, true, "F8", rec.log, emit));
  EXPECT_EQ(statuses, std::vector<std::string>{R"({"ok":true,"key":"F8","error":null})"});
  EXPECT_EQ(state.active_key, "F8");

  // No key given: the empty key is tried, reported twice, and the armed key stays.
  statuses.clear();
  rec.take();
  // The failure is reported twice: as the returned error and as a status with ok false. The
  // request line and a failure line go to the log.
  auto r = enter_voice_locked(state, true, std::nullopt, rec.log, emit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unsupported ptt key: ");
  EXPECT_EQ(statuses, std::vector<std::string>{R"({"ok":false,"key":"","error":"unsupported ptt key: "})"});
  EXPECT_EQ(rec.take(),
            (std::vector<std::string>{"log:register_ptt(hook): requested key=\"\"",
                                      "log:wendro_enter_voice: register failed: unsupported ptt key: "}));
  EXPECT_EQ(state.active_key, "F8");

  // Not enabled: no event, the armed key stays armed.
  statuses.clear();
  // Both false and absent count as not enabled: only the fixed no-shortcut line is logged, and F9
  // is never registered.
  for (std::optional<bool> flag : {std::optional<bool>(false), std::optional<bool>()}) {
    ASSERT_TRUE(enter_voice_locked(state, flag, "F9", rec.log, emit));
    EXPECT_EQ(rec.take(), std::vector<std::string>{"log:" + std::string(kEnterVoiceNoShortcutLine)});
  }
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(state.active_key, "F8");
  EXPECT_EQ(ptt_vk.load(), 0x77u);
}

TEST_F(PttTest, SetKeyChangesOnlyAnArmedKey) {
  // While nothing is armed, setting a key does nothing: no log line, and the state stays disarmed.
  ASSERT_TRUE(set_ptt_key_locked(state, "F8", rec.log));
  EXPECT_TRUE(rec.take().empty());
  EXPECT_FALSE(state.active_key);
  EXPECT_FALSE(ptt_enabled.load());

  ASSERT_TRUE(enter_voice_locked(state, true, "F8", rec.log, [](const std::string&) {}));
  // Once armed, a new name re-registers and changes the code. A refused name keeps the armed key.
  ASSERT_TRUE(set_ptt_key_locked(state, "LALT", rec.log));
  EXPECT_EQ(ptt_vk.load(), 0xA4u);
  auto r = set_ptt_key_locked(state, "ALT", rec.log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unsupported ptt key: ALT");
  EXPECT_EQ(state.active_key, "LALT");
  rec.take();
  press(0xA4, kWmSysKeyDown);
  EXPECT_EQ(rec.take().back(), "emit:ptt:down");

  // The first leave disables and the second finds no active key. The final release of the
  // still-held Alt then emits nothing.
  leave_voice_locked(state, rec.log);
  leave_voice_locked(state, rec.log);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"log:unregister_ptt(hook): disabling",
                                                  "log:unregister_ptt(hook): no active key"}));
  press(0xA4, kWmSysKeyUp);
  EXPECT_TRUE(rec.take().empty()) << "no ptt:up after leaving while held";
}

}  // namespace
}  // namespace wendro::ptt
