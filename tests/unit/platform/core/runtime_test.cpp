/*
 * Tests the coroutine runtime: the async mutex and Locked wrapper, logging of exceptions that
 * escape spawned tasks, run_blocking, and the main-thread crossings queue_main, run_main and
 * ask_main. RuntimeTest::run spawns a Task on the worker pool and blocks the test thread on its
 * future. TearDown stops the runtime, so each test calls start_runtime with its own thread count.
 * Main-thread tests build a ThreadLoop or leave none, and tasks get shared state as coroutine
 * parameters rather than lambda captures.
 */
#include "platform/core/runtime.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "tests/unit/fakes.h"

using namespace std::chrono_literals;

namespace wendro {
namespace {

// The runtime is restarted per test, so each test chooses its pool size.
class RuntimeTest : public ::testing::Test {
 protected:
  // Stopping after each test lets the next one start a pool of a different size.
  void TearDown() override { stop_runtime(); }

  template <class T>
  static T await(std::future<T> f) {
    // Waits up to 30 s; on timeout it aborts instead of returning.
    if (f.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "timed out";
      std::abort();  // the runtime still holds references into this test's frame
    }
    return f.get();
  }
  template <class T>
  static T run(Task<T> task) {
    // co_spawn with use_future turns the task's value or exception into the future that await
    // blocks on.
    return await(asio::co_spawn(worker_executor(), std::move(task), asio::use_future));
  }
};

// Records events from tasks in the order they happen.
struct Trace {
  // Guards events, since tasks on several workers add at once; get returns a copy taken under the
  // lock.
  std::mutex m;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(m);
    return events;
  }
};

TEST_F(RuntimeTest, LockIsExclusiveUnderContention) {
  start_runtime(4);
  // 64 tasks × 1000 increments: a lost update shows as a total under 64000, and an overlap as a
  // nonzero count.
  constexpr int kTasks = 64, kIncrements = 1000;
  auto counter = std::make_shared<Locked<int>>(0);
  std::atomic<int> inside{0}, overlaps{0}, done{0};
  std::promise<void> all_done;
  for (int t = 0; t < kTasks; ++t) {
    // Everything comes in as parameters stored in the coroutine frame; the references stay valid
    // because the test awaits all_done before its locals go away.
    spawn_task([](std::shared_ptr<Locked<int>> counter, int t, std::atomic<int>& inside,
                  std::atomic<int>& overlaps, std::atomic<int>& done,
                  std::promise<void>& all_done) -> Task<void> {
      for (int i = 0; i < kIncrements; ++i) {
        auto g = co_await counter->lock();
        // inside counts current holders, so any value other than 0 before this increment means two
        // tasks held the guard at once.
        if (inside.fetch_add(1) != 0) overlaps++;
        // Read, maybe yield, then write: without exclusion, another task's increment in between
        // would be lost.
        int v = *g;
        // Give other tasks the thread while holding the lock now and then.
        if ((i + t) % 97 == 0) co_await yield_now();
        *g = v + 1;
        inside--;
      }
      // Only the task whose increment brings done to 64 fulfils the promise, so it is set exactly
      // once.
      if (done.fetch_add(1) + 1 == kTasks) all_done.set_value();
    }(counter, t, inside, overlaps, done, all_done));
  }
  await(all_done.get_future());
  EXPECT_EQ(overlaps.load(), 0);
  // Every task has released its guard, so try_lock must succeed at once.
  auto g = counter->try_lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, kTasks * kIncrements);
}

TEST_F(RuntimeTest, TryLockNeverWaits) {
  start_runtime(2);
  AsyncMutex m;
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  // From a plain thread and from a task alike, a held mutex answers nothing at once.
  EXPECT_FALSE(m.try_lock());
  // Inside a task too, try_lock returns an empty result rather than suspending.
  EXPECT_FALSE(run([&]() -> Task<bool> { co_return m.try_lock().has_value(); }()));
  // Unlocking through the guard releases early, and owns_lock then reports false.
  held->unlock();
  EXPECT_FALSE(held->owns_lock());
  auto again = m.try_lock();
  EXPECT_TRUE(again);

  Locked<std::string> text(std::string("a"));
  auto g = text.try_lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, "a");
  EXPECT_FALSE(text.try_lock());
  g->unlock();
  EXPECT_TRUE(text.try_lock());
}

