#include "platform/linux/gtk_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern char** environ;

namespace wendro::gtk {
namespace {

// Without hardware acceleration the engine's DMA-BUF renderer has nothing to share: its checks and buffers
// cost the start about 40 ms and the main process 4 MiB, and the page can do the same without it.
constexpr const char* kSwitches[] = {"WEBKIT_DISABLE_DMABUF_RENDERER=1"};
constexpr std::size_t kCount = sizeof(kSwitches) / sizeof(kSwitches[0]);

// Written in main before any thread, only read after.
bool g_set_here[kCount] = {};

std::string_view name_of(const char* entry) {
  return std::string_view(entry, std::strchr(entry, '=') - entry);
}

}  // namespace

void prepare_engine_environment() {
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string name(name_of(kSwitches[i]));
    if (std::getenv(name.c_str()) != nullptr) continue;
    g_set_here[i] = ::setenv(name.c_str(), std::strchr(kSwitches[i], '=') + 1, 1) == 0;
  }
}

std::vector<char*> child_environment() {
  std::vector<char*> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool ours = false;
    for (std::size_t i = 0; i < kCount && !ours; ++i) {
      const std::string_view name = name_of(kSwitches[i]);
      ours = g_set_here[i] && text.size() > name.size() && text.substr(0, name.size()) == name &&
             text[name.size()] == '=';
    }
    if (!ours) out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

void keep_engine_environment_from(GAppLaunchContext* context) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (g_set_here[i]) g_app_launch_context_unsetenv(context, std::string(name_of(kSwitches[i])).c_str());
  }
}

}  // namespace wendro::gtk
