// The opener plugin: URLs and files handed to the desktop's default handler, within the opener's scope.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/access/opener_scope.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/desktop.h"
#include "platform/core/shell_config.h"
#include "platform/plugins/desktop_plugins.h"

namespace wendro {
namespace {

using Answer = Result<void>;

std::string with_program(std::string text, const std::optional<std::string>& with) {
  if (with) text.append(" with ").append(*with);
  return text;
}

Answer open_url(const AppHandle& app, const InvokeCall& call) {
  auto url = text_arg(call.args, call.name, "url");
  if (!url) return fail(url.error());
  auto with = optional_text_arg(call.args, call.name, "with");
  if (!with) return fail(with.error());
  const AccessAuthority* authority = app.config().authority.get();
  if (!authority) return fail(with_program("Not allowed to open url " + *url, *with));
  std::optional<std::string_view> program;
  if (*with) program = **with;
  if (auto allowed = check_open_url(authority->capabilities(), call.grants, *url, program); !allowed) {
    return allowed;
  }
  if (*with) return desktop::spawn_detached(app, {**with, *url});
  return desktop::open_uri(app, *url);
}

// The scope names no path, so no file is opened for a page: a remote page must not start local files.
Answer open_path(const InvokeCall& call) {
  auto path = text_arg(call.args, call.name, "path");
  if (!path) return fail(path.error());
  auto with = optional_text_arg(call.args, call.name, "with");
  if (!with) return fail(with.error());
  return fail(with_program("Not allowed to open path " + *path, *with));
}

// Shows each item in its folder; only existing absolute paths.
Answer reveal_item_in_dir(const AppHandle& app, const InvokeCall& call) {
  std::vector<std::string> items;
  if (call.args.is_object() && call.args.contains("paths")) {
    auto list = text_list_arg(call.args, call.name, "paths");
    if (!list) return fail(list.error());
    items = std::move(*list);
  } else {
    auto one = text_arg(call.args, call.name, "path");
    if (!one) return fail(one.error());
    items.push_back(std::move(*one));
  }
  if (items.empty()) return fail("no item to reveal");
  for (const auto& item : items) {
    const std::filesystem::path p(item);
    std::error_code error;
    if (!p.is_absolute()) return fail("not an absolute path: " + item);
    if (!std::filesystem::exists(p, error)) return fail("no such file or folder: " + item);
  }
  for (const auto& item : items) {
    if (auto shown = desktop::reveal(app, item); !shown) return shown;
  }
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(bool intercept_links) : intercept_links_(intercept_links) {}
  std::string_view name() const override { return "opener"; }
  // The link interception itself is part of the opener's page API script, which the bridge installs.

  // Main thread, for an admitted call.
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    if (command == "open_url")
      call.resolver.answer(open_url(app, call));
    else if (command == "open_path")
      call.resolver.answer(open_path(call));
    else if (command == "reveal_item_in_dir")
      call.resolver.answer(reveal_item_in_dir(app, call));
    else
      return false;
    return true;
  }

 private:
  [[maybe_unused]] bool intercept_links_;
};

}  // namespace

Result<void> open_url_by_opener(const AppHandle& app, const std::string& url) {
  const AccessAuthority* authority = app.config().authority.get();
  if (!authority) return fail("Not allowed to open url " + url);
  // No grants: only the opener's own scope applies.
  if (auto allowed = check_open_url(authority->capabilities(), GrantList{}, url, std::nullopt); !allowed)
    return allowed;
  return desktop::open_uri(app, url);
}

std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links) {
  return std::make_unique<OpenerPlugin>(intercept_links);
}

}  // namespace wendro
