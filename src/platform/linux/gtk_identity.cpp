#include "platform/linux/gtk_identity.h"

#include <gio/gio.h>

#include <string>

namespace wendro::gtk {

Result<void> set_application_id(std::string_view id) {
  if (id.empty()) return fail("empty application id");
  const std::string text(id);
  if (!g_application_id_is_valid(text.c_str())) return fail("not a valid application id: " + text);
  g_set_prgname(text.c_str());
  const char* now = g_get_prgname();
  if (now == nullptr || text != now)
    return fail("the program name stayed " + std::string(now ? now : "unset"));
  return {};
}

}  // namespace wendro::gtk