TEST_F(RuntimeTest, WaitingForTheLockDoesNotHoldTheThread) {
  // One worker, so the order in the trace shows whether waiting for the lock occupies the only
  // thread.
  start_runtime(1);
  AsyncMutex m;
  Trace trace;
  std::promise<void> p1, p2, p3;
  // Lambdas with captures would dangle once spawned: the state goes in as parameters.
  spawn_task([](AsyncMutex& m, Trace& trace, std::promise<void>& done) -> Task<void> {
    // Task 1 takes the lock and sleeps 200 ms while holding it.
    auto g = co_await m.lock();
    co_await sleep_for(200ms);
    trace.add("1 releases");
    g.unlock();
    done.set_value();
  }(m, trace, p1));
  spawn_task([](AsyncMutex& m, Trace& trace, std::promise<void>& done) -> Task<void> {
    // Task 2 suspends on the held lock; if that blocked the worker, task 3 could not run before
    // task 1 releases.
    auto g = co_await m.lock();
    trace.add("2 locked");
    g.unlock();  // before the test may destroy m
    done.set_value();
  }(m, trace, p2));
  spawn_task([](Trace& trace, std::promise<void>& done) -> Task<void> {
    trace.add("3 ran");
    done.set_value();
    co_return;
  }(trace, p3));
  await(p1.get_future());
  await(p2.get_future());
  await(p3.get_future());
  // Task 3 runs during the sleep, and task 2 gets the lock only after task 1 releases it.
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"3 ran", "1 releases", "2 locked"}));
}

TEST_F(RuntimeTest, WaitersAreServedInArrivalOrderAndNeverInline) {
  start_runtime(1);
  AsyncMutex m;
  Trace trace;
  // The test thread takes the lock first, so every task queues as a waiter.
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  constexpr int kWaiters = 8;
  std::promise<void> last;
  for (int i = 0; i < kWaiters; ++i) {
    spawn_task([](AsyncMutex& m, Trace& trace, int i, std::promise<void>& last) -> Task<void> {
      auto g = co_await m.lock();
      trace.add(std::to_string(i));
      co_await yield_now();  // the next waiter must still wait while this one holds it
      trace.add(std::to_string(i) + " done");
      g.unlock();
      // With first-come service the last waiter finishes last, so it signals.
      if (i == kWaiters - 1) last.set_value();
    }(m, trace, i, last));
  }
  // One worker runs tasks in spawn order, so when this runs every waiter is queued.
  run([]() -> Task<void> { co_return; }());
  // Released from inside a task: the first waiter must not run inside this unlock.
  EXPECT_TRUE(run([&]() -> Task<bool> {
    // If unlock resumed the first waiter inline, the trace would already hold an entry here.
    held->unlock();
    co_return trace.get().empty();
  }()));
  await(last.get_future());
  std::vector<std::string> want;
  for (int i = 0; i < kWaiters; ++i) {
    want.push_back(std::to_string(i));
    want.push_back(std::to_string(i) + " done");
  }
  // Expected 0, 0 done, 1, 1 done and so on: each waiter keeps the lock across its yield until it
  // unlocks.
  EXPECT_EQ(trace.get(), want);
}

// Global because the log sink is a plain function, which cannot capture the test's Trace.
Trace* g_logged = nullptr;
void capture_log(std::string_view line) {
  g_logged->add(std::string(line));
}

TEST_F(RuntimeTest, EscapedExceptionIsLoggedAndTheRuntimeGoesOn) {
  start_runtime(2);
  Trace logged;
  g_logged = &logged;
  set_log_sink(&capture_log);
  spawn_task([]() -> Task<void> {
    co_await yield_now();
    throw std::runtime_error("boom");
  }());
  spawn_task([]() -> Task<void> {
    co_await yield_now();
    // A thrown value that is not a std::exception is logged as unknown.
    throw 7;
  }());
  // Both workers still run tasks afterwards.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run([]() -> Task<int> { co_return 5; }()), 5);
  // Polls for up to 3 s until both lines arrive, since the tasks log from their own workers.
  for (int i = 0; i < 300 && logged.get().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  // Removed before logged goes out of scope.
  set_log_sink(nullptr);
  auto lines = logged.get();
  // Sorted because the two tasks run on different workers in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"task: uncaught exception: boom",
                                             "task: uncaught exception: unknown"}));
}

