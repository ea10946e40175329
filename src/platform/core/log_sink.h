// Where the window shell writes its own lines (a task's uncaught exception, the main loop's). The
// product connects its diagnostic log at start; until then, or without one, lines go to standard error.
//
// Threads: any.
#pragma once

#include <string_view>

namespace wendro {

// A sink that never fails its caller; null goes back to standard error.
void set_log_sink(void (*sink)(std::string_view line));
void platform_log(std::string_view line);

}  // namespace wendro
