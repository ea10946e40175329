#include "platform/linux/gtk_drag.h"

namespace wendro::gtk {

guint held_pointer_button(GdkDevice* pointer, GdkWindow* window) {
  if (pointer == nullptr || window == nullptr) return 0;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, window, nullptr, &mask);
  static constexpr GdkModifierType kButtons[] = {GDK_BUTTON1_MASK, GDK_BUTTON2_MASK, GDK_BUTTON3_MASK,
                                                 GDK_BUTTON4_MASK, GDK_BUTTON5_MASK};
  for (guint i = 0; i < 5; ++i) {
    if ((mask & kButtons[i]) != 0) return i + 1;
  }
  return 0;
}

}  // namespace wendro::gtk
