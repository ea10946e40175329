"""The desktop of a case: Xvfb with openbox, a private D-Bus session bus, and dunst when a case asks for it."""

import json
import os
import select
import subprocess
import time

SCREEN = (1920, 1080)

# A session bus with no service folders: nothing is activated (the accessibility bus included), so nothing the
# webview starts writes to a real home.
_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

_DUNST_CONFIG = """[global]
    monitor = 0
    follow = none
    width = 300
    origin = top-right
    offset = 10x40
    font = Monospace 9
    format = "<b>%s</b>\\n%b"
    show_indicators = no
    history_length = 100
    sticky_history = yes
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
"""


def _read_line(stream, timeout, what):
    """One line from a child's pipe, or an error after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError(f"{what} did not start within {timeout} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what} ended before it was ready")
        data += chunk
    return data.decode().strip()


def start_xvfb(procs, workdir):
    """Starts Xvfb on a free display and answers ":N"."""
    read_fd, write_fd = os.pipe()
    proc = procs.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                "-nolisten", "tcp", "-noreset", "+extension", "XTEST", "-extension", "GLX"],
                       pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                       stderr=open(os.path.join(workdir, "xvfb.log"), "w"))
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as stream:
        number = _read_line(stream, 10, "Xvfb")
    if proc.poll() is not None:
        raise RuntimeError("Xvfb ended at start")
    return f":{number}"


def start_openbox(procs, workdir, env):
    procs.spawn("openbox", ["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(workdir, "openbox.log"), "w"))


def wait_wm(env, timeout=10):
    """Waits until the window manager has taken the screen (it announces itself on the root window)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                             text=True).stdout
        if "window id" in out:
            return
        time.sleep(0.02)
    raise TimeoutError(f"the window manager did not start within {timeout} s")


def start_bus(procs, workdir, env):
    """Starts a private session bus and answers its address."""
    config = os.path.join(workdir, "session-bus.conf")
    with open(config, "w") as f:
        f.write(_BUS_CONFIG.format(socket=os.path.join(workdir, "bus")))
    proc = procs.spawn("dbus-daemon", ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                       env=env, stdout=subprocess.PIPE, stderr=open(os.path.join(workdir, "dbus.log"), "w"))
    return _read_line(proc.stdout, 10, "dbus-daemon")


def bus_has_name(env, name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                         env=env, capture_output=True, text=True, timeout=10).stdout
    return "true" in out


class Dunst:
    """The notification server on the case's display and bus."""

    def __init__(self, procs, workdir, env, timeout=10):
        self._env = env
        config = os.path.join(workdir, "dunstrc")
        with open(config, "w") as f:
            f.write(_DUNST_CONFIG)
        self.proc = procs.spawn("dunst", ["dunst", "-config", config], env=env, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(workdir, "dunst.log"), "w"))
        deadline = time.monotonic() + timeout
        while not bus_has_name(env, "org.freedesktop.Notifications"):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("dunst did not take org.freedesktop.Notifications (see dunst.log)")
            time.sleep(0.05)

    def wait_window(self, x, timeout=10):
        """The window dunst draws its notifications in, once it is on screen (a Window of `x`)."""
        from .window import Window
        deadline = time.monotonic() + timeout
        while True:
            ids = x.run("xdotool", "search", "--onlyvisible", "--class", "Dunst", check=False).split()
            if ids:
                return Window(x, int(ids[0]))
            if time.monotonic() > deadline:
                raise TimeoutError(f"dunst showed no window within {timeout} s")
            time.sleep(0.05)

    def _ctl(self, *args):
        return subprocess.run(["dunstctl", *args], env=self._env, capture_output=True, text=True, timeout=10).stdout

    def close_all(self):
        self._ctl("close-all")

    def history(self):
        """Closed notifications, newest first, as [{"appname", "summary", "body", ...}] of plain values.

        dunst lists only closed notifications: this closes the shown ones first.
        """
        self.close_all()
        data = json.loads(self._ctl("history") or '{"data": [[]]}')
        return [{k: v.get("data") for k, v in n.items()} for n in data["data"][0]]

    def wait_notification(self, where=lambda n: True, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = [n for n in self.history() if where(n)]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise TimeoutError(f"no matching notification within {timeout} s; history: {self.history()}")
            time.sleep(0.1)
