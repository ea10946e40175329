// The process's application id on this desktop (program name, WM_CLASS of its windows).
#pragma once

#include <string_view>

#include "platform/base/result.h"

namespace wendro::gtk {

// Before the display opens. Fails for an empty id or one GLib would not keep as given.
Result<void> set_application_id(std::string_view id);

}  // namespace wendro::gtk
