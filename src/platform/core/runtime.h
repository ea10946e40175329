// The task runtime: worker threads running C++20 coroutines (standalone Asio), timers, an
// asynchronous mutex, a blocking pool for blocking I/O, and the hand-over to the main thread.
//
// Life cycle: the runtime is one global that can be started and stopped again (tests start and
// stop it per fixture; the program starts it in setup and stops it at the end). stop_runtime()
// joins the workers and the blocking pool; a task still suspended then is destroyed without being
// resumed. Mutexes must not outlive the runtime with tasks still queued on them. A runtime not
// stopped by the end of the process is left running (see runtime.cpp).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/base/result.h"
#include "platform/core/log_sink.h"

namespace wendro {

template <class T = void>
using Task = asio::awaitable<T>;

// 0 = hardware concurrency, at least 2. Does nothing when the runtime already runs.
void start_runtime(unsigned worker_threads = 0);
// Joins the workers and the blocking pool. Must not be called from a worker.
void stop_runtime();
bool runtime_running();

// The workers' executor; starts the runtime with the defaults when it is not running.
asio::any_io_executor worker_executor();
bool on_worker_thread();

// Runs the task detached on the workers. An exception escaping it is logged
// ("task: uncaught exception: " + what()) and never ends the process. The task outlives its
// caller's frame: give it its state by value (a lambda coroutine's captures do not survive).
void spawn_task(Task<void> task);

Task<void> sleep_for(std::chrono::steady_clock::duration d);
// Lets the other ready tasks of the executor run before the caller goes on.
Task<void> yield_now();


class AsyncMutex;

// The guard of an AsyncMutex: move-only, releases at scope end or at unlock().
class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(AsyncLock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
  AsyncLock& operator=(AsyncLock&& other) noexcept;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;
  ~AsyncLock() { unlock(); }

  void unlock();
  bool owns_lock() const { return mutex_ != nullptr; }
  explicit operator bool() const { return owns_lock(); }

 private:
  friend class AsyncMutex;
  explicit AsyncLock(AsyncMutex* mutex) : mutex_(mutex) {}
  AsyncMutex* mutex_ = nullptr;
};

// One permit. lock() suspends the task (waiters are served first come, first served) and never
// blocks the thread; try_lock() never waits. The permit goes straight from the unlocker to the
// first waiter, which is resumed through its own executor, never inline in the unlocker's stack.
class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  ~AsyncMutex();

  Task<AsyncLock> lock();
  std::optional<AsyncLock> try_lock();

  // A waiting task, type-erased (its completion handler).
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };

 private:
  friend class AsyncLock;
  void unlock();

  std::mutex m_;
  bool locked_ = false;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

// A value behind an AsyncMutex: `auto g = co_await x.lock(); g->field = ...;`.
template <class T>
struct Locked {
  class Guard {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    void unlock() {
      lock_.unlock();
      value_ = nullptr;
    }
    bool owns_lock() const { return lock_.owns_lock(); }

   private:
    friend struct Locked;
    Guard(AsyncLock lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncLock lock_;
    T* value_;
  };

  Locked() = default;
  template <class... A>
  explicit Locked(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}
  explicit Locked(T value) : value_(std::move(value)) {}

  Task<Guard> lock() { co_return Guard(co_await mutex_.lock(), &value_); }
  std::optional<Guard> try_lock() {
    auto lock = mutex_.try_lock();
    if (!lock) return std::nullopt;
    return Guard(std::move(*lock), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

namespace detail {
asio::any_io_executor blocking_executor();
}

// Runs f on the blocking pool (a few threads, never a worker) and resumes the task on its own
// executor with f's result; an exception from f is rethrown in the task.
template <class F>
auto run_blocking(F f) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  Slot result{};
  std::exception_ptr error;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&](auto handler) {
        asio::post(detail::blocking_executor(),
                   [&result, &error, &f, handler = std::move(handler)]() mutable {
                     try {
                       if constexpr (std::is_void_v<R>) {
                         f();
                       } else {
                         result.emplace(f());
                       }
                     } catch (...) {
                       error = std::current_exception();
                     }
                     // Back to the awaiting task's own executor (a worker), not inline here.
                     asio::post(std::move(handler));
                   });
      },
      asio::use_awaitable);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

// The main thread. The port's main loop installs its hooks once (tests install a loop of their
// own); set_main_loop(nullptr, {}) removes them.
void set_main_loop(std::function<void(std::function<void()>)> post, std::thread::id main_thread);
bool on_main_thread();

// The error text of a crossing that finds no main loop.
inline constexpr std::string_view kNoMainLoop = "no main loop";
// Queues fn on the main loop, also when called there, so that it runs after the work in hand and in
// the order of queueing. Fails with kNoMainLoop when there is no loop.
Result<void> queue_main(std::function<void()> fn);
// The crossing onto the main thread: runs fn at once when called there, queues it otherwise. Fails
// with kNoMainLoop when there is no loop.
Result<void> run_main(std::function<void()> fn);

namespace detail {
// The answer of one ask_main. The main thread moves its result (or exception) in under the
// mutex and keeps no reference to it, so the caller is the one that destroys it.
template <class R>
struct MainAnswer {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  std::exception_ptr error;

  void finish(std::exception_ptr e) {
    {
      std::lock_guard lock(m);
      done = true;
      error = std::move(e);
    }
    cv.notify_one();
  }
};

template <class F, class R>
struct MainCall {
  MainCall(std::shared_ptr<MainAnswer<R>> a, F fn) : answer(std::move(a)), f(std::move(fn)) {}
  std::shared_ptr<MainAnswer<R>> answer;
  F f;
  bool ran = false;

  void run() {
    ran = true;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
      } else {
        auto v = f();
        std::lock_guard lock(answer->m);
        answer->value.emplace(std::move(v));
      }
    } catch (...) {
      error = std::current_exception();
    }
    // Outside the catch: the thrown object's own reference is gone, the caller gets the only one.
    answer->finish(std::move(error));
  }
  // A loop that drops the call unrun must not leave the caller waiting forever.
  ~MainCall() {
    if (!ran) answer->finish(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
  }
};
}  // namespace detail

// On the main thread: runs f inline. Elsewhere: queues it and blocks the calling thread until f's
// value, or an error text when there is no main loop or the loop dropped the call unrun (it is shutting
// down). f itself must not throw.
template <class F>
auto ask_main(F f) -> Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "ask_main answers a value: return a Result<void>");
  if (on_main_thread()) return f();
  auto answer = std::make_shared<detail::MainAnswer<R>>();
  auto call = std::make_shared<detail::MainCall<F, R>>(answer, std::move(f));
  if (auto queued = queue_main([call = std::move(call)] { call->run(); }); !queued) return fail(queued.error());
  std::unique_lock lock(answer->m);
  answer->cv.wait(lock, [&] { return answer->done; });
  if (answer->error) return fail("the event loop dropped the call");
  return std::move(*answer->value);
}

}  // namespace wendro
