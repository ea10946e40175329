"""Windows on the case's display: finding them, reading their geometry and properties, acting on them."""

import ctypes
import re
import subprocess
import time

# _NET_WM_STATE atoms of a minimized and of a maximized window.
HIDDEN = "_NET_WM_STATE_HIDDEN"
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


class X:
    """Runs X tools against one display."""

    def __init__(self, env):
        self.env = env
        self._lib = None

    def run(self, *cmd, timeout=10, check=True):
        done = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def xdotool(self, *args, timeout=10):
        return self.run("xdotool", *map(str, args), timeout=timeout)

    def clients(self):
        """Window ids the window manager manages (_NET_CLIENT_LIST)."""
        out = self.run("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def search(self, pid=None, name=None):
        """Visible windows of pid (by _NET_WM_PID) whose title matches the regular expression `name`."""
        args = ["search", "--onlyvisible"]
        args += ["--pid", str(pid)] if pid is not None else ["--name", name or "."]
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10)
        found = [Window(self, int(w)) for w in done.stdout.split()]
        if name is not None:
            found = [w for w in found if re.search(name, w.title())]
        return found

    def wait_window(self, pid=None, name=None, timeout=15, alive=None):
        deadline = time.monotonic() + timeout
        while True:
            found = self.search(pid, name)
            if found:
                return found[0]
            if alive is not None and not alive():
                raise RuntimeError("the program ended before its window appeared")
            if time.monotonic() > deadline:
                raise TimeoutError(f"no window (pid {pid}, name {name!r}) within {timeout} s; "
                                   f"managed windows: {[hex(w) for w in self.clients()]}")
            time.sleep(0.05)

    def key(self, *keys):
        """Key presses through XTEST, as a user types them (to the focused window)."""
        self.xdotool("key", "--clearmodifiers", *keys)

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        v = dict(line.split("=", 1) for line in out.split())
        return int(v["X"]), int(v["Y"])

    def send_client_message(self, window, message, data):
        """Sends a client message to the root window on behalf of `window` (how pagers ask the window manager)."""
        lib = self._xlib()
        dpy = lib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not dpy:
            raise RuntimeError("cannot open the display")
        try:
            ev = _XClientMessageEvent()
            ev.type = 33  # ClientMessage
            ev.send_event = 1
            ev.display = dpy
            ev.window = window
            ev.message_type = lib.XInternAtom(dpy, message.encode(), 0)
            ev.format = 32
            for i, v in enumerate(data[:5]):
                ev.data[i] = v
            root = lib.XDefaultRootWindow(dpy)
            mask = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
            union = _XEvent()
            ctypes.memmove(ctypes.byref(union), ctypes.byref(ev), ctypes.sizeof(ev))
            if not lib.XSendEvent(dpy, root, 0, mask, ctypes.byref(union)):
                raise RuntimeError(f"XSendEvent {message} failed")
            lib.XFlush(dpy)
        finally:
            lib.XCloseDisplay(dpy)

    def _xlib(self):
        if self._lib is None:
            lib = ctypes.cdll.LoadLibrary("libX11.so.6")
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XInternAtom.restype = ctypes.c_ulong
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XDefaultRootWindow.restype = ctypes.c_ulong
            lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
            lib.XFlush.argtypes = [ctypes.c_void_p]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            self._lib = lib
        return self._lib


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("pad", ctypes.c_long * 24)]


