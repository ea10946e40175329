// Stand-ins shared by the unit tests: a main loop that the test thread pumps, one on a thread of its
// own, a webview and a window that do nothing unless a test's own fake overrides what it watches, a
// recording window, a port without services, autostart entries in memory, and a private log folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "platform/core/port.h"
#include "platform/core/runtime.h"

namespace wendro {

// The main loop while it lives, on the thread that made it: posted work waits until pump() or run()
// runs it; after close() posts are dropped (as a port drops them on its way out).
class QueueLoop {
 public:
  QueueLoop() {
    set_main_loop(
        [this](std::function<void()> fn) {
          std::lock_guard lock(m_);
          if (closed_) return;
          q_.push_back(std::move(fn));
          cv_.notify_all();
        },
        std::this_thread::get_id());
  }
  ~QueueLoop() { close(); }
  QueueLoop(const QueueLoop&) = delete;
  QueueLoop& operator=(const QueueLoop&) = delete;

  void close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(m_);
    closed_ = true;
    dropped.swap(q_);
    set_main_loop(nullptr, {});
  }

  // Runs what is queued now, and what that posts, until the queue is empty.
  int pump() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(m_);
        if (q_.empty()) return n;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
      ++n;
    }
  }

  // Runs posted work until `done` holds (checked after each item) or quit().
  void run(const std::function<bool()>& done = [] { return false; }) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!quit_ && !done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(m_);
        // In slices: `done` may come true without anything more being posted.
        if (!cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !q_.empty(); })) {
          if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the loop waited in vain";
            return;
          }
          continue;
        }
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
  }
  void quit() { quit_ = true; }
  std::size_t pending() {
    std::lock_guard lock(m_);
    return q_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool closed_ = false;
  bool quit_ = false;
};

// A main loop of our own on a separate thread, as the port's GTK loop would be.
class ThreadLoop {
 public:
  ThreadLoop() : thread_([this] { loop(); }) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return started_; });
  }
  ThreadLoop(const ThreadLoop&) = delete;
  ThreadLoop& operator=(const ThreadLoop&) = delete;
  ~ThreadLoop() {
    set_main_loop(nullptr, {});
    {
      std::lock_guard lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }
  int posts() {
    std::lock_guard lock(m_);
    return posts_;
  }
  // The next posted function is destroyed without being run.
  void drop_next() {
    std::lock_guard lock(m_);
    drop_next_ = true;
  }

 private:
  void loop() {
    set_main_loop(
        [this](std::function<void()> fn) {
          {
            std::lock_guard lock(m_);
            ++posts_;
            if (std::exchange(drop_next_, false)) return;
            queue_.push_back(std::move(fn));
          }
          cv_.notify_all();
        },
        std::this_thread::get_id());
    {
      std::lock_guard lock(m_);
      started_ = true;
    }
    cv_.notify_all();
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.erase(queue_.begin());
      }
      fn();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> queue_;
  bool started_ = false, quit_ = false, drop_next_ = false;
  int posts_ = 0;
  std::thread thread_;
};

class NullWebview : public port::Webview {
 public:
  explicit NullWebview(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  std::string uri() const override { return {}; }
  Result<void> navigate(std::string_view) override { return {}; }
  void add_user_script(std::string_view) override {}
  void add_user_script_for(std::string_view, const std::vector<std::string>&) override {}
  void eval_script(std::string_view, std::function<void(Result<void>)>) override {}
  void call_async_function(std::string_view, std::function<void(Result<std::string>)>) override {}
  Result<void> register_uri_scheme(std::string_view, port::SchemeHandler) override { return {}; }
  void on_navigation(port::NavigationHandler) override {}
  void on_load_changed(std::function<void(const port::LoadEvent&)>) override {}
  void on_load_failed(std::function<void(const std::string&, const std::string&)>) override {}
  void on_permission_request(port::PermissionHandler) override {}
  void initialize_notification_permissions(std::vector<std::string>) override {}
  void on_show_notification(std::function<bool(const std::string&, const std::string&)>) override {}
  void toggle_devtools() override {}

 protected:
  std::string label_;
};

// A visible, unmaximized window; the derived fake owns the webview.
class NullWindow : public port::Window {
 public:
  explicit NullWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void start() override {}
  void show() override {}
  void hide() override {}
  void focus() override {}
  void minimize() override {}
  void unminimize() override {}
  void maximize() override {}
  void unmaximize() override {}
  Result<void> start_drag() override { return {}; }
  void close() override {}
  void set_icon(const port::Image&) override {}
  void set_overlay_icon(const std::optional<port::Image>&) override {}
  bool is_visible() const override { return true; }
  bool is_maximized() const override { return false; }
  void on_destroyed(std::function<void()>) override {}

