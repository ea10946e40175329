// The tray's menu rows, tooltip, picture, the update from the page's call state, the handlers of its
// menu and icon, and the autostart values of both desktops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/origins.h"
#include "platform/core/runtime.h"
#include "tray/autostart_values.h"
#include "tray/tray_events.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace wendro {
namespace {

// Binary read, so the icon comparisons see the exact bytes.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The source tree's icons, found from the unit tests' data folder (which need not exist).
const std::string kIconDir =
    (std::filesystem::path(WENDRO_TEST_DATA).parent_path().parent_path().parent_path() / "config/icons/")
        .string();

// Fixed autostart readers for build_tray_menu: on, off, and one that fails, which the menu draws
// like off.
Result<bool> autostart_on() {
  return true;
}
Result<bool> autostart_off() {
  return false;
}
Result<bool> autostart_broken() {
  return fail("cannot read");
}

// A row as "id|text|enabled", or "-" for a separator, so a whole menu compares as one list.
std::vector<std::string> rows(const TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& r : menu)
    out.push_back(r.separator ? "-" : r.id + "|" + r.text + (r.enabled ? "" : "|off"));
  return out;
}

// The rows every menu ends with, in order. With the production origin and autostart off, only the
// Release row carries the filled dot, and the autostart row has no check mark.
const std::vector<std::string> kTail = {
    "tray_open|Открыть Wendro",
    "tray_open_logs|Открыть логи",
    "-",
    "tray_toggle_autostart|Запускать при старте Windows",
    "-",
    "tray_origin_prod|●  Release",
    "tray_origin_beta|○  Beta",
    "-",
    "tray_quit|Выйти",
};

// The menu expected during a call: a disabled channel label, a separator, the three call actions
// and another separator, then kTail. That puts six rows before kTail.
std::vector<std::string> with_call(const std::string& label) {
  std::vector<std::string> out = {
      "tray_channel_label|" + label + "|off",           "-",
      "tray_toggle_mute|Включить / выключить микрофон", "tray_toggle_deafen|Оглушить / включить звук",
      "tray_leave_call|Покинуть голосовой канал",       "-",
  };
  out.insert(out.end(), kTail.begin(), kTail.end());
  return out;
}

