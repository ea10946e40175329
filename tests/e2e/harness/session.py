"""One case's world: the fixture server, the desktop, users with fresh HOME/XDG folders, and the programs."""

import configparser
import glob
import os
import re
import shutil
import subprocess
import time

from . import display, image, procs
from .fixture import FixtureServer
from .window import X

APP_ID = "ru.wendro.desktop"


class User:
    """A fresh HOME with its own XDG folders, a runtime folder and a temporary folder."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.state = os.path.join(self.home, ".local", "state")
        self.runtime = os.path.join(root, "runtime")
        self.tmp = os.path.join(root, "tmp")
        for d in (self.config, self.data, self.cache, self.state, self.tmp):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)

    @property
    def app_data(self):
        """The program's roaming folder: the page's store files."""
        return os.path.join(self.config, APP_ID)

    @property
    def app_local_data(self):
        """The program's local folder: origin.json and the webview's data."""
        return os.path.join(self.data, APP_ID)

    def record_handler(self, mime_types=("x-scheme-handler/http", "x-scheme-handler/https",
                                         "x-scheme-handler/mailto", "x-scheme-handler/tel"), name="url-recorder"):
        """Makes a desktop entry of this user the default handler of mime_types; answers a HandlerRecord.

        What the desktop asks the handler to open is recorded instead of opened (nothing leaves the case).
        """
        record = HandlerRecord(os.path.join(self.root, f"{name}.txt"))
        script = os.path.join(self.root, f"{name}.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nenv -0 > "{record.env_path}"\n'
                    f'for a in "$@"; do printf \'%s\\n\' "$a" >> "{record.path}"; done\n')
        os.chmod(script, 0o755)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, f"{name}.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=URL recorder\nExec={script} %u\nNoDisplay=true\n"
                    f"MimeType={';'.join(mime_types)};\n")
        mimeapps = configparser.ConfigParser(interpolation=None)
        mimeapps.optionxform = str
        path = os.path.join(self.config, "mimeapps.list")
        mimeapps.read(path)
        if not mimeapps.has_section("Default Applications"):
            mimeapps.add_section("Default Applications")
        for m in mime_types:
            mimeapps.set("Default Applications", m, f"{name}.desktop")
        with open(path, "w") as f:
            mimeapps.write(f, space_around_delimiters=False)
        return record

    def env(self):
        return {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_CACHE_HOME": self.cache, "XDG_STATE_HOME": self.state, "XDG_RUNTIME_DIR": self.runtime,
                "TMPDIR": self.tmp}


class HandlerRecord:
    """What a recording handler was asked to open, one argument a line."""

    def __init__(self, path):
        self.path = path
        self.env_path = path + ".env"

    def environment(self):
        """The environment of the handler's last start."""
        entries = [e for e in _read(self.env_path).split("\0") if e]
        return dict(e.split("=", 1) for e in entries)

    def urls(self):
        return _read(self.path).splitlines()

    def wait_url(self, where=lambda url: True, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = [u for u in self.urls() if where(u)]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise TimeoutError(f"the handler was not asked to open a matching URL within {timeout} s; "
                                   f"asked: {self.urls()}")
            time.sleep(0.05)


class App:
    """A started program: its process, its own executable folder, its output and its log."""

    def __init__(self, session, proc, exe, user, out_dir, started):
        self.session = session
        self.proc = proc
        self.pid = proc.pid
        self.exe = exe
        self.exe_dir = os.path.dirname(exe)
        self.user = user
        self.started = started       # time.monotonic() just before the spawn
        self.stdout_path = os.path.join(out_dir, "stdout.txt")
        self.stderr_path = os.path.join(out_dir, "stderr.txt")
        self.returncode = None

    def __repr__(self):
        return f"App({os.path.basename(self.exe)}, pid {self.pid})"

    # --- process

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=10):
        """Waits for the process to end and answers its exit code."""
        try:
            self.returncode = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self} still runs after {timeout} s") from None
        return self.returncode

    def pids(self):
        return procs.tree(self.pid)

    def pss_kib(self):
        return procs.pss_kib(self.pids())

    def stdout(self):
        return _read(self.stdout_path)

    def stderr(self):
        return _read(self.stderr_path)

    # --- window

    def wait_window(self, name="^Wendro$", timeout=15):
        """The program's visible window whose title matches `name` (a regular expression)."""
        win = self.session.x.wait_window(pid=self.pid, name=name, timeout=timeout, alive=self.alive)
        return win

    def windows(self):
        return self.session.x.search(pid=self.pid)

    # --- diagnostic log

    @property
    def logs_dir(self):
        return os.path.join(self.exe_dir, "logs")

    def log_files(self):
        return sorted(glob.glob(os.path.join(self.logs_dir, "shell-*.log")), key=os.path.getmtime)

    def log_path(self, timeout=10):
        """The newest log file; waits for it to appear."""
        deadline = time.monotonic() + timeout
        while True:
            files = self.log_files()
            if files:
                return files[-1]
            if time.monotonic() > deadline:
                raise TimeoutError(f"no shell-*.log in {self.logs_dir} within {timeout} s")
            time.sleep(0.05)

    def log_text(self):
        files = self.log_files()
        return _read(files[-1]) if files else ""

    def log_messages(self):
        """The newest log's lines without their "[seconds] " prefix."""
        out = []
        for line in self.log_text().splitlines():
            if line.startswith("[") and "] " in line:
                line = line.split("] ", 1)[1]
            out.append(line)
        return out

    def wait_log_quiet(self, quiet=1.0, timeout=15):
        """Waits until the log has not grown for `quiet` seconds; answers its text."""
        deadline = time.monotonic() + timeout
        text, since = self.log_text(), time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise TimeoutError(f"the log kept growing for {timeout} s")
            time.sleep(0.05)
            now = self.log_text()
            if now != text:
                text, since = now, time.monotonic()
        return text

    def wait_log(self, text, timeout=10):
        """Waits for a log line that contains `text`; answers the line's message."""
        deadline = time.monotonic() + timeout
        while True:
            for m in self.log_messages():
                if text in m:
                    return m
            if time.monotonic() > deadline:
                tail = "\n  ".join(self.log_messages()[-20:])
                raise TimeoutError(f"no log line with {text!r} within {timeout} s; log ends:\n  {tail}")
            time.sleep(0.05)


