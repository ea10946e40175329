#include "platform/linux/gtk_environment.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace wendro::gtk {
namespace {

struct Switch {
  const char* name;
  const char* value;
  bool set_here;  // written in main before any thread, only read after
};

// Without hardware acceleration the engine's DMA-BUF renderer has nothing to share: its checks and buffers
// cost the start about 40 ms and the main process 4 MiB, and the page can do the same without it.
Switch g_switches[] = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1", false}};

bool set_here(std::string_view entry) {
  for (const Switch& s : g_switches) {
    const std::string_view name = s.name;
    if (s.set_here && entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return true;
  }
  return false;
}

}  // namespace

void prepare_engine_environment() {
  for (Switch& s : g_switches) {
    if (std::getenv(s.name) == nullptr) s.set_here = ::setenv(s.name, s.value, 1) == 0;
  }
}

std::vector<char*> child_environment() {
  std::vector<char*> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!set_here(*entry)) out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

void keep_engine_environment_from(GAppLaunchContext* context) {
  for (const Switch& s : g_switches) {
    if (s.set_here) g_app_launch_context_unsetenv(context, s.name);
  }
}

}  // namespace wendro::gtk