TEST(TrayMenu, RowsFollowTheCall) {
  const std::string prod(PRODUCTION_ORIGIN);
  struct Case {
    bool in_call;
    std::optional<std::string> channel;
    std::vector<std::string> expected;
  };
  // in_call alone decides whether the call rows appear. A missing channel shows a fixed phrase,
  // while an empty one shows the speaker mark with nothing after it.
  const Case cases[] = {
      {false, std::nullopt, kTail},
      {false, "General", kTail},  // the channel is kept but not shown outside a call
      {true, "General", with_call("🔊  General")},
      {true, std::nullopt, with_call("🔊  В голосовом канале")},
      {true, "", with_call("🔊  ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel.value_or("(none)"));
    EXPECT_EQ(rows(build_tray_menu(c.in_call, c.channel, prod, autostart_off)), c.expected);
  }
}

TEST(TrayMenu, MarksOfAutostartAndOrigin) {
  const auto text_of = [](const TrayMenu& menu, std::string_view id) {
    for (const auto& r : menu)
      if (r.id == id) return r.text + (r.marked ? " [marked]" : "");
    return std::string("(missing)");
  };
  struct Case {
    std::string origin;
    std::string prod, beta;
  };
  const std::string prod(PRODUCTION_ORIGIN), beta(BETA_ORIGIN), alt(ALT_ORIGIN);
  // Trailing slashes are dropped before the comparison, so prod + "//" still marks Release and
  // beta + "/" marks Beta. Any other origin, including ALT_ORIGIN and the empty string, marks
  // neither row.
  const Case cases[] = {
      {prod, "●  Release [marked]", "○  Beta"},
      {prod + "//", "●  Release [marked]", "○  Beta"},
      {beta + "/", "○  Release", "●  Beta [marked]"},
      {alt, "○  Release", "○  Beta"},
      {"HTTPS://BETA.WENDRO.TEST", "○  Release", "○  Beta"},  // byte comparison
      {"", "○  Release", "○  Beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const TrayMenu menu = build_tray_menu(false, std::nullopt, c.origin, autostart_off);
    EXPECT_EQ(text_of(menu, "tray_origin_prod"), c.prod);
    EXPECT_EQ(text_of(menu, "tray_origin_beta"), c.beta);
  }
  // A readable 'on' adds the check mark and the marked flag. A read failure draws the row exactly
  // as for off.
  EXPECT_EQ(text_of(build_tray_menu(false, std::nullopt, prod, autostart_on), "tray_toggle_autostart"),
            "✓  Запускать при старте Windows [marked]");
  EXPECT_EQ(text_of(build_tray_menu(false, std::nullopt, prod, autostart_broken), "tray_toggle_autostart"),
            "Запускать при старте Windows");
}

// Fills only the fields the tooltip cases vary.
TrayCallState call_state(std::optional<std::string> channel, std::uint32_t unread, bool in_call, bool muted) {
  TrayCallState s;
  s.channel_name = std::move(channel);
  s.unread_count = unread;
  s.in_call = in_call;
  s.muted = muted;
  s.deafened = true;  // never shown
  return s;
}

TEST(TrayTooltip, PartsInOrder) {
  // Parts join with ' · ' in a fixed order: name, channel, mute, unread. The channel part takes a
  // colon whenever a name is present, even an empty one. The unread part appears for any nonzero
  // count, up to the uint32 maximum.
  const std::pair<TrayCallState, std::string> cases[] = {
      {TrayCallState{}, "Wendro"},
      {call_state("General", 0, false, true), "Wendro"},  // channel and mute count only in a call
      {call_state(std::nullopt, 0, true, false), "Wendro · В голосовом канале"},
      {call_state("", 0, true, false), "Wendro · В голосовом канале: "},
      {call_state(std::nullopt, 3, false, false), "Wendro · Непрочитано: 3"},
      {call_state("General", 4294967295u, true, true),
       "Wendro · В голосовом канале: General · Микрофон отключён · Непрочитано: 4294967295"},
  };
  for (const auto& [state, expected] : cases) EXPECT_EQ(tray_tooltip(state), expected);
}

TEST(TrayCallCommand, LogLineAndUpdate) {
  // Fields are in_call, muted, deafened and channel. Optionals print as Some(...) or None, and
  // quotes and the newline inside the channel are escaped.
  EXPECT_EQ(tray_call_log_line({true, true, std::nullopt, "Voice \"1\"\n"}),
            "wendro_set_tray_call_state: in_call=true muted=Some(true) deafened=None ch=Some(\"Voice "
            "\\\"1\\\"\\n\")");
  EXPECT_EQ(tray_call_log_line({false, std::nullopt, false, std::nullopt}),
            "wendro_set_tray_call_state: in_call=false muted=None deafened=Some(false) ch=None");
  // A missing muted becomes false in the update, while the values present are copied through.
  const TrayCallUpdate update = tray_call_update({true, std::nullopt, true, "x"});
  EXPECT_TRUE(update.in_call);
  EXPECT_FALSE(update.muted);
  EXPECT_TRUE(update.deafened);
  EXPECT_EQ(update.channel_name, "x");
}

TEST(TrayIcon, DecodesTheAssetToItsRawPixels) {
  // The embedded PNG must equal the source tree's 32x32.png byte for byte. Decoding must match
  // 32x32.rgba, which holds 32 * 32 pixels * 4 bytes = 4096.
  EXPECT_EQ(std::string(assets::tray_icon_png), file_bytes(kIconDir + "32x32.png"));
  auto image = tray_icon_image();
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  const std::string raw = file_bytes(kIconDir + "32x32.rgba");
  ASSERT_EQ(raw.size(), 4096u);
  // The file bytes are char and the pixels uint8, so each char is cast before comparing.
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), image->rgba.begin(), image->rgba.end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

TEST(TrayIcon, DamagedPngIsAnError) {
  std::string png(assets::tray_icon_png);
  // A PNG cut to 40 bytes, one with a changed byte, and an empty input all fail. For the changed
  // one, the error text must start with 'png: '.
  EXPECT_FALSE(decode_png(png.substr(0, 40)).ok());
  png[50] ^= 0x55;  // inside the image data: the checksum no longer matches
  auto broken = decode_png(png);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("png: ", 0), 0u);
  EXPECT_FALSE(decode_png("").ok());
}

// Records what the update asks of the tray; each setter can be made to fail.
struct FakeTray {
  // exists false stands for no tray, which the update must skip.
  bool exists = true;
  // The trailing '/' shows the update normalises the origin before marking the Beta row.
  std::string origin = std::string(BETA_ORIGIN) + "/";
  // Names the one step made to fail; empty means none fails.
  std::string fail_at;
  std::vector<std::string> calls;
  TrayMenu menu;
  std::string tooltip;

  TrayOps ops() {
    TrayOps o;
    o.current_origin = [this] { return origin; };
    o.autostart_is_enabled = autostart_off;
    o.tray_exists = [this] { return exists; };
    // Each setter records itself before deciding to fail, so calls.back() is the step that failed.
    o.set_tray_menu = [this](const TrayMenu& m) -> Result<void> {
      calls.push_back("menu");
      if (fail_at == "menu") return fail("menu refused");
      menu = m;
      return {};
    };
    o.tray_icon_image = [this]() -> Result<RgbaImage> {
      calls.push_back("image");
      if (fail_at == "image") return fail("png: broken");
      return RgbaImage{32, 32, std::vector<std::uint8_t>(4096)};
    };
    o.set_tray_icon = [this](const RgbaImage&) -> Result<void> {
      calls.push_back("icon");
      return fail_at == "icon" ? Result<void>(fail("icon refused")) : Result<void>();
    };
    o.set_tray_tooltip = [this](const std::string& t) -> Result<void> {
      calls.push_back("tooltip");
      if (fail_at == "tooltip") return fail("tooltip refused");
      tooltip = t;
      return {};
    };
    return o;
  }
};

TEST(ApplyTrayCallState, RedrawsMenuImageTooltipInOrder) {
  FakeTray tray;
  // Positional fields: channel, unread, in_call, muted, deafened. The update carries channel,
  // in_call, muted and deafened.
  TrayCallState state{"old", 3, false, true, false};
  ASSERT_TRUE(apply_tray_call_state(state, {"Room", true, false, true}, tray.ops()).ok());
  EXPECT_EQ(tray.calls, (std::vector<std::string>{"menu", "image", "icon", "tooltip"}));
  EXPECT_EQ(state.channel_name, "Room");
  EXPECT_FALSE(state.muted);  // replaced, not merged
  EXPECT_TRUE(state.deafened);
  EXPECT_EQ(state.unread_count, 3u);  // left alone
  EXPECT_EQ(tray.tooltip, "Wendro · В голосовом канале: Room · Непрочитано: 3");
  ASSERT_FALSE(tray.menu.empty());
  // The first row is the channel label. The Beta origin row is at index 12, because six call rows
  // come before kTail and it is kTail's seventh row.
  EXPECT_EQ(tray.menu.front().text, "🔊  Room");
  // The menu is drawn on the origin the file holds now.
  EXPECT_EQ(rows(tray.menu)[12], "tray_origin_beta|●  Beta");
}

TEST(ApplyTrayCallState, FirstFailureIsTheAnswerAndTheStateStays) {
  // For each failing step, nothing after it runs, yet the state already holds the update. With no
  // tray, nothing is drawn but the call succeeds and still stores the state.
  for (const std::string step : {"menu", "image", "icon", "tooltip"}) {
    SCOPED_TRACE(step);
    FakeTray tray;
    tray.fail_at = step;
    TrayCallState state;
    auto done = apply_tray_call_state(state, {"Room", true, true, false}, tray.ops());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(tray.calls.back(), step);  // nothing after the failing step
    EXPECT_TRUE(state.in_call);
    EXPECT_EQ(state.channel_name, "Room");
  }
  FakeTray none;
  none.exists = false;
  TrayCallState state;
  EXPECT_TRUE(apply_tray_call_state(state, {"Room", true, false, false}, none.ops()).ok());
  EXPECT_TRUE(none.calls.empty());
  EXPECT_TRUE(state.in_call);
}

TEST(SnapshotCallState, CopiesAndReleasesTheLock) {
  // snapshot_call_state takes the guard by move, so once it returns the lock is free again, as the
  // last check shows.
  Locked<TrayCallState> tray(TrayCallState{"Room", 2, true, false, false});
  auto guard = tray.try_lock();
  ASSERT_TRUE(guard);
  const TrayCallSnapshot copy = snapshot_call_state(std::move(*guard));
  EXPECT_TRUE(copy.in_call);
  EXPECT_EQ(copy.channel_name, "Room");
  EXPECT_TRUE(tray.try_lock().has_value()) << "the lock is free again";
}

// The main-thread side of the tray: window, pages, autostart and menu, all recorded.
struct FakeShell {
  std::vector<std::string> log, calls;
  // Each flag drives one callback below. busy stands for a call state whose lock is taken.
  bool window = true, visible = true, autostart = false, autostart_fails = false, busy = false;
  std::optional<std::string> open_fails, enable_fails;
  TrayMenu menu;

  TrayHandlerOps ops() {
    TrayHandlerOps o;
    o.log = [this](std::string_view line) { log.emplace_back(line); };
    o.main_window_exists = [this] { return window; };
    o.window_is_visible = [this]() -> Result<bool> { return visible; };
    o.window_show = [this]() -> Result<void> { return record("show"); };
    o.window_hide = [this]() -> Result<void> { return record("hide"); };
    o.window_focus = [this]() -> Result<void> { return record("focus"); };
    o.exit_app = [this](int code) { calls.push_back("exit " + std::to_string(code)); };
    o.emit_event = [this](std::string_view name) -> Result<void> {
      return record("emit " + std::string(name));
    };
    // create_dir_all always fails here, which shows open_logs goes on to open the folder anyway.
    o.logs_dir = [] { return std::filesystem::path("/x/logs"); };
    o.create_dir_all = [this](const std::filesystem::path& p) -> Result<void> {
      calls.push_back("mkdir " + p.string());
      return fail("read-only");  // ignored
    };
    o.open_path = [this](const std::string& p) -> Result<void> {
      calls.push_back("open " + p);
      return open_fails ? Result<void>(fail(*open_fails)) : Result<void>();
    };
    o.autostart_is_enabled = [this]() -> Result<bool> {
      if (autostart_fails) return fail("cannot read");
      return autostart;
    };
    o.autostart_enable = [this]() -> Result<void> {
      calls.push_back("enable");
      if (enable_fails) return fail(*enable_fails);
      autostart = true;
      return {};
    };
    o.autostart_disable = [this]() -> Result<void> {
      calls.push_back("disable");
      autostart = false;
      return {};
    };
    o.tray_exists = [] { return true; };
    o.current_origin = [] { return std::string(PRODUCTION_ORIGIN); };
    // When not busy, the snapshot reports a call in 'Room', so a redrawn menu starts with the call
    // rows.
    o.try_snapshot_call_state = [this]() -> std::optional<TrayCallSnapshot> {
      if (busy) return std::nullopt;
      return TrayCallSnapshot{true, "Room"};
    };
    o.set_tray_menu = [this](const TrayMenu& m) -> Result<void> {
      menu = m;
      return record("menu");
    };
    o.spawn_switch_origin = [this](std::string url) { calls.push_back("switch " + url); };
    return o;
  }
  // Every window and event action records itself and then fails. Handlers that go on, like show
  // followed by focus, must therefore ignore these failures.
  Result<void> record(std::string what) {
    calls.push_back(std::move(what));
    return fail("ignored");
  }
};

TEST(TrayMenuEvent, EachItemDoesItsOneThing) {
  struct Case {
    std::string id;
    std::vector<std::string> calls;
  };
  // The channel label and unknown ids do nothing beyond the first log line. The origin items go
  // through spawn_switch_origin with that origin's URL.
  const Case cases[] = {
      {"tray_open", {"show", "focus"}},
      {"tray_quit", {"exit 0"}},
      {"tray_leave_call", {"emit tray:leave-call"}},
      {"tray_toggle_mute", {"emit tray:toggle-mute"}},
      {"tray_toggle_deafen", {"emit tray:toggle-deafen"}},
      {"tray_origin_prod", {"switch " + std::string(PRODUCTION_ORIGIN)}},
      {"tray_origin_beta", {"switch " + std::string(BETA_ORIGIN)}},
      {"tray_channel_label", {}},
      {"tray_unknown", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    FakeShell shell;
    on_tray_menu_event(c.id, shell.ops());
    EXPECT_EQ(shell.calls, c.calls);
    ASSERT_FALSE(shell.log.empty());
    EXPECT_EQ(shell.log[0], "tray: menu item " + c.id);
  }
  // The origin switch adds a second line naming its target after the menu-item line.
  FakeShell shell;
  on_tray_menu_event("tray_origin_beta", shell.ops());
  EXPECT_EQ(shell.log, (std::vector<std::string>{"tray: menu item tray_origin_beta",
                                                 "tray: switch_origin -> " + std::string(BETA_ORIGIN)}));
  // With no main window, tray_open makes no call at all.
  FakeShell no_window;
  no_window.window = false;
  on_tray_menu_event("tray_open", no_window.ops());
  EXPECT_TRUE(no_window.calls.empty());
}

TEST(TrayMenuEvent, OpenLogsMakesTheFolderAndLogsAFailure) {
  FakeShell shell;
  shell.open_fails = "no handler";
  on_tray_menu_event("tray_open_logs", shell.ops());
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"mkdir /x/logs", "open /x/logs"}));
  EXPECT_EQ(shell.log,
            (std::vector<std::string>{"tray: menu item tray_open_logs", "tray: open_logs -> /x/logs",
                                      "tray: open_logs failed: no handler"}));
}

