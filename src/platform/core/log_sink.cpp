/*
 * Sends each line to the sink stored atomically by set_log_sink, or, when none is set, to standard
 * error with a newline appended.
 */
#include "platform/core/log_sink.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace wendro {
namespace {

std::atomic<void (*)(std::string_view)> g_sink{nullptr};

}  // namespace

void set_log_sink(void (*sink)(std::string_view line)) {
  g_sink.store(sink);
}

void platform_log(std::string_view line) {
  if (auto sink = g_sink.load()) {
    sink(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stderr);
}

}  // namespace wendro
