// The links the deep-link plugin reports as current: those this start was opened with, then the link
// of the latest later start that carried exactly one. Registered by the application as managed state.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace wendro {

struct DeepLinkCurrent {
  std::mutex mutex;
  std::vector<std::string> links;
};

}  // namespace wendro