TEST(TrayMenuEvent, AutostartToggleFlipsAndRedrawsTheMenu) {
  const auto autostart_row = [](const TrayMenu& m) {
    for (const auto& r : m)
      if (r.id == "tray_toggle_autostart") return r.text;
    return std::string();
  };
  // The first toggle reads off, enables, and redraws with the check mark. The free snapshot makes
  // the menu start with the channel label; a second toggle disables again.
  FakeShell shell;
  toggle_autostart(shell.ops());
  EXPECT_EQ(shell.log.back(), "tray: autostart -> enabled");
  EXPECT_EQ(autostart_row(shell.menu), "✓  Запускать при старте Windows");
  EXPECT_EQ(shell.menu.front().id, "tray_channel_label");  // the call state was free
  toggle_autostart(shell.ops());
  EXPECT_EQ(shell.log.back(), "tray: autostart -> disabled");
  EXPECT_EQ(autostart_row(shell.menu), "Запускать при старте Windows");

  // The unreadable state is taken as off, so toggling enables. The busy snapshot draws the menu
  // without call rows.
  FakeShell failing;
  failing.autostart_fails = true;
  failing.busy = true;
  toggle_autostart(failing.ops());
  EXPECT_EQ(failing.calls.front(), "enable");  // an unreadable state is taken as off
  EXPECT_EQ(failing.menu.front().id, "tray_open") << "a busy call state draws the menu as for no call";

  FakeShell refused;
  refused.enable_fails = "read-only config";
  toggle_autostart(refused.ops());
  EXPECT_EQ(refused.log.back(), "tray: autostart toggle failed: read-only config");
  EXPECT_EQ(refused.calls.back(), "menu") << "the menu is redrawn in every case";
}

