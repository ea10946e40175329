// Deep links in the running application: the routing's effects on its window, pages and nonce list,
// the set-up at start and a later start's hand-over.
#pragma once

#include <string>
#include <vector>

#include "deep_link/deep_link.h"
#include "platform/core/app.h"

namespace wendro::deep_link {

// The effects of routing on `app`: the diagnostic log, the registered nonce list, every page, the
// window "main".
DeepLinkEffects app_effects(const AppHandle& app);

// Main thread, from setup: the scheme's default handler, the links this start was opened with
// (`start_args`, the executable first) as current, and those replayed on a worker after a delay.
void setup_deep_links(AppHandle& app, const std::vector<std::string>& start_args);

// Main thread: a later start's arguments; its sole link raises "deep-link://new-url", then every
// argument is routed and the window comes forward.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace wendro::deep_link
