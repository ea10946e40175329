#include "platform/core/runtime.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace wendro {
namespace {

constexpr unsigned kBlockingThreads = 4;

struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> workers;
  asio::thread_pool blocking{kBlockingThreads};
};

// A runtime still running when the process exits is left to die with it: joining could wait
// forever on a worker blocked in ask_main, and destroying joinable threads would terminate.
// An orderly end calls stop_runtime() first.
struct RuntimeHolder : std::unique_ptr<Runtime> {
  ~RuntimeHolder() { (void)release(); }
};

std::mutex g_runtime_mutex;
RuntimeHolder g_runtime;
thread_local bool t_is_worker = false;


std::mutex g_main_mutex;
// Never destroyed: a worker may still post while the process exits.
std::function<void(std::function<void()>)>& g_main_post = *new std::function<void(std::function<void()>)>;
std::atomic<std::thread::id> g_main_thread{};

void run_worker(Runtime* rt) {
  t_is_worker = true;
  for (;;) {
    try {
      rt->io.run();
      return;
    } catch (const std::exception& e) {
      // A plain handler threw (tasks catch their own); the worker goes on.
      platform_log(std::string("task: uncaught exception: ") + e.what());
    } catch (...) {
      platform_log("task: uncaught exception: unknown");
    }
  }
}

template <class Handler>
struct WaiterFor final : AsyncMutex::Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  // Posted to the waiter's own executor: never resumed inside the unlocker's stack.
  void resume() override { asio::post(std::move(handler)); }
  Handler handler;
};

}  // namespace

void start_runtime(unsigned worker_threads) {
  std::lock_guard lock(g_runtime_mutex);
  if (g_runtime) return;
  if (worker_threads == 0) worker_threads = std::max(2u, std::thread::hardware_concurrency());
  auto rt = std::make_unique<Runtime>();
  rt->workers.reserve(worker_threads);
  for (unsigned i = 0; i < worker_threads; ++i) rt->workers.emplace_back(run_worker, rt.get());
  g_runtime.reset(rt.release());
}

void stop_runtime() {
  Runtime* rt = nullptr;
  {
    std::lock_guard lock(g_runtime_mutex);
    if (!g_runtime) return;
    if (t_is_worker) throw std::logic_error("stop_runtime: called from a worker");
    rt = g_runtime.get();
  }
  // g_runtime stays set while stopping, so a late worker_executor() does not start a new one.
  rt->work.reset();
  rt->io.stop();
  for (auto& t : rt->workers) t.join();
  // The blocking jobs write into their tasks' frames, so they end before the frames go with io.
  rt->blocking.stop();
  rt->blocking.join();
  std::unique_ptr<Runtime> dead;
  {
    std::lock_guard lock(g_runtime_mutex);
    dead.reset(g_runtime.release());
  }
}

bool runtime_running() {
  std::lock_guard lock(g_runtime_mutex);
  return g_runtime != nullptr;
}

asio::any_io_executor worker_executor() {
  {
    std::lock_guard lock(g_runtime_mutex);
    if (g_runtime) return g_runtime->io.get_executor();
  }
  start_runtime();
  std::lock_guard lock(g_runtime_mutex);
  return g_runtime->io.get_executor();
}

bool on_worker_thread() {
  return t_is_worker;
}

asio::any_io_executor detail::blocking_executor() {
  {
    std::lock_guard lock(g_runtime_mutex);
    if (g_runtime) return g_runtime->blocking.get_executor();
  }
  start_runtime();
  std::lock_guard lock(g_runtime_mutex);
  return g_runtime->blocking.get_executor();
}

void spawn_task(Task<void> task) {
  asio::co_spawn(worker_executor(), std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      platform_log(std::string("task: uncaught exception: ") + e.what());
    } catch (...) {
      platform_log("task: uncaught exception: unknown");
    }
  });
}

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> yield_now() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// --- AsyncMutex ---

AsyncLock& AsyncLock::operator=(AsyncLock&& other) noexcept {
  if (this != &other) {
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncLock::unlock() {
  if (auto* m = std::exchange(mutex_, nullptr)) m->unlock();
}

AsyncMutex::~AsyncMutex() {
  assert(!locked_ && waiters_.empty());
}

std::optional<AsyncLock> AsyncMutex::try_lock() {
  std::lock_guard lock(m_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return AsyncLock(this);
}

Task<AsyncLock> AsyncMutex::lock() {
  if (auto held = try_lock()) co_return std::move(*held);
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        std::unique_lock lock(m_);
        if (!locked_) {
          // Freed between the try and here: take it, but still resume through the executor.
          locked_ = true;
          lock.unlock();
          asio::post(std::move(handler));
          return;
        }
        waiters_.push_back(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler)));
      },
      asio::use_awaitable);
  // The unlocker handed the permit over: locked_ is still true and it is ours.
  co_return AsyncLock(this);
}

void AsyncMutex::unlock() {
  std::unique_ptr<Waiter> next;
  {
    std::lock_guard lock(m_);
    assert(locked_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next->resume();
}

// --- main thread ---

void set_main_loop(std::function<void(std::function<void()>)> post, std::thread::id main_thread) {
  std::lock_guard lock(g_main_mutex);
  g_main_post = std::move(post);
  g_main_thread.store(main_thread);
}

bool on_main_thread() {
  auto id = g_main_thread.load();
  return id != std::thread::id{} && id == std::this_thread::get_id();
}

Result<void> queue_main(std::function<void()> fn) {
  std::function<void(std::function<void()>)> post;
  {
    std::lock_guard lock(g_main_mutex);
    post = g_main_post;
  }
  if (!post) return fail(std::string(kNoMainLoop));
  post(std::move(fn));
  return {};
}

Result<void> run_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return {};
  }
  return queue_main(std::move(fn));
}

}  // namespace wendro
