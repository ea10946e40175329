// The engine's switches that the program sets in its own environment, and the environment of the
// programs it starts, which get the user's environment without them.
#pragma once

#include <gio/gio.h>

#include <vector>

namespace wendro::gtk {

// Sets the switches the user's environment does not set. Call first in main, before any thread exists:
// setting the environment races with every reader of it.
void prepare_engine_environment();

// This process's environment less the switches prepare_engine_environment set: pointers into the
// environment, ending in a null, for a program started now.
std::vector<char*> child_environment();

// The same for a program the desktop starts through `context`.
void keep_engine_environment_from(GAppLaunchContext* context);

}  // namespace wendro::gtk
