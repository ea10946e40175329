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

#include "platform/core/port.h"

namespace wendro::gtk {

using SingleInstanceOptions = port::SingleInstanceOptions;
using SingleInstance = port::SingleInstance;
using SingleInstanceClaim = port::SingleInstanceClaim;

// `handover_text` is what this start sends when another instance runs ("cwd|arg0|arg1…", without NUL).
SingleInstanceClaim claim_single_instance(const SingleInstanceOptions& options,
                                          std::string_view handover_text);

// The folder that holds the socket and the lock: `runtime_dir` when it is an absolute path to a
// folder of this user not open to others, else `fallback_parent` + "/" + app_id + "-" + uid, made
// with mode 0700 and refused when it is a link, another user's, or open to group or others.
std::optional<std::string> single_instance_folder(const SingleInstanceOptions& options, uid_t uid);

}  // namespace wendro::gtk
