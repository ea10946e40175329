// The program's entry: identity, the window shell assembled with its plugins, the configuration
// built on its own thread, then the event loop until the program ends.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app.h"

namespace wendro {

// Steps 2-5 of `run`: the builder with the page-load handler, the eight plugins in their fixed
// order, setup and the command handler.
Builder shell_builder();

// Main thread. Returns when the event loop ended normally; every failed start ends the process
// with code 101 after its line on standard error.
void run(std::vector<std::string> args = {});

// The program's main function: runs `run` and answers the exit code (0).
int shell_main(std::vector<std::string> args = {});

}  // namespace wendro
