// The desktop services of this port: GIO's default handlers and the session bus's notification server.
#pragma once

#include <memory>

#include "platform/core/port.h"

namespace wendro::gtk {

std::unique_ptr<port::Desktop> make_desktop();
// Connects to the session bus on its first notification; listens for closed notifications from then on.
std::unique_ptr<port::Notifier> make_notifier();

}  // namespace wendro::gtk