def _read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Session:
    """Starts the fixture server, the display (virtual unless `real_display`) and the bus; stops all by pid."""

    def __init__(self, ns, programs, artifacts, real_display=None):
        self.ns = ns
        self.workdir = ns.workdir
        self.programs = programs  # name -> built executable
        self.artifacts = artifacts
        self.procs = procs.Procs()
        self.apps = []
        self._users = 0
        self._user = None
        self._installs = {}
        self._real_display = real_display
        self.dunst = None
        self.panel = None
        self._tray_host = None
        self.site = None
        self.display = None
        self.bus = None

    def __enter__(self):
        try:
            self.site = FixtureServer(self.ns, os.path.join(self.workdir, "requests.jsonl")).start()
            base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                    "HOME": os.path.join(self.workdir, "desktop-home")}
            os.makedirs(base["HOME"], exist_ok=True)
            if self._real_display:
                self.display = self._real_display
                if os.environ.get("XAUTHORITY"):
                    base["XAUTHORITY"] = os.environ["XAUTHORITY"]
            else:
                self.display = display.start_xvfb(self.procs, self.workdir)
            base["DISPLAY"] = self.display
            self.bus = display.start_bus(self.procs, self.workdir, base)
            base["DBUS_SESSION_BUS_ADDRESS"] = self.bus
            self.desktop_env = base
            self.x = X(base)
            if not self._real_display:
                display.start_openbox(self.procs, self.workdir, base)
                display.wait_wm(base)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.procs.stop_all()
        if self.site is not None:
            self.site.stop()
            self.site = None

    # --- users and installs

    @property
    def user(self):
        """The case's default user; every start uses it unless given another."""
        if self._user is None:
            self._user = self.new_user()
        return self._user

    def new_user(self):
        self._users += 1
        return User(os.path.join(self.workdir, f"user{self._users}"))

    def install(self, program="wendro", fresh=False):
        """A copy of the program in a folder of its own (its "logs" folder goes beside it); one per program."""
        if program in self._installs and not fresh:
            return self._installs[program]
        if program not in self.programs:
            raise RuntimeError(f"program {program!r} was not given (--exe / --exe-dir); known: {sorted(self.programs)}")
        if not os.path.exists(self.ns.outside(self.programs[program])):
            raise RuntimeError(f"{self.programs[program]} is not built (cmake --build ... --target {program})")
        folder = os.path.join(self.workdir, f"install-{program}-{len(self._installs) + 1}")
        os.makedirs(folder)
        exe = os.path.join(folder, os.path.basename(self.programs[program]))
        shutil.copy2(self.ns.outside(self.programs[program]), exe)
        self._installs[program] = exe
        return exe

    # --- programs

    def start(self, program="wendro", args=(), env=None, user=None, exe=None):
        """Starts a program with a user's HOME/XDG folders on the case's display and bus.

        env: extra variables; a value of None removes the variable (e.g. {"DISPLAY": None}).
        """
        user = user or self.user
        exe = exe or self.install(program)
        full = dict(self.desktop_env)
        full.update(user.env())
        full.update({"GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS", "G_MESSAGES_DEBUG"):
            if k in os.environ:
                full[k] = os.environ[k]
        for k, v in (env or {}).items():
            if v is None:
                full.pop(k, None)
            else:
                full[k] = v
        out_dir = os.path.join(self.workdir, f"run{len(self.apps) + 1}-{program}")
        os.makedirs(out_dir)
        started = time.monotonic()
        proc = self.procs.spawn(program, [exe, *args], env=full, cwd=user.home,
                                stdout=open(os.path.join(out_dir, "stdout.txt"), "w"),
                                stderr=open(os.path.join(out_dir, "stderr.txt"), "w"))
        app = App(self, proc, exe, user, out_dir, started)
        self.apps.append(app)
        return app

    def start_scenario(self, scenario, **start):
        """Starts the program with the site's pages on `scenario` and waits for its window; answers (App, Window).

        `start`: what start() takes.
        """
        self.site.scenario = scenario
        app = self.start(**start)
        return app, app.wait_window()

    def stop(self, app, grace=3.0):
        """Ends a program by its pid (SIGTERM, then SIGKILL), with what it started."""
        self.procs.stop(app.proc, grace)

    def watch_windows(self):
        """Records every window the window manager takes from now on; answers a WindowWatch."""
        path = os.path.join(self.workdir, f"clients-{len(self.apps)}.txt")
        self.procs.spawn("xprop-spy", ["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], env=self.desktop_env,
                         stdout=open(path, "w"), stderr=subprocess.DEVNULL)
        watch = WindowWatch(path)
        watch.wait_started()
        return watch

    def start_dunst(self):
        if self.dunst is None:
            self.dunst = display.Dunst(self.procs, self.workdir, self.desktop_env)
        return self.dunst

    # --- the tray and the bus as a panel sees them

    def tray(self):
        """A TrayHost on the case's bus: finds StatusNotifierItems, reads and clicks them like a panel."""
        if self._tray_host is None:
            from .tray import TrayHost
            self._tray_host = TrayHost(self.bus)
        return self._tray_host

    def start_panel(self):
        """xfce4-panel with its status tray (the bus's StatusNotifierWatcher) on the case's display."""
        if self.panel is None:
            from .panel import Panel
            self.panel = Panel(self)
        return self.panel

    def record_signals(self, interface, member=None):
        """Records the signals of `interface` seen on the bus from now on; answers a SignalRecord."""
        from .tray import SignalRecord
        return SignalRecord(self.procs, self.workdir, self.desktop_env, interface, member)

    def record_launcher_entry(self):
        """Records the launcher-entry Update signals (the count a dock shows); answers a LauncherEntryRecord."""
        from .tray import LauncherEntryRecord
        return LauncherEntryRecord(self.procs, self.workdir, self.desktop_env)

    def start_test_item(self, item_id, tooltip, labels):
        """A stand-alone StatusNotifierItem (no program involved) with a menu of `labels` ("-": a separator).

        Answers a TestItem whose events() are what it was asked: "activate X Y", "clicked LABEL", ...
        """
        from .tray import TOOLS
        out = os.path.join(self.workdir, f"item-{item_id}.txt")
        proc = self.procs.spawn("sni-item", ["/usr/bin/python3", os.path.join(TOOLS, "sni_item.py"), item_id, tooltip,
                                             *labels], env=self.desktop_env, stdout=open(out, "w"),
                                stderr=open(out + ".err", "w"))
        item = TestItem(proc, out)
        item.wait_event(lambda e: e.startswith("ready "))
        return item

    # --- pictures

    def screenshot(self, name="screen", window=None):
        """The screen (or one window's area) as an Image; also kept as <name>.png in the case's folder."""
        shot = image.grab(self.desktop_env)
        if window is not None:
            shot = shot.crop(*window.geometry())
        return shot.save_png(os.path.join(self.workdir, f"{name}.png"))

    def keep(self, shot):
        """Keeps a screenshot among the case's artifacts even when the case passes; answers the kept path."""
        os.makedirs(self.artifacts, exist_ok=True)
        kept = os.path.join(self.artifacts, os.path.basename(shot.path))
        shutil.copyfile(shot.path, kept)
        return kept

    def wait_screenshot(self, check, window=None, timeout=10, name="screen"):
        """Takes screenshots until check(image) holds and answers that image; the last one when time runs out.

        A page paints a moment after its load event, so a picture of it is taken this way.
        """
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot(name, window)
            if check(shot) or time.monotonic() > deadline:
                return shot
            time.sleep(0.1)


class TestItem:
    """The stand-alone StatusNotifierItem's process and what it reported, one event a line."""

    def __init__(self, proc, path):
        self.proc = proc
        self.path = path

    def events(self):
        return _read(self.path).splitlines()

    @property
    def bus_name(self):
        return next(e.split(" ", 1)[1] for e in self.events() if e.startswith("ready "))

    def wait_event(self, where, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = [e for e in self.events() if where(e)]
            if found:
                return found[0]
            if self.proc.poll() is not None and not found:
                raise RuntimeError(f"the test item ended ({self.proc.returncode}): {_read(self.path + '.err')}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"no matching event of the test item within {timeout} s; events: {self.events()}")
            time.sleep(0.05)


class WindowWatch:
    """The windows listed in _NET_CLIENT_LIST at any moment since the watch began (xprop -spy prints each change)."""

    def __init__(self, path):
        self._path = path
        self._initial = None

    def _snapshots(self):
        lines = _read(self._path).splitlines()
        return [set(int(w, 16) for w in re.findall(r"0x[0-9a-f]+", line)) for line in lines]

    def wait_started(self, timeout=5):
        deadline = time.monotonic() + timeout
        while not _read(self._path):
            if time.monotonic() > deadline:
                raise TimeoutError("xprop -spy printed nothing")
            time.sleep(0.01)
        self._initial = self._snapshots()[0]

    def new_windows(self):
        """Windows that were managed at some point after the watch began and not before."""
        seen = set().union(*self._snapshots())
        return seen - self._initial

