#include "deep_link/deep_link_app.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "config/app_config.h"
#include "deep_link/scheme_default.h"
#include "log/log.h"
#include "login_nonce/login_nonce.h"
#include "platform/bridge/events.h"
#include "platform/core/runtime.h"
#include "platform/plugins/deep_link/deep_link_current.h"

namespace wendro::deep_link {
namespace {

// Past the delay a slow page may not listen yet; an event nobody hears would lose the link.
constexpr auto kListenerPatience = std::chrono::seconds(20);
constexpr auto kListenerPoll = std::chrono::milliseconds(100);

Task<void> replay_startup_links(AppHandle app, std::vector<std::string> links) {
  co_await sleep_for(kStartupReplayDelay);
  for (auto waited = std::chrono::milliseconds(0);
       !has_listener(kDeepLinkEvent) && waited < kListenerPatience; waited += kListenerPoll) {
    co_await sleep_for(kListenerPoll);
  }
  auto effects = app_effects(app);
  for (const auto& text : links) {
    if (auto link = url::parse_url(text)) deep_link(*link, effects);
  }
}

std::shared_ptr<DeepLinkCurrent> current_links(const AppHandle& app) {
  app.manage_state(std::make_shared<DeepLinkCurrent>());  // the first registration stays
  return app.managed_state<DeepLinkCurrent>();
}

}  // namespace

DeepLinkEffects app_effects(const AppHandle& app) {
  DeepLinkEffects effects;
  effects.log = [](std::string_view line) { write_log(line); };
  if (auto nonces = app.managed_state<login_nonce::LoginNonces>()) {
    effects.consume_nonce = [nonces](std::string_view nonce) {
      return login_nonce::consume_nonce(*nonces, nonce);
    };
  }
  effects.emit = [](std::string_view event, const std::string& payload_json) {
    auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    if (!payload.is_discarded()) (void)emit_event(event, payload);
  };
  effects.window = [app](WindowStep step) {
    auto window = app.get_window("main");
    if (!window) return;
    switch (step) {
      case WindowStep::show:
        (void)window_show(*window);
        break;
      case WindowStep::unminimize:
        (void)window_unminimize(*window);
        break;
      case WindowStep::focus:
        (void)window_focus(*window);
        break;
    }
  };
  return effects;
}

void setup_deep_links(AppHandle& app, const std::vector<std::string>& start_args) {
  // The desktop entry naming the scheme is written at every start with the identity; here it
  // becomes the scheme's default. A failure only means links do not reach this program.
  (void)register_scheme_default(kScheme, std::string(APP_IDENTIFIER) + ".desktop");
  auto current = current_links(app);
  auto link = sole_scheme_link(start_args);
  if (!link) return;
  {
    std::lock_guard lock(current->mutex);
    current->links = {*link};
  }
  spawn_task(replay_startup_links(app, {*link}));
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
  auto effects = app_effects(app);
  auto current = current_links(app);
  deep_link::on_second_instance(args, cwd, effects, [&](const std::vector<std::string>& given) {
    auto link = sole_scheme_link(given);
    if (!link) return;
    {
      std::lock_guard lock(current->mutex);
      current->links = {*link};
    }
    const std::string payload = nlohmann::json::array({*link}).dump();
    // The pages hear the event; the application's own listener routes it at once, on this thread.
    (void)emit_event(kNewUrlEvent, nlohmann::json::array({*link}));
    on_deep_link_event(payload, effects);
  });
}

}  // namespace wendro::deep_link
