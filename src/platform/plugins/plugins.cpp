/*
 * Builds the shell's plugin objects and implements the inbox where a later start's hand-over waits
 * for the application. Callbacks posted before open() collect in pending_. open() records the
 * application and handler, then queues every waiting callback to the main loop in the order it was
 * posted. After that, post() queues directly. deliver() copies the application and handler under
 * the lock and calls the handler outside it.
 */
#include "platform/plugins/plugins.h"

#include <string_view>
#include <utility>

#include "platform/core/runtime.h"
#include "platform/plugins/desktop_plugins.h"

namespace wendro {

namespace {

class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  // A view only: every shown caller passes a string literal, which lives as long as the program.
  std::string_view name_;
};

class SingleInstancePlugin final : public NamedPlugin {
 public:
  SingleInstancePlugin(SecondInstanceHandler handler, std::shared_ptr<SecondInstanceInbox> inbox)
      : NamedPlugin("single-instance"), handler_(std::move(handler)), inbox_(std::move(inbox)) {}

  // With no inbox, set-up does nothing. Opening the inbox here is what releases hand-overs posted
  // before the application existed.
  Result<void> setup(AppHandle& app) override {
    if (inbox_) inbox_->open(app, handler_);
    return {};
  }

 private:
  SecondInstanceHandler handler_;
  std::shared_ptr<SecondInstanceInbox> inbox_;
};

}  // namespace

void SecondInstanceInbox::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // The check of app_ and the append share the lock that open() holds while it drains. A post
  // racing open() therefore lands in pending_ before the drain or is queued directly after it,
  // never lost between the two.
  if (!app_) {
    pending_.push_back(std::move(fn));
    return;
  }
  // The loop is gone only at the very end of the program: the hand-over is then moot.
  (void)queue_main(std::move(fn));
}

void SecondInstanceInbox::deliver(const std::vector<std::string>& args, const std::string& cwd) {
  std::optional<AppHandle> app;
  SecondInstanceHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Both are copied under the lock and the handler is called after it is released, so a handler
    // that posts to this inbox does not block on mutex_. Before open(), app_ is empty and the
    // arguments are dropped.
    app = app_;
    handler = handler_;
  }
  if (app && handler) handler(*app, args, cwd);
}

void SecondInstanceInbox::open(AppHandle app, SecondInstanceHandler handler) {
  std::lock_guard lock(mutex_);
  app_ = std::move(app);
  handler_ = std::move(handler);
  // Queued while the lock is still held, so no concurrent post can be queued ahead of the
  // callbacks that waited.
  for (auto& fn : pending_) (void)queue_main(std::move(fn));
  pending_.clear();
}

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceHandler on_second_instance,
                                               std::shared_ptr<SecondInstanceInbox> inbox) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance), std::move(inbox));
}
// Carries only its name: NamedPlugin supplies nothing beyond name().
std::unique_ptr<Plugin> global_shortcut_plugin() { return std::make_unique<NamedPlugin>("global-shortcut"); }
std::unique_ptr<Plugin> notification_plugin() { return make_notification_plugin(); }
std::unique_ptr<Plugin> store_plugin() { return make_store_plugin(); }
std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launcher_args) {
  return make_autostart_plugin(std::move(launcher_args));
}
std::unique_ptr<Plugin> opener_plugin(bool intercept_links) { return make_opener_plugin(intercept_links); }

}  // namespace wendro