TEST(TrayIconEventTest, OnlyALeftReleaseTogglesTheWindow) {
  using E = TrayIconEvent;
  FakeShell shell;
  // Only a left click in the up state acts. The right button, the down state, a double click and a
  // move are all ignored.
  for (const E& ignored :
       {E{E::Kind::click, E::Button::right, E::State::up}, E{E::Kind::click, E::Button::left, E::State::down},
        E{E::Kind::double_click, E::Button::left, E::State::up},
        E{E::Kind::move, E::Button::left, E::State::up}})
    on_tray_icon_event(ignored, shell.ops());
  EXPECT_TRUE(shell.calls.empty());

  const E click{E::Kind::click, E::Button::left, E::State::up};
  // A visible window is hidden; a hidden one is shown and then focused, and the log line says
  // which.
  on_tray_icon_event(click, shell.ops());
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"hide"}));
  EXPECT_EQ(shell.log.back(), "tray: left-click — hiding window");
  shell.visible = false;
  shell.calls.clear();
  on_tray_icon_event(click, shell.ops());
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(shell.log.back(), "tray: left-click — showing window");
}

TEST(SwitchOrigin, NavigatesToTheOriginsApp) {
  std::vector<std::string> log, went;
  bool window = true;
  std::optional<std::string> refuse;
  NavigateOps ops{[&](std::string_view l) { log.emplace_back(l); }, [&] { return window; },
                  [&](const std::string& href) -> Result<void> {
                    went.push_back(href);
                    return refuse ? Result<void>(fail(*refuse)) : Result<void>();
                  }};
  const std::string beta(BETA_ORIGIN);
  // Trailing slashes are dropped before '/app' is appended, so beta + "//" goes to beta + "/app".
  navigate_to_origin(beta + "//", ops);
  EXPECT_EQ(went, (std::vector<std::string>{beta + "/app"}));
  EXPECT_EQ(log, (std::vector<std::string>{"tray: navigated to " + beta + "/app"}));

  log.clear();
  refuse = "refused";
  navigate_to_origin(beta, ops);
  EXPECT_EQ(log, (std::vector<std::string>{"tray: navigate failed: refused"}));

  log.clear();
  went.clear();
  // The space makes the URL fail to parse. Nothing navigates, and one line gives the URL followed
  // by the parser's message.
  navigate_to_origin("https://exa mple", ops);
  EXPECT_TRUE(went.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("tray: bad url https://exa mple/app: ", 0), 0u) << log[0];

  log.clear();
  // Without a window the call returns before logging anything.
  window = false;
  navigate_to_origin(beta, ops);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(switch_origin_set_active_failed_line("disk full"), "tray: set_active failed: disk full");
}

