#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/run.h"
#include "config/app_config.h"
#include "platform/core/app.h"
#include "platform/linux/gtk_environment.h"
#include "platform/linux/gtk_key_watch.h"
#include "platform/linux/gtk_port.h"
#include "platform/plugins/path/paths.h"

namespace {

// The local folder, beside origin.json and out of reach of the page's stores, and the cache folder.
// Without a home folder neither is known and the webview keeps nothing between starts.
wendro::gtk::WebviewFolders webview_folders() {
  auto data = wendro::app_local_data_dir(wendro::APP_IDENTIFIER);
  auto cache = wendro::app_cache_dir(wendro::APP_IDENTIFIER);
  if (!data || !cache) return {};
  return {data->string(), cache->string()};
}

}  // namespace

int main(int argc, char** argv) {
  wendro::gtk::prepare_engine_environment();
  // Before GTK opens its display: the key watch has an X connection of its own on another thread.
  wendro::gtk::prepare_x_threads();
  wendro::RunOptions options;
  options.port = wendro::gtk::make_gtk_port_with_folders(webview_folders());
  options.args.assign(argv, argv + argc);
  std::error_code ec;
  options.cwd = std::filesystem::current_path(ec).string();
  // The worker threads may still hold tasks: end without running static destructors.
  wendro::exit_process(wendro::shell_main(std::move(options)));
}
