/*
 * Installs an offered update on the page's request. The command checks for an update, downloads it
 * and installs it, running both blocking calls off the calling task. Each step's failure is logged
 * and rejected with its text, and a successful install ends the process.
 */
#include "commands/apply_update.h"

#include <string>

#include "commands/command_args.h"
#include "log/log.h"
#include "platform/core/app.h"
#include "platform/plugins/updater/updater_plugin.h"

namespace wendro {

Task<void> wendro_apply_update(InvokeCall call) {
  write_log("wendro_apply_update: invoked");
  auto app = app_handle_arg(call);
  if (!app) {
    call.resolver.reject(app.error());
    co_return;
  }
  auto updater = updater::updater_handle(*app);
  if (!updater) {
    write_log("wendro_apply_update: updater handle failed: " + updater.error());
    call.resolver.reject(updater.error());
    co_return;
  }
  // The check's result holds either an error or an optional update; an empty optional means
  // nothing is on offer.
  auto offered = co_await run_blocking([&] { return updater::check(*updater); });
  if (!offered) {
    write_log("wendro_apply_update: check failed: " + offered.error());
    call.resolver.reject(offered.error());
    co_return;
  }
  if (!*offered) {
    write_log("wendro_apply_update: no update available");
    call.resolver.reject("no_update_available");
    co_return;
  }
  const updater::Update& update = **offered;
  write_log("wendro_apply_update: downloading " + update.version);
  // The download and install are also run as a blocking job, with update borrowed from offered for
  // the job's duration.
  auto installed =
      co_await run_blocking([&] { return updater::download_and_install(*app, *updater, update); });
  if (!installed) {
    write_log("wendro_apply_update: download_and_install failed: " + installed.error());
    call.resolver.reject(installed.error());
    co_return;
  }
  // The installer owns what comes next; the page gets no answer.
  exit_process(0);
}

}  // namespace wendro
