// Stand-ins shared by the unit tests: a main loop that the test thread pumps, a webview and a window
// that do nothing unless a test's own fake overrides what it watches, and a private log folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/log.h"
#include "platform/port.h"
#include "platform/runtime.h"

namespace wendro {

// The main loop while it lives, on the thread that made it: posted work waits until pump().
class QueueLoop {
 public:
  QueueLoop() {
    set_main_loop(
        [this](std::function<void()> fn) {
          std::lock_guard lock(m_);
          q_.push_back(std::move(fn));
        },
        std::this_thread::get_id());
  }
  ~QueueLoop() { set_main_loop(nullptr, {}); }
  QueueLoop(const QueueLoop&) = delete;
  QueueLoop& operator=(const QueueLoop&) = delete;

  // Runs what is queued now, and what that posts, until the queue is empty.
  void pump() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(m_);
        if (q_.empty()) return;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex m_;
  std::deque<std::function<void()>> q_;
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
