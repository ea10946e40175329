// The application state that setup creates and the window shell keeps for the life of the process.
// Each member is its own shared lock, so a user locks only the member it needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "login_nonce/login_nonce.h"
#include "origin/origin_state.h"
#include "platform/core/app.h"
#include "platform/core/runtime.h"

namespace wendro {

// Push-to-talk: the armed key name, when one is armed.
struct PttState {
  std::optional<std::string> active_key;
};

// What the tray menu, tooltip and badge are drawn from.
struct TrayCallState {
  std::optional<std::string> channel_name;
  std::uint32_t unread_count = 0;
  bool in_call = false;
  bool muted = false;
  bool deafened = false;
};

struct AppState {
  std::shared_ptr<Locked<OriginState>> origin_state;
  std::shared_ptr<Locked<PttState>> ptt_state;
  std::shared_ptr<Locked<TrayCallState>> tray_state;
  std::shared_ptr<login_nonce::LoginNonces> login_nonces;
};

// The state in member order, over the loaded origin state; the other members as at start.
inline std::shared_ptr<AppState> make_app_state(OriginState origin) {
  auto state = std::make_shared<AppState>();
  state->origin_state = std::make_shared<Locked<OriginState>>(std::move(origin));
  state->ptt_state = std::make_shared<Locked<PttState>>();
  state->tray_state = std::make_shared<Locked<TrayCallState>>();
  state->login_nonces = std::make_shared<login_nonce::LoginNonces>();
  return state;
}

// Keeps the state for the application's life: the record itself, and each member under its own type,
// so that a command asks for the one member it locks and needs nothing of this record.
inline void manage_app_state(const AppHandle& app, const std::shared_ptr<AppState>& state) {
  app.manage_state(state);
  app.manage_state(state->origin_state);
  app.manage_state(state->ptt_state);
  app.manage_state(state->tray_state);
  app.manage_state(state->login_nonces);
}

}  // namespace wendro
