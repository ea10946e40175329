#include "platform/linux/gtk_key_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <string>
#include <utility>

#include "platform/core/log_sink.h"
#include "platform/linux/x_keysyms.h"

namespace wendro::gtk {
namespace {

KeycodeTable read_keycode_table(Display* display) {
  int min_keycode = 0;
  int max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  int per_keycode = 0;
  const int count = max_keycode - min_keycode + 1;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), count, &per_keycode);
  if (map == nullptr) return KeycodeTable{};
  KeycodeTable table = keycode_table(min_keycode, count, map, per_keycode);
  XFree(map);
  return table;
}

class XKeyWatch final : public port::KeyWatch {
 public:
  void run(port::KeyHandler handler) override;
};

void XKeyWatch::run(port::KeyHandler handler) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = XDisplayName(nullptr);
    platform_log("hook_thread: XOpenDisplay failed: cannot open display \"" + std::string(name ? name : "") +
                 "\"");
    return;
  }
  int xi_opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)) {
    platform_log("hook_thread: XInput2 unavailable: no XInputExtension");
    XCloseDisplay(display);
    return;
  }
  int major = 2;
  int minor = 0;
  if (XIQueryVersion(display, &major, &minor) != Success) {
    platform_log("hook_thread: XInput2 unavailable: server has XInput " + std::to_string(major) + "." +
                 std::to_string(minor));
    XCloseDisplay(display);
    return;
  }

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
  // Raw events are selected on the root window only; a selection there never takes keys from others.
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  KeycodeTable table = read_keycode_table(display);
  XSync(display, False);
  platform_log("hook_thread: XInput2 raw key events installed");

  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      table = read_keycode_table(display);
      continue;
    }
    if (event.type != GenericEvent || event.xcookie.extension != xi_opcode) continue;
    if (!XGetEventData(display, &event.xcookie)) continue;
    const int type = event.xcookie.evtype;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      const int keycode = raw->detail;
      const std::uint32_t vk = keycode >= 0 && keycode < static_cast<int>(table.size()) ? table[keycode] : 0;
      if (vk != 0) handler(vk, type == XI_RawKeyPress);
    }
    XFreeEventData(display, &event.xcookie);
  }
}

}  // namespace

void prepare_x_threads() {
  XInitThreads();
}

port::KeyWatch& x_key_watch() {
  static auto* watch = new XKeyWatch();
  return *watch;
}

}  // namespace wendro::gtk
