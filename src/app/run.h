// The program's entry: identity, the window shell assembled with its plugins, the configuration
// built on its own thread, then the event loop until the program ends.
#pragma once

#include "platform/core/app.h"

namespace wendro {

// The window shell as `run` assembles it: the product's origins and the bridge, the page-load handler,
// the plugins in their fixed order, setup and the command handler.
Builder shell_builder();

// Main thread. Returns when the event loop ended normally; every failed start ends the process
// with code 101 after its line on standard error.
void run();

// The program's main function: runs `run` and answers the exit code (0).
int shell_main();

}  // namespace wendro
