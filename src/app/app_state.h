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
#include "ptt/ptt_voice.h"
#include "tray/tray_menu.h"

namespace wendro {

struct AppState {
  std::shared_ptr<Locked<OriginState>> origin_state;
  std::shared_ptr<Locked<ptt::PttState>> ptt_state;
  std::shared_ptr<Locked<TrayCallState>> tray_state;
  std::shared_ptr<login_nonce::LoginNonces> login_nonces;
};

// The state in member order, over the loaded origin state; the other members as at start.
inline std::shared_ptr<AppState> make_app_state(OriginState origin) {
  auto state = std::make_shared<AppState>();
  state->origin_state = std::make_shared<Locked<OriginState>>(std::move(origin));
  state->ptt_state = std::make_shared<Locked<ptt::PttState>>();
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
