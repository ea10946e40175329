#include "commands/begin_login.h"

#include <string>

#include "commands/command_args.h"
#include "login_nonce/login_nonce.h"
#include "origin/origin_state.h"
#include "platform/core/desktop.h"
#include "platform/core/runtime.h"

namespace wendro {

Task<void> wendro_begin_login(InvokeCall call) {
  auto nonces = state_arg<login_nonce::LoginNonces>(call);
  if (!nonces) {
    call.resolver.reject(nonces.error());
    co_return;
  }
  auto state = state_arg<Locked<OriginState>>(call);
  if (!state) {
    call.resolver.reject(state.error());
    co_return;
  }
  std::string nonce = login_nonce::generate_nonce();
  login_nonce::remember_nonce(**nonces, nonce);
  // The list's lock is released before the origin's is taken.
  std::string origin;
  {
    auto locked = co_await (*state)->lock();
    origin = locked->active;
  }
  // The desktop's handler is the port's, reached on the main thread.
  const std::string login_url = login_nonce::desktop_login_url(origin, nonce);
  auto asked = ask_main([&] { return desktop::open_uri(*call.app, login_url); });
  Result<void> opened = asked ? *asked : Result<void>(fail(asked.error()));
  if (!opened) {
    call.resolver.reject(opened.error());
    co_return;
  }
  call.resolver.resolve(nonce);
}

}  // namespace wendro
