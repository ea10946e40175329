/*
 * Tests how window requests behave on the main thread and from other threads, how typed shared
 * state is shared by every clone of an app handle, and how run_app starts, runs and ends an app.
 * On the main thread most requests run at once, but close is queued on the QueueLoop. From another
 * thread each request is queued in order and reports success once handed over, while queries wait
 * for the loop to answer them. The run_app tests build a FakePort and two TracePlugins that all
 * append to one Trace, then compare the whole sequence of steps.
 */
#include "platform/core/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "config/app_config.h"
#include "platform/core/runtime.h"
#include "tests/unit/fakes.h"

using namespace std::chrono_literals;

namespace wendro {
namespace {

// Runs `fn` on another thread while the test thread serves the loop.
template <class F>
auto off_main(QueueLoop& loop, F fn) {
  // launch::async forces a real thread: a deferred future never reports ready from wait_for, so
  // the loop below would never stop.
  auto result = std::async(std::launch::async, std::move(fn));
  // The test thread serves posted work until the worker finishes; wait_for(0s) only polls, so
  // queries the worker makes still get answered here instead of deadlocking.
  loop.run([&] { return result.wait_for(0s) == std::future_status::ready; });
  return result.get();
}

class WindowRequestTest : public ::testing::Test {
 protected:
  // The window records each action it performs into trace as "<action> main", which the tests
  // compare.
  WindowRequestTest() : app(AppHandle::make_detached()) {
    app.adopt_window(std::make_unique<RecordingWindow>("main", &trace));
  }
  // Declared first, so it is constructed before app and destroyed after it.
  QueueLoop loop;
  Trace trace;
  AppHandle app;
  // Dereferences the lookup, so call it only while the window exists; tests that outlive the
  // window keep an earlier handle instead.
  WindowHandle main() { return *app.get_window("main"); }
};

// Minimize and maximize appear in trace right away, but close leaves the trace at two entries
// until pump runs the one posted task.
TEST_F(WindowRequestTest, OnTheMainThreadRequestsRunAtOnceButCloseIsPosted) {
  ASSERT_TRUE(window_minimize(main()));
  ASSERT_TRUE(window_maximize(main()));
  EXPECT_EQ(trace, (Trace{"minimize main", "maximize main"}));
  EXPECT_EQ(window_is_maximized(main()).value(), true);

  ASSERT_TRUE(window_close(main()));
  EXPECT_EQ(trace.size(), 2u) << "close ran inside the caller";
  EXPECT_EQ(loop.pump(), 1);
  EXPECT_EQ(trace.back(), "close main");
  EXPECT_FALSE(app.get_window("main")) << "a destroyed window is still found";
}

// Queries share the queue with requests, so they see every earlier request: after maximize the
// answer is true, and after unmaximize and hide both answers are false.
TEST_F(WindowRequestTest, FromAnotherThreadRequestsArePostedInOrderAndQueriesSeeThem) {
  auto answers = off_main(loop, [this] {
    std::vector<bool> seen;
    EXPECT_TRUE(window_maximize(main()));  // handed over: success before it runs
    seen.push_back(window_is_maximized(main()).value());
    EXPECT_TRUE(window_unmaximize(main()));
    EXPECT_TRUE(window_hide(main()));
    seen.push_back(window_is_maximized(main()).value());
    seen.push_back(window_is_visible(main()).value());
    // A posted request's own failure is not the caller's: handing it over succeeded.
    EXPECT_TRUE(window_start_drag(main()));
    return seen;
  });
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
  // start_drag was posted after the last query, so it may still be queued once off_main returns.
  loop.pump();
  EXPECT_EQ(trace, (Trace{"maximize main", "unmaximize main", "hide main", "start_drag main"}));
}

TEST_F(WindowRequestTest, FailuresAreAnsweredAsText) {
  auto handle = main();
  // On the main thread the operation's own error comes back.
  auto drag = window_start_drag(handle);
  // start_drag fails under the test fakes with "no pointer device", yet trace still records the
  // attempt.
  ASSERT_FALSE(drag);
  EXPECT_EQ(drag.error(), "no pointer device");

  ASSERT_TRUE(window_close(handle));
  loop.pump();
  // The window is gone: the main thread says so; a posted request finds nothing to do.
  auto gone = window_minimize(handle);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "window main no longer exists");
  EXPECT_EQ(off_main(loop, [&] { return window_is_maximized(handle).error(); }),
            "window main no longer exists");
  // The worker only hands the request over, so it succeeds; the loop finds no window, and nothing
  // reaches trace.
  EXPECT_TRUE(off_main(loop, [&] { return window_minimize(handle).ok(); }));
  loop.pump();
  EXPECT_EQ(trace, (Trace{"start_drag main", "close main"}));

