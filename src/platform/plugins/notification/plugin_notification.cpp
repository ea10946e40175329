// The notification plugin: the page's notifications go to the desktop's notification server. The
// server needs no permission, so every permission question is answered "granted". Scheduling,
// channels and action types have no counterpart on the server; those commands are not served.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/desktop.h"
#include "platform/core/shell_config.h"
#include "platform/plugins/desktop_plugins.h"

namespace wendro {
namespace {

// The page's notifications the server still shows: server id -> the page's options.
struct Shown {
  std::mutex mutex;
  // Keyed by the id the server returned; the value is the page's options exactly as given, which
  // get_active hands back.
  std::map<std::uint32_t, nlohmann::json> active;
};

// Heap-allocated once and never deleted, so the registry is never destroyed during static
// destruction.
Shown& shown() {
  static Shown* s = new Shown;
  return *s;
}

// One notification's options: {title, body?, icon?, id?}; the title is required.
Result<desktop::Notification> read_options(const nlohmann::json& options, std::string_view name,
                                           std::string_view key) {
  if (!options.is_object())
    return fail(invalid_args_text(key, name, "expected an object, got " + options.dump()));
  // Only a present, non-null schedule is refused; an explicit null counts as no schedule.
  if (options.contains("schedule") && !options["schedule"].is_null()) {
    return fail("scheduled notifications are not supported by the desktop's notification server");
  }
  // The title must be text; body and icon may be absent, and then become empty strings.
  auto title = text_arg(options, name, "title");
  if (!title) return fail(title.error());
  auto body = optional_text_arg(options, name, "body");
  if (!body) return fail(body.error());
  auto icon = optional_text_arg(options, name, "icon");
  if (!icon) return fail(icon.error());
  desktop::Notification n;
  n.title = std::move(*title);
  n.body = body->value_or("");
  n.icon = icon->value_or("");
  return n;
}

// Stamps the product name and asks the server. The resolver is answered only from the server's
// completion callback, with the rejection text on failure or null on success.
void raise(const AppHandle& app, desktop::Notification n, nlohmann::json options, InvokeResolver resolver) {
  n.app_name = app.config().settings.product_name;
  desktop::notify(app, n, [options = std::move(options), resolver](Result<std::uint32_t> id) {
    if (!id) {
      resolver.reject(id.error());
      return;
    }
    {
      std::lock_guard lock(shown().mutex);
      // Recorded before resolving, so a page that asks get_active once the promise settles finds
      // the entry. A repeated server id overwrites the earlier options.
      shown().active[*id] = options;
    }
    resolver.resolve(nullptr);
  });
}

// Several notifications: answered once all are raised (or with the first error).
struct Batch {
  std::mutex mutex;
  // Raises still waiting for success; the batch resolves when this reaches zero.
  std::size_t left = 0;
  // Set by the first failure, after which every later completion, success or failure, is ignored,
  // so the batch resolver answers only once.
  bool failed = false;
  InvokeResolver resolver;
};

// Keeps no members; its shared state is the process-wide shown() registry, which raise fills,
// get_active reads, and remove_active and the closed handler empty.
class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  // Registers a closed handler only when both the port and its notifier exist. Without them,
  // entries leave the active map only through remove_active.
  Result<void> setup(AppHandle& app) override {
    port::Port* p = app.port();
    if (port::Notifier* notifier = p != nullptr ? p->notifier() : nullptr) {
      notifier->on_closed([](std::uint32_t id) {
        std::lock_guard lock(shown().mutex);
        shown().active.erase(id);
      });
    }
    return {};
  }

