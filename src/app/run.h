// The program's entry: identity, the window shell assembled with its plugins, the configuration
// built on its own thread, then the event loop until the program ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/port.h"
#include "platform/plugins/plugins.h"

namespace wendro {

// What main hands to start-up.
struct RunOptions {
  std::vector<std::string> args;  // main's arguments before the toolkit saw them, the executable first
  std::string cwd;                // the working folder at start
  // The port the program runs on; run takes it over. Without a single-instance service every start
  // runs on its own.
  std::unique_ptr<port::Port> port;
};

// The options of this process's start (empty before shell_main).
const RunOptions& run_options();

// The window shell as `run` assembles it: builder with the page-load handler, the eight plugins in their
// fixed order, setup and the command handler.
Builder shell_builder(std::shared_ptr<SecondInstanceInbox> inbox = nullptr);

// Main thread. Returns when the event loop ended normally; every failed start ends the process
// with code 101 after its line on standard error. A later start hands over to the running
// instance and ends with code 0, without a window.
void run();

// The program's main function: keeps `options`, runs `run` and answers the exit code (0).
int shell_main(RunOptions options = {});

}  // namespace wendro
