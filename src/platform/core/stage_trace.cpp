#include "platform/core/stage_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wendro {

namespace {

// Both set while the program is loaded, before main.
const auto g_loaded = std::chrono::steady_clock::now();
const bool g_tracing = [] {
  const char* value = std::getenv("WENDRO_TRACE_STAGES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}();

}  // namespace

void trace_stage(std::string_view name) {
  if (!g_tracing) return;
  const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - g_loaded;
  // One call, so lines from two threads do not interleave.
  std::fprintf(stderr, "stage: %.*s %.1f ms\n", static_cast<int>(name.size()), name.data(), since.count());
}

}  // namespace wendro