TEST_F(RuntimeTest, RunBlockingRunsOffTheWorkersAndResumesOnOne) {
  start_runtime(2);
  struct Seen {
    bool f_on_worker = true;
    bool resumed_on_worker = false;
    Result<std::string> value = fail("unset");  // not default-constructible
  };
  auto seen = run([]() -> Task<Seen> {
    Seen s;
    // The function runs off the workers, and its return value becomes the result of the co_await.
    s.value = co_await run_blocking([&s] {
      s.f_on_worker = on_worker_thread();
      return Result<std::string>(std::string("answer"));
    });
    // After the co_await, the task must be back on a worker thread.
    s.resumed_on_worker = on_worker_thread();
    co_return s;
  }());
  EXPECT_FALSE(seen.f_on_worker);
  EXPECT_TRUE(seen.resumed_on_worker);
  ASSERT_TRUE(seen.value.ok());
  EXPECT_EQ(*seen.value, "answer");

  auto thrown = run([]() -> Task<std::string> {
    try {
      // An exception thrown by the blocking function is rethrown at the co_await.
      co_await run_blocking([] { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  }());
  EXPECT_EQ(thrown, "disk gone");
}

TEST_F(RuntimeTest, AskMainFromAWorkerWaitsForTheMainThreadsAnswer) {
  start_runtime(2);
  // The loop runs on its own thread, which main.id() identifies.
  ThreadLoop main;
  auto answer = run([&]() -> Task<std::pair<bool, int>> {
    // The outer Result fails only when the call cannot reach a main loop; the inner one is the
    // callback's own answer.
    auto asked = ask_main([&]() -> Result<std::pair<bool, int>> {
      return std::pair{on_main_thread() && std::this_thread::get_id() == main.id(), 42};
    });
    if (!asked.ok() || !asked->ok()) co_return std::pair{false, -1};
    co_return **asked;
  }());
  EXPECT_EQ(answer, (std::pair{true, 42}));
  // The test thread itself is not the main thread.
  EXPECT_FALSE(on_main_thread());
}

TEST_F(RuntimeTest, AskMainOnTheMainThreadRunsInline) {
  ThreadLoop main;
  std::promise<std::pair<int, int>> seen;
  // The callback runs on the main loop, where ask_main must run inline.
  ASSERT_TRUE(queue_main([&] {
    int before = main.posts();
    auto v = ask_main([]() -> Result<int> { return 9; });
    // An unchanged posts() count shows ask_main queued nothing.
    seen.set_value({v.ok() && v->ok() ? **v : -1, main.posts() - before});
  }));
  EXPECT_EQ(await(seen.get_future()), (std::pair{9, 0}));
}

// No ThreadLoop here: every crossing returns kNoMainLoop and never calls its function.
TEST(RuntimeNoLoopTest, TheCrossingsAnswerNoMainLoopAsAResult) {
  bool ran = false;
  auto queued = queue_main([&] { ran = true; });
  auto run = run_main([&] { ran = true; });
  auto asked = ask_main([&]() -> Result<int> { return 1; });
  ASSERT_FALSE(queued.ok() || run.ok() || asked.ok());
  EXPECT_EQ(queued.error(), kNoMainLoop);
  EXPECT_EQ(run.error(), kNoMainLoop);
  EXPECT_EQ(asked.error(), kNoMainLoop);
  EXPECT_FALSE(ran);
}

TEST_F(RuntimeTest, TheCrossingsRunInlineOnTheMainThreadAndQueueElsewhere) {
  ThreadLoop main;
  std::promise<std::vector<std::string>> seen;
  ASSERT_TRUE(queue_main([&] {
    std::vector<std::string> order;
    (void)run_main([&] { order.push_back("inline"); });
    (void)queue_main([&, order]() mutable {
      order.push_back("queued");
      seen.set_value(order);
    });
    // This push reaches only the outer vector, not the copy the queued call holds.
    order.push_back("after");
  }));
  EXPECT_EQ(await(seen.get_future()), (std::vector<std::string>{"inline", "queued"}));

  // From another thread: the answer comes from the main thread, a dropped call is an error.
  auto asked = ask_main([&]() -> Result<bool> { return on_main_thread(); });
  ASSERT_TRUE(asked.ok());
  EXPECT_TRUE(asked->ok() && **asked);
  // The loop discards the next call, and ask_main reports that as an error.
  main.drop_next();
  auto dropped = ask_main([]() -> Result<int> { return 1; });
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(), "the event loop dropped the call");
}

}  // namespace
}  // namespace wendro
