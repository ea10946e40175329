// The updater plugin: the page's check, download and install on the same engine the shell uses. An
// update on offer is held by resource id; a downloaded package stays in memory, verified, until install.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/resources.h"
#include "platform/core/runtime.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/updater/install.h"
#include "platform/plugins/updater/updater_plugin.h"

namespace wendro {
namespace {

// Holds one offered update for the page under its resource id. download_into sets package and kind
// together, and install_from reads kind only after package is set.
class UpdateResource final : public Resource {
 public:
  UpdateResource(updater::Updater u, updater::Update update)
      : updater(std::move(u)), update(std::move(update)) {}
  void close() override {}
  const updater::Updater updater;
  const updater::Update update;
  std::optional<std::string> package;  // verified bytes after download
  updater::PackageKind kind = updater::PackageKind::elf;
};

// The update's date and notes become JSON null when the manifest had none.
nlohmann::json metadata(std::uint32_t rid, const updater::Update& update) {
  return {{"rid", rid},
          {"currentVersion", update.current_version},
          {"version", update.version},
          {"date", update.pub_date ? nlohmann::json(*update.pub_date) : nlohmann::json(nullptr)},
          {"body", update.notes ? nlohmann::json(*update.notes) : nlohmann::json(nullptr)}};
}

// Runs the check on the blocking pool and answers the page in one of three ways: rejected with the
// error, null when nothing newer is offered, or the update's metadata under a new resource id.
Task<void> check_command(AppHandle app, InvokeCall call) {
  auto handle = updater::updater_handle(app);
  if (!handle) {
    call.resolver.reject(handle.error());
    co_return;
  }
  // The lambda captures handle by reference, which holds because the coroutine waits here until it
  // finishes.
  auto offered = co_await run_blocking([&] { return updater::check(*handle); });
  if (!offered) {
    call.resolver.reject(offered.error());
    co_return;
  }
  if (!*offered) {
    call.resolver.resolve(nullptr);
    co_return;
  }
  // The updater handle moves into the resource so that later download and install calls use the
  // same settings and context as the check.
  auto resource = std::make_shared<UpdateResource>(std::move(*handle), std::move(**offered));
  const std::uint32_t rid = resource_table(app)->add(resource);
  call.resolver.resolve(metadata(rid, resource->update));
}

// The bytes are stored only after the signature and kind checks pass, so package never holds
// unverified bytes. On failure the resource is left as it was.
Result<void> download_into(UpdateResource& r) {
  auto bytes = updater::download_update(r.update, r.updater.context);
  if (!bytes) return Error{bytes.error()};
  auto kind = updater::verify_package(*bytes, r.update, r.updater.config, r.updater.context.target);
  if (!kind) return Error{kind.error()};
  r.package = std::move(bytes).value();
  r.kind = *kind;
  return {};
}

// Needs an earlier download on the same resource. When the start fails, the private folder
// write_package made is removed again.
Result<void> install_from(const AppHandle& app, const UpdateResource& r) {
  if (!r.package) return fail("the update has not been downloaded");
  auto file = updater::write_package(*r.package, r.kind, r.updater.temp_dir);
  if (!file) return Error{file.error()};
  auto started = updater::start_package(app, r.updater, *file);
  if (!started) {
    std::error_code ec;
    std::filesystem::remove_all(file->parent_path(), ec);
    return started;
  }
  return {};
}

// download, install or both, on the update the page holds; a started installer ends the program.
Task<void> package_command(AppHandle app, std::string command, InvokeCall call) {
  // The page passes the resource id it got from check.
  auto rid = count_arg(call.args, call.name, "rid");
  if (!rid) {
    call.resolver.reject(rid.error());
    co_return;
  }
  auto resource = resource_table(app)->get<UpdateResource>(*rid);
  if (!resource) {
    call.resolver.reject(invalid_resource_text(*rid));
    co_return;
  }
  // "download" sets only download, "install" sets only install, and "download_and_install" sets
  // both, so install alone relies on a package from an earlier download.
  const bool download = command != "install";
  const bool install = command != "download";
  // The shared_ptr resource keeps the update alive while the blocking work runs, even if the page
  // drops its handle meanwhile.
  auto done = co_await run_blocking([&]() -> Result<void> {
    if (download) {
      if (auto got = download_into(*resource); !got) return got;
    }
    if (install) return install_from(app, *resource);
    return {};
  });
  if (!done) {
    call.resolver.reject(done.error());
    co_return;
  }
  // Reached for install only after the package was written and started, which is the point where a
  // started installer ends the program.
  if (install) exit_process(0);
  call.resolver.resolve(nullptr);
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  // Answers true for the commands it takes over and hands each call, moved, to its own task. Any
  // other command returns false.
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    if (command == "check") {
      spawn_task(check_command(app, std::move(call)));
      return true;
    }
    if (command == "download" || command == "install" || command == "download_and_install") {
      spawn_task(package_command(app, std::string(command), std::move(call)));
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

}  // namespace wendro