 protected:
  std::string label_;
};

// What a recording fake did, in order; written on the main thread only.
using Trace = std::vector<std::string>;

// A webview that records its navigations and developer-tools toggles and serves its load handlers.
class RecordingWebview final : public NullWebview {
 public:
  RecordingWebview(std::string label, Trace* trace) : NullWebview(std::move(label)), trace_(trace) {}
  std::string uri() const override { return uri_; }
  Result<void> navigate(std::string_view url) override {
    uri_ = url;
    trace_->push_back("navigate " + uri_);
    return {};
  }
  void on_load_changed(std::function<void(const port::LoadEvent&)> h) override {
    load_.push_back(std::move(h));
  }
  void toggle_devtools() override { trace_->push_back("devtools " + label_); }

  void finish_load() {
    for (auto& h : load_) h({port::LoadEvent::Kind::finished, uri_});
  }

 private:
  std::string uri_;
  Trace* trace_;
  std::vector<std::function<void(const port::LoadEvent&)>> load_;
};

// A window "LABEL" holding the webview "view-LABEL" that records each request as "REQUEST LABEL"
// (checking it runs on the main thread), keeps its visible and maximized states, loads
// "https://app.example/app" when started and is destroyed when closed.
class RecordingWindow final : public NullWindow {
 public:
  RecordingWindow(std::string label, Trace* trace)
      : NullWindow(label), webview_("view-" + label, trace), trace_(trace) {}
  port::Webview& webview() override { return webview_; }
  RecordingWebview& recording_webview() { return webview_; }
  void start() override {
    trace_->push_back("start " + label_);
    (void)webview_.navigate("https://app.example/app");
    webview_.finish_load();
  }
  void show() override { op("show"), visible_ = true; }
  void hide() override { op("hide"), visible_ = false; }
  void focus() override { op("focus"); }
  void minimize() override { op("minimize"); }
  void unminimize() override { op("unminimize"); }
  void maximize() override { op("maximize"), maximized_ = true; }
  void unmaximize() override { op("unmaximize"), maximized_ = false; }
  Result<void> start_drag() override {
    op("start_drag");
    return fail("no pointer device");
  }
  void close() override {
    op("close");
    auto handlers = std::move(destroyed_);
    for (auto& h : handlers) h();
  }
  void set_icon(const port::Image&) override { op("set_icon"); }
  void set_overlay_icon(const std::optional<port::Image>&) override { op("set_overlay_icon"); }
  bool is_visible() const override { return visible_; }
  bool is_maximized() const override { return maximized_; }
  void on_destroyed(std::function<void()> h) override { destroyed_.push_back(std::move(h)); }

 private:
  void op(const char* name) {
    EXPECT_TRUE(on_main_thread()) << name << " off the main thread";
    trace_->push_back(std::string(name) + " " + label_);
  }
  RecordingWebview webview_;
  Trace* trace_;
  bool visible_ = true;
  bool maximized_ = false;
  std::vector<std::function<void()>> destroyed_;
};

// A port without windows or services; a test's port overrides what it needs.
class NullPort : public port::Port {
 public:
  Result<void> init(const AppConfig&) override { return {}; }
  Result<std::vector<std::unique_ptr<port::Window>>> create_windows(const AppConfig&) override {
    return std::vector<std::unique_ptr<port::Window>>{};
  }
  void run_loop() override {}
  void quit() override {}
  void shutdown() override {}
};

// Autostart entries kept in memory, by path; a test sets `program` to "" to lose the program's file.
class MemoryAutostart final : public port::Autostart {
 public:
  Result<std::optional<std::string>> read_entry(const std::string& path) override {
    std::lock_guard lock(m_);
    threads.push_back(std::this_thread::get_id());
    auto it = entries.find(path);
    return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  Result<void> write_entry(const std::string& path, const std::string& text) override {
    std::lock_guard lock(m_);
    threads.push_back(std::this_thread::get_id());
    entries[path] = text;
    return {};
  }
  Result<void> remove_entry(const std::string& path) override {
    std::lock_guard lock(m_);
    threads.push_back(std::this_thread::get_id());
    entries.erase(path);
    return {};
  }
  std::string program_file() override { return program; }

  std::map<std::string, std::string> entries;
  std::string program = "/opt/wendro/wendro";
  std::vector<std::thread::id> threads;  // where each file call ran

 private:
  std::mutex m_;
};

// A port whose only service is the given autostart.
class AutostartPort final : public NullPort {
 public:
  explicit AutostartPort(port::Autostart& autostart) : autostart_(autostart) {}
  port::Autostart* autostart() override { return &autostart_; }

 private:
  port::Autostart& autostart_;
};

// A fresh folder named for the running test, with the log written under it as if the program were
// <folder>/bin/wendro. The caller removes the folder and the log hooks when done.
inline std::filesystem::path make_log_folder(const std::string& prefix) {
  const auto root = std::filesystem::temp_directory_path() /
                    (prefix + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "bin");
  set_log_hooks({.exe_path = [dir = root] { return std::optional(dir / "bin" / "wendro"); }});
  return root;
}

// The log's messages without their time stamps.
inline std::vector<std::string> log_messages() {
  std::vector<std::string> out;
  std::ifstream in(log_file());
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find("] ") + 2));
  return out;
}

}  // namespace wendro
