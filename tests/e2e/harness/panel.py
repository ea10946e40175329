"""A desktop panel as a user has it: xfce4-panel with its status tray, on the case's display and bus.

The status tray hosts StatusNotifierItems and is the bus's StatusNotifierWatcher. The panel reads its layout
from xfconf; without a user's profile, the layout (one panel along the top edge holding only the status tray)
is written into the panel's own XDG config folder, and that folder's xfconfd is started by the harness, since
the case's bus activates nothing.
"""

import os
import subprocess
import time

from . import display
from .procs import tree
from .tray import WATCHER
from .window import Window

XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"

HEIGHT = 32
ICON_SIZE = 24

_PANEL_XML = f"""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{HEIGHT}"/>
      <property name="icon-size" type="uint" value="{ICON_SIZE}"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.2"/>
        <value type="double" value="0.2"/>
        <value type="double" value="0.2"/>
        <value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
      <property name="menu-is-primary" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""

# The panel's plain background colour (background-rgba above), to tell the icons from it in a screenshot.
BACKGROUND = (51, 51, 51)


class Panel:
    """xfce4-panel along the top edge of the screen with the status tray as its only plugin."""

    def __init__(self, session, timeout=20):
        self._s = session
        self.user = session.new_user()
        channel = os.path.join(self.user.config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
            f.write(_PANEL_XML)
        self.env = dict(session.desktop_env)
        self.env.update(self.user.env())
        self.env.update({"GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1"})
        workdir = session.workdir
        if not os.access(XFCONFD, os.X_OK):
            raise RuntimeError(f"{XFCONFD} is missing (scripts/install-deps installs xfce4-panel and xfconf)")
        self.xfconfd = session.procs.spawn("xfconfd", [XFCONFD], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=open(os.path.join(workdir, "xfconfd.log"), "w"))
        self._wait(lambda: display.bus_has_name(self.env, "org.xfce.Xfconf"), timeout, "xfconfd on the bus",
                   self.xfconfd)
        self.proc = session.procs.spawn("xfce4-panel", ["xfce4-panel"], env=self.env, cwd=self.user.home,
                                        stdout=open(os.path.join(workdir, "panel.out"), "w"),
                                        stderr=open(os.path.join(workdir, "panel.log"), "w"))
        self._wait(lambda: display.bus_has_name(self.env, WATCHER), timeout,
                   "the status tray's watcher (see panel.log)", self.proc)
        self.window = session.x.wait_window(pid=self.proc.pid, timeout=timeout, alive=self.alive)

    def _wait(self, check, timeout, what, proc):
        deadline = time.monotonic() + timeout
        while not check():
            if proc.poll() is not None:
                raise RuntimeError(f"{what}: the process ended with {proc.returncode}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"{what} did not come within {timeout} s")
            time.sleep(0.05)

    def alive(self):
        return self.proc.poll() is None

    def geometry(self):
        return self.window.geometry()

    def screenshot(self, name="panel"):
        return self._s.screenshot(name, self.window)

    def icon_boxes(self, shot=None):
        """Boxes (x, y, width, height) in screen coordinates of the things drawn on the panel, left to right.

        Columns that differ from the plain background are grouped into runs; each run is one icon.
        """
        shot = shot or self.screenshot()
        px, py, _, _ = self.geometry()
        cols = []
        for x in range(shot.width):
            ys = [y for y in range(shot.height) if not _near(shot.pixel(x, y), BACKGROUND, 24)]
            cols.append((min(ys), max(ys)) if ys else None)
        boxes, start = [], None
        for x, c in enumerate(cols + [None]):
            if c is not None and start is None:
                start = x
            elif c is None and start is not None:
                top = min(cols[i][0] for i in range(start, x))
                bottom = max(cols[i][1] for i in range(start, x))
                boxes.append((px + start, py + top, x - start, bottom - top + 1))
                start = None
        return boxes

    def wait_icons(self, count=1, timeout=10, name="panel"):
        """Waits until at least `count` icons are drawn; answers their boxes (screenshot kept as `name`)."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot(name)
            boxes = [b for b in self.icon_boxes(shot) if b[2] >= 8 and b[3] >= 8]
            if len(boxes) >= count:
                return boxes
            if time.monotonic() > deadline:
                raise TimeoutError(f"the panel drew {len(boxes)} icon(s), not {count}, within {timeout} s "
                                   f"(see {name}.png)")
            time.sleep(0.1)

    def click(self, box, button=1):
        """Clicks the middle of a box through XTEST, as the user does."""
        x, y, w, h = box
        # Not --sync: it waits for a motion that never comes when the pointer is already there.
        self._s.x.xdotool("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.2)  # the panel's button sees the pointer enter first, as it would under a hand
        self._s.x.xdotool("click", button)

    def popups(self):
        """The panel's mapped override-redirect windows (an open menu), as Window objects."""
        found = []
        out = self._s.x.run("xwininfo", "-root", "-children", check=False)
        for line in out.splitlines():
            parts = line.split()
            if not parts or not parts[0].startswith("0x"):
                continue
            wid = int(parts[0], 16)
            info = self._s.x.run("xwininfo", "-id", str(wid), check=False)
            if "Map State: IsViewable" not in info or "Override Redirect State: yes" not in info:
                continue
            win = Window(self._s.x, wid)
            if win.pid() in (self.proc.pid, *self._children()):
                found.append(win)
        return found

    def _children(self):
        return tree(self.proc.pid)[1:]

    def wait_menu(self, timeout=10):
        """Waits for a menu the panel opened; answers its window."""
        deadline = time.monotonic() + timeout
        while True:
            menus = [w for w in self.popups() if w.size()[0] > 40 and w.size()[1] > 40]
            if menus:
                return menus[0]
            if time.monotonic() > deadline:
                raise TimeoutError(f"the panel opened no menu within {timeout} s")
            time.sleep(0.1)


def _near(rgb, ref, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb[:3], ref))
