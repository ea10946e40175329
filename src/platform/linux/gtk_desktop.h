// The desktop services of this port: GIO's default handlers and the session bus's notification server.
#pragma once

namespace wendro::gtk {

// Installs them for the opener and notification plugins (platform/desktop.h). Once, before run_app.
void install_desktop_services();

}  // namespace wendro::gtk