  // The event loop is gone.
  loop.close();
  // Once the loop is closed, both requests and queries fail at once, even on this thread.
  EXPECT_EQ(window_minimize(handle).error(), "the event loop is not running");
  EXPECT_EQ(window_is_visible(handle).error(), "the event loop is not running");
}

// A query left queued when the loop closes must fail with an error; without that the worker would
// block forever.
TEST_F(WindowRequestTest, QueryWhoseLoopDropsItUnrunFailsInsteadOfHanging) {
  auto handle = main();
  auto answer = std::async(std::launch::async, [&] {
    auto r = window_is_maximized(handle);
    return r ? std::string("answered") : r.error();
  });
  while (loop.pending() == 0) std::this_thread::sleep_for(1ms);
  loop.close();  // the loop ends with the query still queued
  // The ten-second bound turns a hang into a test failure.
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "the event loop is not running");
}

// Shared state is keyed by type: only the first Counter is kept, and every clone reaches that one
// object, so 4 threads × 1000 increments give 4000.
TEST(ManagedState, FirstRegistrationWinsAndIsSharedByEveryClone) {
  struct Counter {
    std::atomic<int> n{0};
  };
  struct Other {};
  AppHandle app = AppHandle::make_detached();
  EXPECT_EQ(app.managed_state<Counter>(), nullptr);

  auto first = std::make_shared<Counter>();
  EXPECT_TRUE(app.manage_state(first));
  EXPECT_FALSE(app.manage_state(std::make_shared<Counter>()));
  EXPECT_EQ(app.managed_state<Other>(), nullptr) << "state is keyed by type";

  AppHandle clone = app;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread captures its own copy of the handle.
    threads.emplace_back([clone] {
      for (int k = 0; k < 1000; ++k) clone.managed_state<Counter>()->n++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.managed_state<Counter>().get(), first.get());
  EXPECT_EQ(first->n.load(), 4000);
}

// ---- run_app ----

class FakePort final : public NullPort {
 public:
  explicit FakePort(Trace* trace) : trace_(trace) {}
  std::optional<std::string> init_error;

  // If init_error is set, init fails before the loop exists; otherwise each init makes a fresh
  // QueueLoop for run_loop and quit to use.
  Result<void> init(const AppConfig&) override {
    if (init_error) return fail(*init_error);
    loop_ = std::make_unique<QueueLoop>();
    return {};
  }
  Result<std::vector<std::unique_ptr<port::Window>>> create_windows(const AppConfig&) override {
    std::vector<std::unique_ptr<port::Window>> windows;
    windows.push_back(std::make_unique<RecordingWindow>("main", trace_));
    return windows;
  }
  void run_loop() override {
    trace_->push_back("loop");
    loop_->run();
  }
  void quit() override { loop_->quit(); }
  // Dropping the loop here leaves quit and run_loop with nothing until the next init.
  void shutdown() override { loop_.reset(); }

 private:
  Trace* trace_;
  std::unique_ptr<QueueLoop> loop_;
};

class TracePlugin final : public Plugin {
 public:
  TracePlugin(std::string name, Trace* trace, bool fails = false)
      : name_(std::move(name)), trace_(trace), fails_(fails) {}
  std::string_view name() const override { return name_; }
  // Records the call before failing, so a failing plugin still shows up in trace.
  Result<void> setup(AppHandle&) override {
    trace_->push_back("plugin " + name_);
    if (fails_) return fail(name_ + " cannot start");
    return {};
  }
  void webview_created(AppHandle&, port::Webview& w) override { trace_->push_back("webview " + w.label()); }

 private:
  std::string name_;
  Trace* trace_;
  bool fails_;
};

class RunAppTest : public ::testing::Test {
 protected:
  // Each builder holds a new FakePort, which tweak can adjust before it is handed over, plus a
  // page-load hook and the plugins "first" then "second".
  Builder builder(std::function<void(FakePort&)> tweak = {}) {
    Builder b;
    auto port = std::make_unique<FakePort>(&trace);
    if (tweak) tweak(*port);
    b.port(std::move(port));
    b.on_page_load([this](port::Webview&, const PageLoadEvent& e) { trace.push_back("page_load " + e.url); });
    b.add_plugin(std::make_unique<TracePlugin>("first", &trace));
    b.add_plugin(std::make_unique<TracePlugin>("second", &trace));
    return b;
  }
  std::shared_ptr<const AppConfig> config = std::make_shared<const AppConfig>();
  Trace trace;
};

TEST_F(RunAppTest, StartsInOrderAndEndsWith0WhenTheLastWindowCloses) {
  auto b = builder();
  b.setup([this](AppHandle& app) -> Result<void> {
    trace.push_back("setup");
    EXPECT_TRUE(app.get_window("main"));
    return window_close(*app.get_window("main"));
  });
  auto code = run_app(std::move(b), config);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  // Order: webview notices, plugin setups in the order they were added, window start, navigation
  // and page load; then the loop starts, and the user setup runs inside it last.
  EXPECT_EQ(trace, (Trace{"webview view-main", "webview view-main", "plugin first", "plugin second",
                          "start main", "navigate https://app.example/app",
                          "page_load https://app.example/app", "loop", "setup", "close main"}));
  // After run_app returns, no thread counts as the main thread any more.
  EXPECT_FALSE(on_main_thread()) << "the main-loop hooks outlived the loop";
}

TEST_F(RunAppTest, FailedSetupEndsTheLoopWith101) {
  auto b = builder();
  b.setup([](AppHandle&) -> Result<void> { return fail("no origin"); });
  testing::internal::CaptureStderr();
  auto code = run_app(std::move(b), config);
  // A failed setup still returns a value rather than an error: it prints this line and ends the
  // loop with 101.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to setup app: no origin\n");
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101);
}

