#include "lib/identity.h"
#include "lib/run.h"
#include "platform/app.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_port.h"
#include "platform/gtk/gtk_window_inspector.h"

int main() {
  wendro::set_default_port_factory(wendro::gtk::make_gtk_port);
  wendro::set_identity_hook(wendro::gtk::set_application_id);
  wendro::gtk::install_desktop_services();
  wendro::gtk::install_window_inspector();
  // The worker threads may still hold tasks: end without running static destructors.
  wendro::exit_process(wendro::shell_main());
}