TEST(AutostartValues, WindowsValuesAndTheEnabledRule) {
  // The Run value is the path wrapped in double quotes, so spaces inside it still read as one
  // path.
  EXPECT_EQ(autostart_run_value("C:\\Program Files\\Wendro\\Wendro.exe"),
            "\"C:\\Program Files\\Wendro\\Wendro.exe\"");
  const std::array<std::uint8_t, 12> approved = autostart_approved_value();
  EXPECT_EQ(approved, (std::array<std::uint8_t, 12>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  using B = std::vector<std::uint8_t>;
  struct Case {
    RunValueKind run;
    std::optional<B> approved;
    bool enabled;
  };
  // Traced rule: only a text Run value can be enabled. With no approved value, an empty one, or
  // one shorter than 8 bytes, it is enabled; otherwise it is enabled only when the last 8 bytes
  // are all zero, whatever the first four hold.
  const Case cases[] = {
      {RunValueKind::text, std::nullopt, true},
      {RunValueKind::text, B{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {RunValueKind::text, B{3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, false},  // switched off in the settings
      {RunValueKind::text, B{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {RunValueKind::text, B{9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // only the last 8 bytes count
      {RunValueKind::text, B{3, 1, 1, 1, 1, 1, 1}, true},                 // shorter than 8 bytes
      {RunValueKind::text, B{}, true},
      {RunValueKind::other, std::nullopt, false},
      {RunValueKind::absent, B{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  // Indexed, because the cases have no names to trace by.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    // nullopt stands for no approved value, as opposed to the empty span made from B{}.
    std::optional<std::span<const std::uint8_t>> bytes;
    if (c.approved) bytes = std::span<const std::uint8_t>(*c.approved);
    EXPECT_EQ(windows_autostart_enabled(c.run, bytes), c.enabled);
  }
}

TEST(AutostartValues, XdgEntryApproved) {
  struct Case {
    std::string text;
    bool approved;
  };
  // Only Hidden=true or X-GNOME-Autostart-enabled=false inside the [Desktop Entry] group turns the
  // entry off. Spaces around '=' and CRLF endings are accepted. Comments, other groups and lines
  // before the group do not count, and empty text is approved.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=\"/opt/w\"\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\r\nX-GNOME-Autostart-enabled = false\r\n", false},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true", true},
      {"[Desktop Entry]\nHidden=True\n", true},  // booleans are lower case; anything else is no switch
      {"[Desktop Entry]\n# Hidden=true\n", true},
      {"[Desktop Entry]\nName=x\n[Desktop Action quiet]\nHidden=true\n", true},  // another group
      {"Hidden=true\n[Desktop Entry]\n", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(xdg_autostart_approved(c.text), c.approved) << c.text;
}

}  // namespace
}  // namespace wendro