TEST_F(RunAppTest, RequestedExitCodeIsAnswered) {
  auto b = builder();
  b.setup([](AppHandle& app) -> Result<void> {
    // From a worker, as the tray's quit or an update hand-over would.
    std::thread([app] { app.request_exit(7); }).join();
    return {};
  });
  auto code = run_app(std::move(b), config);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7);
}

// Failures before the loop starts come back as errors, not exit codes: a failing plugin stops
// startup before the user setup and before "loop" is traced.
TEST_F(RunAppTest, StartFailuresAreErrorsWithoutALoop) {
  auto no_display = run_app(builder([](FakePort& p) { p.init_error = "cannot open display :9"; }), config);
  ASSERT_FALSE(no_display);
  EXPECT_EQ(no_display.error(), "cannot open display :9");

  auto b = builder();
  b.add_plugin(std::make_unique<TracePlugin>("broken", &trace, /*fails=*/true));
  bool setup_ran = false;
  b.setup([&](AppHandle&) -> Result<void> {
    setup_ran = true;
    return {};
  });
  auto plugin = run_app(std::move(b), config);
  ASSERT_FALSE(plugin);
  EXPECT_EQ(plugin.error(), "broken cannot start");
  EXPECT_FALSE(setup_ran);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "loop"), 0);
}

TEST(ShellBuilder, PluginsInTheirFixedOrder) {
  EXPECT_EQ(shell_builder().plugin_names(),
            (std::vector<std::string_view>{"single-instance", "deep-link", "global-shortcut", "notification",
                                           "store", "updater", "autostart", "opener"}));
}

}  // namespace
}  // namespace wendro
