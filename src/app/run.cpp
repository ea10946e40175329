#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/setup.h"
#include "app/start_content.h"
#include "commands/dispatch.h"
#include "config/app_config.h"
#include "config/origins.h"
#include "deep_link/deep_link_app.h"
#include "deep_link/handover.h"
#include "deep_link/scheme.h"
#include "log/log.h"
#include "platform/bridge/bridge.h"
#include "platform/core/app.h"
#include "platform/core/stage_trace.h"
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

// The claim: a later start hands its text to the running instance; the first keeps its listener.
std::unique_ptr<port::SingleInstance> claim_instance(port::SingleInstanceService* service,
                                                     const RunOptions& options,
                                                     const std::shared_ptr<SecondInstanceInbox>& inbox) {
  if (service == nullptr) return nullptr;
  port::SingleInstanceOptions instance;
  instance.app_id = std::string(APP_IDENTIFIER);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) instance.runtime_dir = runtime;
  instance.log = [](std::string_view line) { write_log(line); };
  instance.post_main = [inbox](std::function<void()> fn) { inbox->post(std::move(fn)); };
  instance.on_message = [inbox](std::string text) {
    auto handed = deep_link::split_handover_text(text);
    inbox->deliver(handed.args, handed.cwd);
  };
  auto claim = service->claim(instance, deep_link::join_handover_text(options.cwd, options.args));
  if (claim.kind == port::SingleInstanceClaim::Kind::handed_over) exit_process(0);
  return std::move(claim.instance);
}

RunOptions& kept_options() {
  static RunOptions options;
  return options;
}

}  // namespace

const RunOptions& run_options() {
  return kept_options();
}

Builder shell_builder(std::shared_ptr<SecondInstanceInbox> inbox) {
  // A builder with the window shell's defaults (the bridge's invoke key among them).
  Builder builder(product_origins());
  // The command bridge on every webview, before any plugin's scripts.
  builder.install_on_webviews(bridge_installer(plugin_routes()));
  // The page-load handler, before any plugin.
  builder.on_page_load(page_load);
  // The plugins, in this order.
  builder.add_plugin(
      single_instance_plugin([](AppHandle& app, const std::vector<std::string>& args,
                                const std::string& cwd) { deep_link::on_second_instance(app, args, cwd); },
                             std::move(inbox)));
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
  trace_stage("run");
  // The window shell's own failures go to the diagnostic log from the start.
  connect_platform_log();
  std::unique_ptr<port::Port> port = std::move(kept_options().port);
  // One instance: a later start ends here, before any window exists.
  auto inbox = std::make_shared<SecondInstanceInbox>();
  std::unique_ptr<port::SingleInstance> instance =
      claim_instance(port ? port->single_instance() : nullptr, run_options(), inbox);
  trace_stage("single_instance");
  // The process's identity; never fails. Its desktop entry also opens the scheme's links.
  notification_setup(port ? port->identity() : nullptr, [](const std::filesystem::path& exe) {
    return deep_link::scheme_desktop_entry_lines(deep_link::kScheme, exe.string());
  });
  trace_stage("identity");
  Builder builder = shell_builder(inbox);
  builder.port(std::move(port));
  // The arguments without the executable; the update hand-over passes them on.
  const auto& args = run_options().args;
  builder.args(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
  // The configuration, on its own thread, joined before anything else runs.
  std::shared_ptr<const AppConfig> config = build_configuration(start_content());
  trace_stage("configuration");
  // The event loop.
  Result<int> outcome = run_app(std::move(builder), std::move(config));
  instance.reset();  // on the main thread, after the loop
  if (!outcome) stop("error while running Wendro shell: " + outcome.error());
  if (*outcome != 0) exit_process(*outcome);
  // Nothing of the program's own runs after the event loop.
}

int shell_main(RunOptions options) {
  kept_options() = std::move(options);
  run();
  return 0;
}

}  // namespace wendro