class Window:
    def __init__(self, x, wid):
        self.x = x
        self.id = wid

    def __repr__(self):
        return f"Window({hex(self.id)})"

    # --- reading

    def title(self):
        return self.x.run("xdotool", "getwindowname", str(self.id), check=False).strip()

    def geometry(self):
        """(x, y, width, height) of the window's client area, position on the root window."""
        out = self.x.run("xwininfo", "-id", str(self.id))
        v = {k.strip(): val.strip() for k, val in (line.split(":", 1) for line in out.splitlines() if ":" in line)}
        return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]),
                int(v["Height"]))

    def size(self):
        return self.geometry()[2:]

    def prop(self, name):
        """A property's values as a list of texts ([] when unset), e.g. prop("_NET_WM_STATE")."""
        out = self.x.run("xprop", "-id", str(self.id), name, check=False).strip()
        if "not found" in out or "no such atom" in out or "=" not in out:
            return []
        return [v.strip().strip('"') for v in out.split("=", 1)[1].split(",")]

    def wm_state(self):
        """The _NET_WM_STATE atoms, e.g. {"_NET_WM_STATE_MAXIMIZED_VERT", ...}."""
        return set(self.prop("_NET_WM_STATE"))

    def motif_hints(self):
        """_MOTIF_WM_HINTS as integers (flags, functions, decorations, input mode, status), or None."""
        values = self.prop("_MOTIF_WM_HINTS")
        return [int(v, 0) for v in values] if values else None

    def decorated(self):
        """Whether the window asks for decorations (no _MOTIF_WM_HINTS decorations flag means it does)."""
        hints = self.motif_hints()
        return not (hints and hints[0] & 2 and hints[2] == 0)

    def frame_extents(self):
        """(left, right, top, bottom) of the window manager's frame, as the window manager reports it."""
        values = self.prop("_NET_FRAME_EXTENTS")
        return tuple(int(v) for v in values) if values else None

    def icons(self):
        """The window's _NET_WM_ICON pictures as [(width, height, [(r, g, b, a), ...])], rows top to bottom."""
        out = self.x.run("xprop", "-id", str(self.id), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON", check=False)
        if "=" not in out:
            return []
        values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
        icons, i = [], 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            pixels = values[i + 2:i + 2 + w * h]
            icons.append((w, h, [((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24) for p in pixels]))
            i += 2 + w * h
        return icons

    def pid(self):
        values = self.prop("_NET_WM_PID")
        return int(values[0]) if values else None

    def visible(self):
        out = self.x.run("xwininfo", "-id", str(self.id), check=False)
        return "IsViewable" in out

    # --- acting

    def activate(self):
        self.x.xdotool("windowactivate", "--sync", self.id)

    def resize(self, width, height):
        """Asks for a new size through the window manager, as a user's drag would."""
        self.x.xdotool("windowsize", self.id, width, height)

    def move(self, x, y):
        self.x.xdotool("windowmove", self.id, x, y)

    def key(self, *keys):
        """Focuses the window and types keys through XTEST (the window manager's bindings see them, e.g. alt+F4)."""
        self.activate()
        self.x.key(*keys)

    def click(self, x, y, button=1, count=1):
        """Clicks at (x, y) relative to the window's client area."""
        self.x.xdotool("mousemove", "--window", self.id, x, y, "click", "--repeat", count, button)

    def drag(self, x, y, dx, dy, button=1, steps=10, after_press=None):
        """Presses at (x, y) in the window, moves by (dx, dy) in steps, releases. `after_press`, when given,
        runs between the press and the first move (to wait until the page has taken the press)."""
        self.x.xdotool("mousemove", "--window", self.id, x, y, "mousedown", button)
        if after_press:
            after_press()
        ox, oy = self.x.pointer()
        for i in range(1, steps + 1):
            self.x.xdotool("mousemove", ox + dx * i // steps, oy + dy * i // steps)
            time.sleep(0.02)
        self.x.xdotool("mouseup", button)

    def close(self):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW), as a taskbar's close item does."""
        self.x.send_client_message(self.id, "_NET_CLOSE_WINDOW", [int(time.time() * 1000) & 0xFFFFFFFF, 2])

    def wait(self, predicate, timeout=5, what="the window's state"):
        """Polls predicate(self) until it holds; answers its last value or raises after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate(self)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"{what} did not come within {timeout} s")
            time.sleep(0.05)