  // Main thread, for an admitted call.
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    const auto& args = call.args;
    const std::string& name = call.name;
    // Each permission question answers "granted" at once, without asking the server.
    if (command == "is_permission_granted") {
      call.resolver.resolve(true);
    } else if (command == "request_permission" || command == "permission_state") {
      call.resolver.resolve("granted");
    } else if (command == "check_permissions") {
      call.resolver.resolve({{"display", "granted"}});
    } else if (command == "notify" || command == "show") {
      // A missing or malformed argument rejects the call but still returns true, so the bridge
      // does not also answer "not found".
      auto options = value_arg(args, name, "options");
      if (!options) {
        call.resolver.reject(options.error());
        return true;
      }
      auto n = read_options(*options, name, "options");
      if (!n)
        call.resolver.reject(n.error());
      else
        raise(app, std::move(*n), *options, call.resolver);
    } else if (command == "batch") {
      auto list = value_arg(args, name, "notifications");
      if (!list) {
        call.resolver.reject(list.error());
        return true;
      }
      if (!list->is_array()) {
        call.resolver.reject(
            invalid_args_text("notifications", name, "expected a list, got " + list->dump()));
        return true;
      }
      std::vector<desktop::Notification> all;
      // Every entry is validated before any is raised. With [{title:"a"},{}], the second entry
      // rejects the call and neither notification is shown.
      for (const auto& options : *list) {
        auto n = read_options(options, name, "notifications");
        if (!n) {
          call.resolver.reject(n.error());
          return true;
        }
        all.push_back(std::move(*n));
      }
      // An empty list resolves at once; otherwise left would start at zero and no completion would
      // ever resolve the call.
      if (all.empty()) {
        call.resolver.resolve(nullptr);
        return true;
      }
      // Shared by every per-item resolver, so the batch state lives until the last completion
      // runs.
      auto batch = std::make_shared<Batch>();
      batch->left = all.size();
      batch->resolver = call.resolver;
      for (std::size_t i = 0; i < all.size(); ++i) {
        // Forwards the first failure as the batch's answer and counts each success down. With
        // three items, the third success takes left from 1 to 0 and resolves null.
        InvokeResolver one([batch](InvokeResponse response) {
          std::lock_guard lock(batch->mutex);
          if (batch->failed) return;
          if (!response.ok) {
            batch->failed = true;
            batch->resolver.respond(std::move(response));
          } else if (--batch->left == 0) {
            batch->resolver.resolve(nullptr);
          }
        });
        // Index i pairs the options with all[i], because all was filled in list order with no
        // entry skipped.
        raise(app, std::move(all[i]), (*list)[i], one);
      }
    } else if (command == "get_active") {
      nlohmann::json out = nlohmann::json::array();
      // The lock is held while copying, so the closed handler cannot erase an entry mid-walk.
      std::lock_guard lock(shown().mutex);
      for (const auto& [id, options] : shown().active) {
        nlohmann::json item = options;
        // Keeps the page's own id when it gave one; otherwise the server id is added. For example,
        // {title:"a"} shown as server id 5 is listed as {title:"a", id:5}.
        if (!item.contains("id")) item["id"] = id;
        out.push_back(std::move(item));
      }
      call.resolver.resolve(out);
    } else if (command == "get_pending") {
      call.resolver.resolve(nlohmann::json::array());  // nothing is ever scheduled
    } else if (command == "cancel") {
      call.resolver.resolve(nullptr);  // nothing pending to cancel
    } else if (command == "remove_active") {
      remove_active(app, args, name, call.resolver);
    } else {
      // register_action_types, register_listener and the channels: the server has no such thing.
      return false;
    }
    return true;
  }

 private:
  // {notifications: [{id}]}: the page's own id or the server's; absent: all of the page's.
  static void remove_active(const AppHandle& app, const nlohmann::json& args, const std::string& name,
                            const InvokeResolver& resolver) {
    // Ids are collected and erased under the lock, and the server is asked to close them only
    // after the lock is released.
    std::vector<std::uint32_t> close;
    {
      std::lock_guard lock(shown().mutex);
      const nlohmann::json* list =
          args.is_object() && args.contains("notifications") ? &args["notifications"] : nullptr;
      // An absent or null notifications value picks every entry; anything else must be a list.
      if (list && !list->is_null() && !list->is_array()) {
        resolver.reject(invalid_args_text("notifications", name, "expected a list, got " + list->dump()));
        return;
      }
      for (const auto& [id, options] : shown().active) {
        bool pick = !list || list->is_null();
        if (!pick) {
          for (const auto& want : *list) {
            // A wanted entry may be {id} or a bare id. An entry whose options carry an id matches
            // only that page id; otherwise it matches the server id. Options {id:7} shown as
            // server id 42 match 7 and not 42.
            const nlohmann::json& wanted = want.is_object() && want.contains("id") ? want["id"] : want;
            if (options.contains("id") ? options["id"] == wanted : wanted == id) pick = true;
          }
        }
        if (pick) close.push_back(id);
      }
      for (auto id : close) shown().active.erase(id);
    }
    // No outcome of close_notification is inspected; the call resolves null after the requests are
    // made.
    for (auto id : close) desktop::close_notification(app, id);
    resolver.resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() {
  return std::make_unique<NotificationPlugin>();
}

}  // namespace wendro
