#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "config/app_config.h"
#include "config/origins.h"
#include "log/log.h"
#include "platform/bridge/bridge.h"
#include "platform/core/app.h"
#include "platform/plugins/core_plugins.h"
#include "platform/plugins/plugins.h"
#include "webview_hooks/identity.h"
#include "webview_hooks/page_load.h"

namespace wendro {

namespace {

constexpr std::size_t kConfigStackSize = 8 * 1024 * 1024;  // 8,388,608 bytes

struct ConfigurationJob {
  explicit ConfigurationJob(EmbeddedContent c) : content(std::move(c)) {}
  EmbeddedContent content;
  std::optional<Result<AppConfig>> result;
  std::string failure;  // an exception's text
};

// The configuration thread: generate_configuration and nothing else.
void* configuration_thread(void* arg) {
  auto* job = static_cast<ConfigurationJob*>(arg);
  try {
    job->result.emplace(generate_configuration(std::move(job->content)));
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown exception";
  }
  return nullptr;
}

[[noreturn]] void stop(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  exit_process(101);
}

std::shared_ptr<const AppConfig> build_configuration(EmbeddedContent content) {
  ConfigurationJob job(std::move(content));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kConfigStackSize);
  if (rc == 0) rc = pthread_create(&thread, &attr, configuration_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);

  if (!job.result) stop("the generated configuration panicked during creation: " + job.failure);
  if (!*job.result) stop("the generated configuration panicked during creation: " + job.result->error());
  return std::make_shared<const AppConfig>(std::move(job.result->value()));
}

}  // namespace

Builder shell_builder() {
  // A builder with the product's origins.
  Builder builder(product_origins());
  // The command bridge on every webview, before any plugin's scripts.
  builder.install_on_webviews(bridge_installer(plugin_routes()));
  // The page-load handler, before any plugin.
  builder.on_page_load(page_load);
  // The plugins, in this order.
  // FIXME: on_second_instance (deep links and the second start) is not written yet.
  builder.add_plugin(single_instance_plugin({}));
  builder.add_plugin(deep_link_plugin());
  builder.add_plugin(global_shortcut_plugin());
  builder.add_plugin(notification_plugin());
  builder.add_plugin(store_plugin());
  builder.add_plugin(updater_plugin());
  builder.add_plugin(autostart_plugin({}));
  builder.add_plugin(opener_plugin(true));
  // Setup and the command handler.
  builder.setup(setup);
  builder.invoke_handler(dispatch_command);
  return builder;
}

void run() {
  // The window shell's own failures go to the diagnostic log from the start.
  connect_platform_log();
  // The process's identity first; never fails.
  notification_setup();
  Builder builder = shell_builder();
  // The configuration, on its own thread, joined before anything else runs.
  std::shared_ptr<const AppConfig> config = build_configuration(embedded_content());
  // The event loop.
  Result<int> outcome = run_app(std::move(builder), std::move(config));
  if (!outcome) stop("error while running Wendro shell: " + outcome.error());
  if (*outcome != 0) exit_process(*outcome);
  // Nothing of the program's own runs after the event loop.
}

int shell_main() {
  run();
  return 0;
}

}  // namespace wendro
