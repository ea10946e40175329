// Which pointer button a window move may follow.
#pragma once

#include <gdk/gdk.h>

namespace wendro::gtk {

// The lowest pointer button held down now (1-5), or 0 when none is. A move request comes from the page
// after a few thread hops, so the press that asked for it may already be over; a move begun without a
// held button would stick to the pointer until the next click and swallow that click.
guint held_pointer_button(GdkDevice* pointer, GdkWindow* window);

}  // namespace wendro::gtk
