#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/run.h"
#include "platform/core/app.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_identity.h"
#include "platform/linux/gtk_key_watch.h"
#include "platform/linux/gtk_port.h"
#include "platform/linux/gtk_single_instance.h"
#include "platform/linux/gtk_window_inspector.h"
#include "webview_hooks/identity.h"

int main(int argc, char** argv) {
  // Before GTK opens its display: the key watch has an X connection of its own on another thread.
  wendro::gtk::prepare_x_threads();
  wendro::set_default_port_factory(wendro::gtk::make_gtk_port);
  wendro::set_identity_hook(wendro::gtk::set_application_id);
  wendro::gtk::install_desktop_services();
  wendro::gtk::install_window_inspector();
  wendro::RunOptions options;
  options.args.assign(argv, argv + argc);
  std::error_code ec;
  options.cwd = std::filesystem::current_path(ec).string();
  options.claim_single_instance = wendro::gtk::claim_single_instance;
  // The worker threads may still hold tasks: end without running static destructors.
  wendro::exit_process(wendro::shell_main(std::move(options)));
}
