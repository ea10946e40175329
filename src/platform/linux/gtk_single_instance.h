// One running instance per user: the first start holds a lock file and listens on a UNIX socket
// named from the application identifier; a later start sends its hand-over text there and exits.
// Plain POSIX, no GTK, so that it can be driven by a test without a display.
//
// Threads: claim_single_instance from the main thread before the window exists. The listener runs
// on a thread of its own; every accepted message reaches `on_message` through `post_main`, so the
// callback runs on the main thread. Log lines are written from the listener thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wendro::gtk {

struct SingleInstanceOptions {
  std::string app_id;
  // The runtime folder as the environment gives it ($XDG_RUNTIME_DIR); empty or unusable means the
  // private fallback folder under `fallback_parent`.
  std::string runtime_dir;
  std::string fallback_parent = "/tmp";
  std::function<void(std::string_view)> log;
  // Runs a task on the main thread (posted; the listener does not wait for it).
  std::function<void(std::function<void()>)> post_main;
  // A later start's text (up to its NUL, valid UTF-8), on the main thread.
  std::function<void(std::string)> on_message;
  std::chrono::milliseconds read_timeout{2000};
  std::size_t max_message = std::size_t{1} << 20;  // the NUL included
  // How long a later start keeps trying to reach a first instance that holds the lock but does not
  // listen yet (it is starting, or stuck).
  std::chrono::milliseconds connect_patience{1000};
};

// The first instance's listener; ending it closes and removes the socket and frees the lock.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  virtual const std::string& socket_path() const = 0;
};

struct SingleInstanceClaim {
  enum class Kind {
    first,        // this process is the instance; `instance` listens
    handed_over,  // the text reached the running instance: exit 0 without a window
    ordinary,     // no hand-over possible (folder, lock or socket unusable): run without one
  };
  Kind kind = Kind::ordinary;
  std::unique_ptr<SingleInstance> instance;
};

// `handover_text` is what this start sends when another instance runs ("cwd|arg0|arg1…", without NUL).
SingleInstanceClaim claim_single_instance(const SingleInstanceOptions& options,
                                          std::string_view handover_text);

// The folder that holds the socket and the lock: `runtime_dir` when it is an absolute path to a
// folder of this user not open to others, else `fallback_parent` + "/" + app_id + "-" + uid, made
// with mode 0700 and refused when it is a link, another user's, or open to group or others.
std::optional<std::string> single_instance_folder(const SingleInstanceOptions& options, uid_t uid);

}  // namespace wendro::gtk
