"""Driving the program as a desktop does: a page the test drives command by command, another program's
window that holds the focus and records the keys it gets, and desktop commands (xdg-open) run as a user."""

import os
import re
import subprocess
import threading
import time

from . import hosts

# The events of the shell that the driven page reports as it hears them.
DRIVER_EVENTS = ("ptt:down", "ptt:up", "shell:ptt-status", "desktop-login-token", "deep-link")


class PageDriver:
    """The test's side of the "driver" scenario: the page runs the commands queued here, in order, and reports
    each answer and every event of DRIVER_EVENTS it hears."""

    def __init__(self, site, host=hosts.PRODUCTION):
        self.site = site
        self.host = host
        self._queue = []
        self._lock = threading.Lock()
        site.route("/__next", self._next, host=host)

    def _next(self, request):
        seq = int(request.args.get("seq", "0"))
        with self._lock:
            if 0 <= seq < len(self._queue):
                return dict(self._queue[seq], seq=seq)
        return {}

    def wait_ready(self, timeout=30):
        """The page listens to every event and polls for commands."""
        return self.site.wait_result("driver-ready", host=self.host, timeout=timeout)

    def call(self, command, args=None, timeout=15):
        """Runs a command from the page; answers the settled call ({ok, value} or {ok: False, error})."""
        with self._lock:
            seq = len(self._queue)
            self._queue.append({"command": command, "args": args or {}})
        got = self.site.wait_result("driver-answer", host=self.host, timeout=timeout,
                                    where=lambda r: r.data.get("seq") == seq)
        return got.data["result"]

    def events(self, name=None, since=0.0):
        """Payloads of the events the page heard (after `since`, a time.monotonic()), in order of arrival."""
        return [r.data["payload"] for r in self.site.find_results("driver-event", self.host, since)
                if name is None or r.data["event"] == name]

    def event_times(self, name, since=0.0):
        return [r.t for r in self.site.find_results("driver-event", self.host, since) if r.data["event"] == name]

    def wait_events(self, name, count=1, since=0.0, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            got = self.events(name, since)
            if len(got) >= count:
                return got
            if time.monotonic() > deadline:
                raise TimeoutError(f"{count} {name!r} event(s) expected within {timeout} s; heard: "
                                   f"{[(r.data['event'], r.data['payload']) for r in self.site.find_results('driver-event', self.host, since)]}")
            time.sleep(0.05)


class KeyTarget:
    """A small window of another program (xev) that takes the focus and records every key it receives."""

    NAME = "wendro-key-target"

    def __init__(self, session):
        self.x = session.x
        self.path = os.path.join(session.workdir, "key-target.txt")
        self.proc = session.procs.spawn("xev", ["xev", "-event", "keyboard", "-name", self.NAME],
                                        env=session.desktop_env, stdout=open(self.path, "w"),
                                        stderr=subprocess.STDOUT)
        self.window = self.x.wait_window(name=f"^{self.NAME}$", timeout=10)

    def focus(self):
        """Gives it the focus; answers once the window manager reports it active."""
        self.window.activate()
        deadline = time.monotonic() + 5
        while self.active_window() != self.window.id:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{self.NAME} did not take the focus; active: {hex(self.active_window() or 0)}")
            time.sleep(0.05)

    def active_window(self):
        out = self.x.run("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def presses(self, keysym):
        """How many KeyPress events of `keysym` (an X keysym name such as F8 or Alt_L) it received."""
        with open(self.path, errors="replace") as f:
            text = f.read()
        return len(re.findall(r"KeyPress event.*?\n.*?\n.*?keysym 0x[0-9a-f]+, " + re.escape(keysym) + r"\)", text))

    def hold(self, key, seconds):
        """Holds a key through XTEST for `seconds` (the server's auto-repeat runs meanwhile), then lets it go."""
        self.x.xdotool("keydown", key)
        try:
            time.sleep(seconds)
        finally:
            self.x.xdotool("keyup", key)


def run_as(session, user, *cmd, timeout=15, env=None):
    """Runs a desktop command (xdg-open, gio) with a user's HOME/XDG folders on the case's display and bus."""
    full = dict(session.desktop_env)
    full.update(user.env())
    # Without a registered handler xdg-open falls back to any web browser it finds; a case never starts one.
    full.update({"GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory", "BROWSER": "/bin/false"})
    full.update(env or {})
    return subprocess.run(list(cmd), env=full, cwd=user.home, capture_output=True, text=True, timeout=timeout)
