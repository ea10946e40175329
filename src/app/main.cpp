#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/run.h"
#include "platform/core/app.h"
#include "platform/linux/gtk_key_watch.h"
#include "platform/linux/gtk_port.h"

int main(int argc, char** argv) {
  // Before GTK opens its display: the key watch has an X connection of its own on another thread.
  wendro::gtk::prepare_x_threads();
  wendro::RunOptions options;
  options.port = wendro::gtk::make_gtk_port();
  options.args.assign(argv, argv + argc);
  std::error_code ec;
  options.cwd = std::filesystem::current_path(ec).string();
  // The worker threads may still hold tasks: end without running static destructors.
  wendro::exit_process(wendro::shell_main(std::move(options)));
}
