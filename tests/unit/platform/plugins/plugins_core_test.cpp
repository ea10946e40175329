// The core plugins: path rules and base folders, the resource table, and the plugins' commands through
// the bridge's call type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/events.h"
#include "platform/core/resources.h"
#include "platform/core/runtime.h"
#include "platform/core/window_inspector.h"
#include "platform/plugins/core_plugins.h"
#include "platform/plugins/path/path_ops.h"
#include "platform/plugins/plugins.h"
#include "tests/unit/fakes.h"

namespace wendro {
namespace {

TEST(PathRules, TakesPathTextsApart) {
  struct Case {
    std::string path, normalized, dir, base, ext;
  };
  const Case cases[] = {
      {"", ".", ".", "", ""},
      {"/", "/", "/", "", ""},
      {"//", "/", "/", "", ""},
      {"a", "a", ".", "a", ""},
      {"a/", "a/", ".", "a", ""},
      {"/a/b/", "/a/b/", "/a", "b", ""},
      {"/a/./b/../c", "/a/c", "/a/./b/..", "c", ""},
      {"a/../..", "..", "a/..", "..", ""},
      {"../a/./b", "../a/b", "../a/.", "b", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"a//b///c/", "a/b/c/", "a//b", "c", ""},
      {"/x/b.tar.gz", "/x/b.tar.gz", "/x", "b.tar.gz", ".gz"},
      {"b.", "b.", ".", "b.", "."},
      {"/home/.profile", "/home/.profile", "/home", ".profile", ""},
      {"a/.x.y", "a/.x.y", "a", ".x.y", ".y"},
      {"...", "...", ".", "...", "."},
      {"a.b/", "a.b/", ".", "a.b", ".b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::normalize(c.path), c.normalized);
    EXPECT_EQ(paths::dirname(c.path), c.dir);
    EXPECT_EQ(paths::basename(c.path), c.base);
    EXPECT_EQ(paths::extname(c.path), c.ext);
    EXPECT_EQ(paths::is_absolute(c.path), !c.path.empty() && c.path[0] == '/');
  }
  EXPECT_EQ(paths::basename("/a/b.txt", ".txt"), "b");
  // Stripping stops short of an empty name, so a base equal to the suffix comes back whole.
  EXPECT_EQ(paths::basename(".txt", ".txt"), ".txt");  // never down to nothing
  // The trailing slash is dropped before the suffix is matched, and the suffix need not start with
  // a dot: "b.txt" minus "txt" leaves "b.".
  EXPECT_EQ(paths::basename("a/b.txt/", "txt"), "b.");
}

// join keeps a relative result relative and normalizes it; resolve also places relative results
// under the working folder passed last.
TEST(PathRules, JoinsAndResolves) {
  using V = std::vector<std::string>;
  // Empty parts are skipped and a leading slash in a later part does not restart the path: "a" +
  // "/b/" + "../c" reads as "a/b/../c", which normalizes to "a/c".
  EXPECT_EQ(paths::join(V{"a", "", "/b/", "../c"}), "a/c");
  EXPECT_EQ(paths::join(V{"/", "x"}), "/x");
  // With nothing left to join, the result is ".", never an empty string.
  EXPECT_EQ(paths::join(V{}), ".");
  EXPECT_EQ(paths::join(V{"", ""}), ".");
  // Collapsing to nothing also gives "." rather than "".
  EXPECT_EQ(paths::join(V{"a", ".."}), ".");
  // The last absolute part starts over; a relative result is put under the working folder.
  EXPECT_EQ(paths::resolve(V{"/x", "a", "/b", "c/"}, "/cwd"), "/b/c");
  // Climbing stops at the root: "/cwd/d/a/../../.." cannot go above "/".
  EXPECT_EQ(paths::resolve(V{"a", "../../.."}, "/cwd/d"), "/");
  // With no parts the working folder itself comes back, without its trailing slash.
  EXPECT_EQ(paths::resolve(V{}, "/cwd/"), "/cwd");
  EXPECT_EQ(paths::resolve(V{"", "x"}, "/cwd"), "/cwd/x");
}

// Builds a PathEnvironment whose variable lookup reads only from the given map. The lambda holds
// its own copy, so the environment outlives the caller's map. A name missing from the map yields
// nullopt, which differs from a name set to "". user_dirs is the text of a user-dirs.dirs file.
paths::PathEnvironment environment(std::map<std::string, std::string> vars, std::string user_dirs = "") {
  paths::PathEnvironment e;
  e.env = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  e.home = "/home/u";
  e.identifier = "ru.wendro.desktop";
  e.executable_dir = "/opt/wendro";
  e.user_dirs = std::move(user_dirs);
  return e;
}

TEST(PathRules, BaseFoldersFollowTheXdgRules) {
  // The values exercise each fallback: "/data/" loses its trailing slash, a relative
  // XDG_CONFIG_HOME is ignored for "/home/u/.config", and an empty XDG_CACHE_HOME counts as unset,
  // giving "/home/u/.cache". In the user-dirs text the comment line is skipped, $HOME is expanded,
  // and the relative XDG_VIDEOS_DIR is refused.
  const auto e = environment({{"XDG_DATA_HOME", "/data/"},
                              {"XDG_CONFIG_HOME", "relative/ignored"},
                              {"XDG_CACHE_HOME", ""},
                              {"XDG_RUNTIME_DIR", "/run/user/1"}},
                             "# comment\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                             "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                             "XDG_VIDEOS_DIR=\"relative\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  // Each number is tied to the folder it must resolve to under the environment above. For example,
  // 1 takes the XDG_MUSIC_DIR value without its slash, the app folders append the identifier to
  // config, data or cache, and 22 comes straight from XDG_RUNTIME_DIR.
  const std::map<std::uint64_t, std::string> expected = {
      {1, "/srv/music"},
      {2, "/home/u/.cache"},
      {3, "/home/u/.config"},
      {4, "/data"},
      {5, "/data"},
      {6, "/home/u/Papers"},  // the last assignment wins
      {11, "/opt/wendro"},
      {12, "/tmp"},
      {13, "/home/u/.config/ru.wendro.desktop"},
      {14, "/home/u/.config/ru.wendro.desktop"},  // roaming: apart from the local folder
      {15, "/data/ru.wendro.desktop"},
      {16, "/home/u/.cache/ru.wendro.desktop"},
      {17, "/opt/wendro/logs"},
      {18, "/home/u/Desktop"},
      {19, "/home/u/.local/bin"},
      {20, "/data/fonts"},
      {21, "/home/u"},
      {22, "/run/user/1"},
  };
  for (const auto& [number, folder] : expected) {
    SCOPED_TRACE(number);
    auto got = paths::base_directory(number, e);
    // An ASSERT here keeps a failed lookup from being dereferenced and prints its error text.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, folder);
  }
  // Not set in user-dirs.dirs, set in a form the file does not allow, or out of the numbering.
  for (std::uint64_t number : {7u, 8u, 9u, 10u, 23u, 0u, 24u}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(paths::base_directory(number, e).ok());
  }
  // The error names both the variable and the file the user would have to edit.
  EXPECT_EQ(paths::base_directory(10, e).error(),
            "no videos folder is set for this user (XDG_VIDEOS_DIR in user-dirs.dirs)");
  EXPECT_EQ(paths::base_directory(24, e).error(), "unknown base directory 24");
  // Number 22 has no fallback: with XDG_RUNTIME_DIR unset it fails instead of guessing a folder.
  EXPECT_FALSE(paths::base_directory(22, environment({})).ok());

  // The relative part is normalized before it is joined, so "stores/../a.json" ends as "a.json"
  // directly under the data folder of the app.
  EXPECT_EQ(*paths::resolve_directory(15, std::string("stores/../a.json"), e),
            "/data/ru.wendro.desktop/a.json");
  // An absolute path stays under the base folder: it is joined, not resolved.
  EXPECT_EQ(*paths::resolve_directory(14, std::string("/etc/passwd"), e),
            "/home/u/.config/ru.wendro.desktop/etc/passwd");
  // Without a path the base folder itself is returned.
  EXPECT_EQ(*paths::resolve_directory(21, std::nullopt, e), "/home/u");
}

TEST(Resources, IdsCloseOnceAndTypedLookup) {
  // Counts the close() calls in a counter owned by the test, so a second close can be seen not to
  // happen.
  struct Counted : Resource {
    int* closed;
    explicit Counted(int* c) : closed(c) {}
    void close() override { ++*closed; }
  };
  struct Other : Resource {};
  ResourceTable table;
  int closed = 0;
  const auto a = table.add(std::make_shared<Counted>(&closed));
  const auto b = table.add(std::make_shared<Other>());
  // Ids start above zero and are distinct, so zero can never name a live resource.
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(table.get<Counted>(a), nullptr);
  // get<T> checks the stored type and answers null for a resource of another type instead of
  // casting it.
  EXPECT_EQ(table.get<Counted>(b), nullptr);  // another type
  ASSERT_TRUE(table.close(a).ok());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(table.find(a), nullptr);
  // A second close is an error naming the id, and it does not call close() again.
  EXPECT_EQ(table.close(a).error(), "resource id " + std::to_string(a) + " is invalid");
  EXPECT_EQ(closed, 1);
  EXPECT_GT(table.add(std::make_shared<Other>()), b);  // a closed id is not given again
}

// ---- the plugins' commands ----

MonitorInfo monitor(std::string name, std::int32_t x, std::uint32_t width) {
  // Each monitor is 1080 tall, with a work area 30 pixels lower and 1050 tall at scale 1. These
  // numbers reappear in the JSON the window tests expect.
  MonitorInfo m;
  m.name = std::move(name);
  m.position = {x, 0};
  m.size = {width, 1080};
  m.work_position = {x, 30};
  m.work_size = {width, 1050};
  m.scale_factor = 1;
  return m;
}

class FakeInspector final : public WindowInspector {
 public:
  Result<WindowInfo> window_info(port::Window& window) override {
    WindowInfo i;
    i.scale_factor = 2;
    i.inner_position = {10, 40};
    i.outer_position = {8, 20};
    i.inner_size = {1200, 800};
    i.outer_size = {1204, 822};
    i.decorated = false;
    // The title carries the window's label, so a test can tell which window answered.
    i.title = "title of " + window.label();
    i.theme = "dark";
    i.current_monitor = monitor("left", 0, 1920);
    i.webview_size = {1200, 768};
    i.webview_position = {0, 32};
    return i;
  }
  std::vector<MonitorInfo> monitors() override {
    // The monitors sit side by side: "left" covers x 0 to 1920 and "right" covers 1920 to 3200.
    return {monitor("left", 0, 1920), monitor("right", 1920, 1280)};
  }
  std::optional<MonitorInfo> primary_monitor() override { return monitor("left", 0, 1920); }
  Result<PhysicalPosition> cursor_position() override { return PhysicalPosition{-5, 7}; }
};

// An application with the windows "main" (not maximizable, developer tools on) and "second".
class CorePluginsTest : public ::testing::Test {
 protected:
  CorePluginsTest() {
    // "main" turns off maximizing and turns on the developer tools, while "second" keeps the
    // defaults. The window and webview tests rely on that difference.
    auto config = std::make_shared<AppConfig>();
    config->settings.product_name = "Wendro";
    config->settings.version = "1.0.2";
    config->settings.identifier = "ru.wendro.desktop";
    WindowConfig main;
    main.maximizable = false;
    main.devtools = true;
    WindowConfig second;
    second.label = "second";
    config->settings.windows = {main, second};
    // This runs in the constructor body, after port and trace exist, because app and the
    // RecordingWindows keep pointers to them. The declaration order of port before app matters for
    // the same reason.
    app = AppHandle::make_detached(config, &port);
    app.adopt_window(std::make_unique<RecordingWindow>("main", &trace));
    app.adopt_window(std::make_unique<RecordingWindow>("second", &trace));
  }

  // handled is what on_command returned. ok and value are filled only if the resolver was called.
  struct Answer {
    bool handled = false;
    bool ok = false;
    nlohmann::json value;
  };

  // One call from the webview "view-main" of window "main".
  Answer call(Plugin& plugin, std::string_view command, nlohmann::json args = nlohmann::json::object()) {
    // The result is shared so the resolver can fill it even when the plugin answers later from a
    // task posted to the loop.
    auto response = std::make_shared<std::optional<InvokeResponse>>();
    InvokeCall c;
    // The full "plugin:<name>|<command>" name is what the argument errors quote back.
    c.name = "plugin:" + std::string(plugin.name()) + "|" + std::string(command);
    c.args = std::move(args);
    // A command without a "label" argument acts on this webview's window, "main".
    c.webview_label = "view-main";
    c.app = app;
    c.resolver = InvokeResolver([response](InvokeResponse r) { *response = std::move(r); });
    Answer a;
    a.handled = plugin.on_command(app, command, c);
    // Pumping runs any answer the plugin posted instead of giving directly, so both kinds are read
    // the same way.
    loop.pump();
    if (*response) {
      a.ok = (*response)->ok;
      a.value = nlohmann::json::parse((*response)->body.data);
    }
    return a;
  }
  nlohmann::json ok(Plugin& plugin, std::string_view command,
                    nlohmann::json args = nlohmann::json::object()) {
    Answer a = call(plugin, command, std::move(args));
    EXPECT_TRUE(a.handled && a.ok) << command << ": " << a.value.dump();
    return a.value;
  }
  std::string error(Plugin& plugin, std::string_view command,
                    nlohmann::json args = nlohmann::json::object()) {
    Answer a = call(plugin, command, std::move(args));
    EXPECT_TRUE(a.handled && !a.ok) << command << ": " << a.value.dump();
    // Error bodies that are not strings are dumped so the test can still compare them.
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }

  // The server's side of notifications: ids from 7 on, the closes asked for, and the listener.
  struct FakeNotifier final : port::Notifier {
    // Server ids start at 7, so three notifications in a row get 7, 8 and 9.
    std::uint32_t next = 7;
    std::vector<std::uint32_t> closed;
    std::function<void(std::uint32_t)> listener;
    // The id is handed back at once, inside notify.
    void notify(const port::Notification&, port::NotifyDone done) override { done(next++); }
    void close(std::uint32_t id) override { closed.push_back(id); }
    // The listener is kept so a test can play the server closing a notification.
    void on_closed(std::function<void(std::uint32_t)> l) override { listener = std::move(l); }
  };

  // The port's window inspector (a test may take it away) and notifier.
  struct InspectorPort final : NullPort {
    FakeInspector fake;
    // Setting this to null plays a platform without a window inspector.
    WindowInspector* inspector = &fake;
    FakeNotifier notes;
    WindowInspector* window_inspector() override { return inspector; }
    port::Notifier* notifier() override { return &notes; }
  };

  QueueLoop loop;
  Trace trace;
  InspectorPort port;
  AppHandle app = AppHandle::make_detached();
};

TEST_F(CorePluginsTest, WindowQueriesAnswerFromTheNamedWindow) {
  auto window = window_plugin();
  // This is monitor("left", 0, 1920) as the plugin serializes it, with the work area nested under
  // "workArea".
  const nlohmann::json left = {
      {"name", "left"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"workArea", {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
      {"scaleFactor", 1.0}};
  const std::pair<std::string, nlohmann::json> cases[] = {
      {"title", "title of main"},
      {"scale_factor", 2.0},
      {"inner_position", {{"x", 10}, {"y", 40}}},
      {"outer_position", {{"x", 8}, {"y", 20}}},
      {"inner_size", {{"width", 1200}, {"height", 800}}},
      {"outer_size", {{"width", 1204}, {"height", 822}}},
      {"is_decorated", false},
      {"is_resizable", true},
      {"is_maximizable", false},  // resizable, but the configuration says no
      {"is_minimizable", true},
      {"is_maximized", false},
      {"is_visible", true},
      {"theme", "dark"},
      {"current_monitor", left},
      {"get_all_windows", {"main", "second"}},
      {"primary_monitor", left},
      {"cursor_position", {{"x", -5}, {"y", 7}}},
  };
  for (const auto& [command, expected] : cases) {
    // Every query targets "main", because no label is given.
    EXPECT_EQ(ok(*window, command), expected) << command;
  }
  EXPECT_EQ(ok(*window, "available_monitors").size(), 2u);
  EXPECT_EQ(ok(*window, "monitor_from_point", {{"x", 1920.5}, {"y", 3}})["name"], "right");
  // x 3200 is 1920 + 1280, the right monitor's own edge. The edge itself counts as outside, so no
  // monitor is found and the answer is null.
  EXPECT_EQ(ok(*window, "monitor_from_point", {{"x", 3200}, {"y", 3}}), nullptr);  // past the right edge
  // The label names the window; without it the caller's own.
  EXPECT_EQ(ok(*window, "title", {{"label", "second"}}), "title of second");
  // "second" has no maximizable override, so it answers true.
  EXPECT_EQ(ok(*window, "is_maximizable", {{"label", "second"}}), true);
}

TEST_F(CorePluginsTest, WindowControlsActOnTheWindow) {
  auto window = window_plugin();
  const std::pair<std::string, std::string> cases[] = {
      {"minimize", "minimize main"}, {"unminimize", "unminimize main"},
      {"maximize", "maximize main"}, {"unmaximize", "unmaximize main"},
      {"show", "show main"},         {"hide", "hide main"},
      {"set_focus", "focus main"},
  };
  for (const auto& [command, op] : cases) {
    // Clearing first makes each comparison see only the one operation its command caused.
    trace.clear();
    EXPECT_EQ(ok(*window, command), nullptr) << command;
    EXPECT_EQ(trace, Trace{op}) << command;
  }
  trace.clear();
  ok(*window, "toggle_maximize", {{"label", "second"}});
  ok(*window, "toggle_maximize", {{"label", "second"}});
  ok(*window, "internal_toggle_maximize", {{"label", "second"}});
  ok(*window, "internal_toggle_maximize");  // "main" may not be maximized: nothing happens
  // Two toggles on "second" maximize and then unmaximize it, and the internal toggle maximizes it
  // again. The internal toggle on "main" adds nothing, giving three entries in all.
  EXPECT_EQ(trace, (Trace{"maximize second", "unmaximize second", "maximize second"}));
  // start_dragging answers with an error and leaves no trace entry.
  EXPECT_EQ(error(*window, "start_dragging"), "no pointer device");
  trace.clear();
  EXPECT_EQ(ok(*window, "close"), nullptr);  // posted, run by the loop
  EXPECT_EQ(trace, Trace{"close main"});
}

TEST_F(CorePluginsTest, WindowErrorsAndCommandsWithoutKeys) {
  auto window = window_plugin();
  EXPECT_EQ(error(*window, "minimize", {{"label", "other"}}), "window other not found");
  // A wrongly typed value is refused with its JSON shown, and nothing is converted.
  EXPECT_EQ(error(*window, "title", {{"label", 5}}),
            "invalid args `label` for command `plugin:window|title`: expected a string, got 5");
  // A missing key is reported as an invalid argument wrapping the bridge's missing-key message.
  EXPECT_EQ(error(*window, "monitor_from_point", {{"x", 1}}),
            "invalid args `y` for command `plugin:window|monitor_from_point`: command "
            "plugin:window|monitor_from_point missing required key y");
  EXPECT_EQ(error(*window, "monitor_from_point", {{"x", "1"}, {"y", 1}}),
            "invalid args `x` for command `plugin:window|monitor_from_point`: expected a number, got \"1\"");
  // None of the failing calls reached a window.
  EXPECT_TRUE(trace.empty());
  // Commands the table admits no page to call are not served even when they reach the plugin.
  for (const char* command : {"set_title", "set_size", "center", "Title"}) {
    // handled false means the plugin declines the call and leaves its resolver unanswered. "Title"
    // shows that names are matched case-sensitively.
    EXPECT_FALSE(call(*window, command).handled) << command;
  }
  // Without a port inspector only the port's own answers remain.
  port.inspector = nullptr;
  EXPECT_EQ(error(*window, "title"), "window queries are not available on this platform");
  // is_maximized is still answered, because it does not need the inspector.
  EXPECT_EQ(ok(*window, "is_maximized"), false);
}

TEST_F(CorePluginsTest, WebviewPlugin) {
  auto webview = webview_plugin();
  // Each window has one webview labelled "view-<window label>".
  EXPECT_EQ(ok(*webview, "get_all_webviews"),
            nlohmann::json::parse(R"([{"label":"view-main","windowLabel":"main"},
                                      {"label":"view-second","windowLabel":"second"}])"));
  EXPECT_EQ(ok(*webview, "webview_size"), nlohmann::json::parse(R"({"width":1200,"height":768})"));
  EXPECT_EQ(ok(*webview, "webview_position", {{"label", "view-second"}}),
            nlohmann::json::parse(R"({"x":0,"y":32})"));
  // The label must name a webview, and a window's label does not count as one.
  EXPECT_EQ(error(*webview, "webview_size", {{"label", "main"}}), "webview main not found");
  // The developer tools only where the window's settings allow them.
  ok(*webview, "internal_toggle_devtools");
  ok(*webview, "internal_toggle_devtools", {{"label", "view-second"}});
  // Only "main" allows the developer tools, so the call for "view-second" leaves no trace entry.
  EXPECT_EQ(trace, Trace{"devtools view-main"});
  EXPECT_FALSE(call(*webview, "create_webview_window").handled);
}

TEST_F(CorePluginsTest, NotificationsShownUntilTheServerOrThePageClosesThem) {
  auto notification = notification_plugin();
  // The set-up must subscribe to the notifier's closed events, or the server's closes would never
  // reach the plugin.
  ASSERT_TRUE(notification->setup(app));
  ASSERT_TRUE(port.notes.listener) << "the plugin does not hear closed notifications";
  ok(*notification, "notify", {{"options", {{"title", "a"}}}});
  ok(*notification, "notify", {{"options", {{"title", "b"}, {"id", 42}}}});
  ok(*notification, "notify", {{"options", {{"title", "c"}}}});
  EXPECT_EQ(ok(*notification, "get_active").size(), 3u);
  // The server closes its id 7, which drops notification "a" from the active list.
  port.notes.listener(7);  // the server closed the first one
  EXPECT_EQ(ok(*notification, "get_active"),
            nlohmann::json::parse(R"([{"title":"b","id":42},{"title":"c","id":9}])"));
  // The page names its own id; the server is asked to close the server's.
  ok(*notification, "remove_active", {{"notifications", {{{"id", 42}}}}});
  // Removing page id 42 closes server id 8, the id the server gave that notification.
  EXPECT_EQ(port.notes.closed, std::vector<std::uint32_t>{8});
  EXPECT_EQ(ok(*notification, "get_active").size(), 1u);
  // Without a list, every remaining notification is removed and each of them is closed on the
  // server.
  ok(*notification, "remove_active");
  EXPECT_EQ(port.notes.closed, (std::vector<std::uint32_t>{8, 9}));
  EXPECT_EQ(ok(*notification, "get_active"), nlohmann::json::array());
  EXPECT_EQ(
      error(*notification, "notify", {{"options", {{"body", "no title"}}}}),
      "invalid args `title` for command `plugin:notification|notify`: command plugin:notification|notify "
      "missing required key title");
}

TEST_F(CorePluginsTest, AppPluginIdentityAndListeners) {
  auto plugin = app_plugin();
  EXPECT_EQ(ok(*plugin, "version"), "1.0.2");
  EXPECT_EQ(ok(*plugin, "name"), "Wendro");
  EXPECT_EQ(ok(*plugin, "identifier"), "ru.wendro.desktop");
  // The shell version is fixed and does not come from the app's configuration.
  EXPECT_EQ(ok(*plugin, "shell_version"), "2.0.0");
  EXPECT_EQ(ok(*plugin, "bundle_type"), nullptr);
  EXPECT_FALSE(call(*plugin, "app_hide").handled);

  std::vector<std::string> delivered;
  // The sink records each script together with the webview label it is sent to, so delivery can be
  // checked without a real webview.
  set_event_sink([&](std::string_view label, const std::string& script) {
    delivered.push_back(std::string(label) + " " + script);
  });
  const auto id = ok(*plugin, "register_listener", {{"event", "back-button"}, {"handler", 77}});
  ASSERT_TRUE(id.is_number_unsigned());
  // The app plugin listens under the "app:" prefix, so the page's "back-button" becomes
  // "app:back-button".
  ASSERT_TRUE(emit_event("app:back-button", nullptr).ok());
  loop.pump();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0].starts_with("view-main ")) << delivered[0];
  // The script hands the page's handler number and the listener id to runCallback.
  EXPECT_NE(delivered[0].find("runCallback(77,{event:e,id:" + id.dump() + ",payload:p})"), std::string::npos)
      << delivered[0];
  ok(*plugin, "remove_listener", {{"event", "back-button"}, {"id", id}});
  ASSERT_TRUE(emit_event("app:back-button", nullptr).ok());
  loop.pump();
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_EQ(
      error(*plugin, "register_listener", {{"event", "a b"}, {"handler", 1}}).rfind("invalid event name", 0),
      0u);
  // The sink and listeners are shared beyond this test, so they are reset to keep later tests
  // unaffected.
  set_event_sink(nullptr);
  forget_listeners("view-main");
}

TEST_F(CorePluginsTest, PathPluginReadsItsArguments) {
  auto path = path_plugin();
  EXPECT_EQ(ok(*path, "join", {{"paths", {"a", "b", "../c"}}}), "a/c");
  EXPECT_EQ(ok(*path, "normalize", {{"path", "/a//b/./"}}), "/a/b/");
  EXPECT_EQ(ok(*path, "dirname", {{"path", "/a/b"}}), "/a");
  EXPECT_EQ(ok(*path, "basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), "b");
  // An "ext" of null is treated like no suffix at all.
  EXPECT_EQ(ok(*path, "basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}), "b.txt");
  EXPECT_EQ(ok(*path, "extname", {{"path", "b.tar.gz"}}), ".gz");
  EXPECT_EQ(ok(*path, "is_absolute", {{"path", "a"}}), false);
  EXPECT_EQ(ok(*path, "resolve", {{"paths", {"/x", "y"}}}), "/x/y");
  // The path plugin reads the real process environment, so folder 21 is checked against the real
  // HOME.
  EXPECT_EQ(ok(*path, "resolve_directory", {{"directory", 21}, {"path", "f"}}),
            std::string(std::getenv("HOME")) + "/f");
  EXPECT_EQ(error(*path, "join", {{"paths", {"a", 1}}}),
            "invalid args `paths` for command `plugin:path|join`: expected a list of strings, got [\"a\",1]");
  // Base folder numbers must fit an unsigned 32-bit value, so -1 is refused while its arguments
  // are read.
  EXPECT_EQ(error(*path, "resolve_directory", {{"directory", -1}}),
            "invalid args `directory` for command `plugin:path|resolve_directory`: expected a whole number "
            "from 0 to "
            "4294967295, got -1");
  // 0 passes argument checking but is refused by the base-folder lookup, whose message comes back
  // unchanged.
  EXPECT_EQ(error(*path, "resolve_directory", {{"directory", 0}}), "unknown base directory 0");
  EXPECT_EQ(error(*path, "dirname"),
            "invalid args `path` for command `plugin:path|dirname`: command plugin:path|dirname missing "
            "required key path");
}

TEST_F(CorePluginsTest, ResourcesCloseAndEventListen) {
  struct Held : Resource {};
  auto resources = resources_plugin();
  // The plugin closes from the app's own resource table, so an id added there is closed once and
  // then refused.
  const auto rid = resource_table(app)->add(std::make_shared<Held>());
  EXPECT_EQ(ok(*resources, "close", {{"rid", rid}}), nullptr);
  EXPECT_EQ(error(*resources, "close", {{"rid", rid}}), "resource id " + std::to_string(rid) + " is invalid");

  auto event = event_plugin();
  const auto id = ok(*event, "listen", {{"event", "e"}, {"handler", 3}});
  EXPECT_TRUE(id.is_number_unsigned());
  // unlisten takes the id that listen returned, under the key "eventId".
  EXPECT_EQ(ok(*event, "unlisten", {{"event", "e"}, {"eventId", id}}), nullptr);
  EXPECT_FALSE(call(*event, "listen_all").handled);
}

TEST_F(CorePluginsTest, DispatchFindsTheBuiltInPluginsByName) {
  for (const char* name : {"event", "app", "window", "webview", "path", "resources"}) {
    ASSERT_NE(find_core_plugin(name), nullptr) << name;
    EXPECT_EQ(find_core_plugin(name)->name(), name);
  }
  // A bare call with only a name and a resolver is enough for the app plugin's version command.
  InvokeCall c;
  c.name = "plugin:app|version";
  bool answered = false;
  c.resolver = InvokeResolver([&](InvokeResponse r) {
    answered = r.ok && nlohmann::json::parse(r.body.data) == nlohmann::json("1.0.2");
  });
  EXPECT_TRUE(dispatch_plugin_command(app, "app", "version", c));
  // No pump precedes this check, so the version answer is given during the dispatch.
  EXPECT_TRUE(answered);
  // Not built, or no such plugin: left to the bridge's "not found".
  for (const char* name : {"menu", "tray", "image", "updater", "App"}) {
    InvokeCall other;
    other.name = std::string("plugin:") + name + "|new";
    EXPECT_FALSE(dispatch_plugin_command(app, name, "new", other)) << name;
    // A declined call leaves the resolver unanswered, so the bridge can still give its own answer.
    // "App" shows that plugin names are case-sensitive.
    EXPECT_FALSE(other.resolver.answered());
  }
}

}  // namespace
}  // namespace wendro
