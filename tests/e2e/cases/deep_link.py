"""Desktop login, deep links and the single-instance hand-over with the real program: the login page opened in
the desktop's browser, "wendro://" links opened by the desktop (xdg-open) reaching the running program through a
second start, a second start without a link bringing the window forward, links given at the first start, and
damaged messages on the hand-over socket."""

import os
import re
import socket
import subprocess
import time

from harness import case, hosts
from harness.desktop import PageDriver, run_as
from harness.session import APP_ID

HIDDEN = "_NET_WM_STATE_HIDDEN"
NONCE_OK = "deep_link: open — nonce OK, forwarding token to WebView"
NONCE_BAD = "deep_link: open — unknown/expired nonce, ignored"


def messages(path):
    """One program's log lines without their time. Every start writes a log file of its own, so a case that
    starts the program twice reads the first one's file by its path."""
    with open(path, errors="replace") as f:
        return [line.split("] ", 1)[1] if line.startswith("[") and "] " in line else line
                for line in f.read().splitlines()]


def wait_messages(path, where, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        got = messages(path)
        if where(got):
            return got
        if time.monotonic() > deadline:
            tail = "\n  ".join(got[-25:])
            raise TimeoutError(f"the log did not reach the expected state within {timeout} s; it ends:\n  {tail}")
        time.sleep(0.05)


def xdg_open(s, url):
    """Opens a link as the desktop does; the registered handler is the program's second start."""
    # As a GNOME session opens it (through gio): xdg-open's generic mode cannot start an Exec line whose
    # program is quoted, as the desktop entry's is.
    done = run_as(s, s.user, "xdg-open", url, timeout=20, env={"XDG_CURRENT_DESKTOP": "GNOME"})
    assert done.returncode == 0, (url, done.returncode, done.stdout, done.stderr)
    return done


def start_driven(s, *args, browser=False):
    s.site.scenario = "driver"
    page = PageDriver(s.site)
    recorder = s.user.record_handler() if browser else None
    app = s.start(args=args)
    win = app.wait_window()
    log = app.log_path()
    page.wait_ready()
    return page, app, win, log, recorder


def assert_registered(s):
    """The scheme registration written at start: the desktop entry names the scheme and starts this executable
    with the link, and it is the scheme's default."""
    entry_path = os.path.join(s.user.data, "applications", f"{APP_ID}.desktop")
    with open(entry_path) as f:
        entry = f.read()
    assert re.search(r"^MimeType=([^\n]*;)?x-scheme-handler/wendro;", entry, re.M), entry
    exe = s.install()
    assert re.search(r'^Exec="' + re.escape(exe) + r'" %u$', entry, re.M), entry
    with open(os.path.join(s.user.config, "mimeapps.list")) as f:
        mimeapps = f.read()
    assert re.search(rf"^x-scheme-handler/wendro={re.escape(APP_ID)}\.desktop;?$", mimeapps, re.M), mimeapps
    # The browser recorder's own defaults are kept.
    assert "x-scheme-handler/https=url-recorder.desktop" in mimeapps, mimeapps


@case(timeout=120)
def deep_link_desktop_login_round_trip(s):
    page, app, win, log, browser = start_driven(s, browser=True)
    watch = s.watch_windows()
    assert_registered(s)

    begun = page.call("wendro_begin_login")
    assert begun["ok"] and re.fullmatch(r"[0-9a-f]{32}", begun["value"] or ""), begun
    nonce = begun["value"]
    opened = browser.wait_url(lambda u: "/desktop-login" in u)
    assert opened == f"https://{hosts.PRODUCTION}/desktop-login?nonce={nonce}", opened

    # The browser's redirect back: a second start hands the link over and the page gets the token once.
    t0 = time.monotonic()
    xdg_open(s, f"wendro://open?nonce={nonce}&token=t1")
    assert page.wait_events("desktop-login-token", since=t0) == [{"token": "t1"}]
    # The hand-over routes the link twice: the second pass finds the nonce used.
    lines = wait_messages(log, lambda m: NONCE_OK in m and NONCE_BAD in m[m.index(NONCE_OK):])
    assert lines.count(NONCE_OK) == 1, lines
    time.sleep(0.5)
    assert page.events("desktop-login-token", since=t0) == [{"token": "t1"}], page.events(since=t0)
    assert "deep_link: received wendro://open" in lines, lines

    # The same link again: refused on both passes, no token.
    t1 = time.monotonic()
    bad_before = messages(log).count(NONCE_BAD)
    xdg_open(s, f"wendro://open?nonce={nonce}&token=t1")
    wait_messages(log, lambda m: m.count(NONCE_BAD) >= bad_before + 2)
    time.sleep(0.5)
    assert page.events("desktop-login-token", since=t1) == [], page.events(since=t1)
    assert messages(log).count(NONCE_OK) == 1

    # No later start opened a window, and the token never reached a log.
    assert [w for w in watch.new_windows() if w != win.id] == [], watch.new_windows()
    for name in os.listdir(app.logs_dir):
        with open(os.path.join(app.logs_dir, name), errors="replace") as f:
            assert not re.search(r"(?<![0-9A-Za-z])t1(?![0-9A-Za-z])", f.read()), f"token in {name}"
    assert app.alive()


@case(timeout=90)
def deep_link_route_through_the_hand_over_reaches_the_page_twice(s):
    page, app, win, log, _ = start_driven(s)
    t0 = time.monotonic()
    xdg_open(s, "wendro://channel/42?x=1&x=2")
    want = {"kind": "channel", "path": "/42", "query": {"x": "2"}}
    assert page.wait_events("deep-link", count=2, since=t0) == [want, want]
    time.sleep(0.5)
    assert page.events("deep-link", since=t0) == [want, want], page.events(since=t0)
    got = messages(log)
    assert got.count("deep_link: forwarding kind=channel to web router") == 2, got
    assert "deep_link: received wendro://channel/42" in got, got
    assert not any("x=1" in m or "x=2" in m for m in got), "the query is never logged"
    assert app.alive()


@case(timeout=90)
def deep_link_second_start_without_link_brings_the_window_forward(s):
    page, app, win, log, _ = start_driven(s)
    watch = s.watch_windows()
    s.x.xdotool("windowminimize", "--sync", win.id)
    win.wait(lambda w: HIDDEN in w.wm_state(), what="minimized")

    t0 = time.monotonic()
    second = s.start()
    assert second.wait_exit(15) == 0, second.stderr()
    win.wait(lambda w: HIDDEN not in w.wm_state() and w.visible(), timeout=10, what="shown and un-minimized")
    assert [w for w in watch.new_windows() if w != win.id] == [], "the second start opens no window"
    time.sleep(0.5)
    assert page.events(since=t0) == [], page.events(since=t0)
    assert app.alive()


@case(timeout=90)
def deep_link_first_start_with_one_link_routes_it_after_setup(s):
    page, app, win, log, _ = start_driven(s, "wendro://channel/7")
    want = {"kind": "channel", "path": "/7", "query": {}}
    assert page.wait_events("deep-link", timeout=15) == [want]
    first = page.event_times("deep-link")[0]
    assert first - app.started >= 1.5, f"routed {first - app.started:.2f} s after the spawn"
    time.sleep(1.0)
    assert page.events("deep-link") == [want], "a start-up link is routed once"
    assert messages(log).count("deep_link: received wendro://channel/7") == 1
    # The page can also ask for the links the program was started with.
    current = page.call("plugin:deep-link|get_current")
    assert current["ok"] and current["value"] == ["wendro://channel/7"], current


@case(timeout=90)
def deep_link_first_start_with_two_links_routes_none(s):
    page, app, win, log, _ = start_driven(s, "wendro://channel/1", "wendro://channel/2")
    time.sleep(4.0)
    assert page.events("deep-link") == [], page.events()
    assert not any(m.startswith("deep_link: received") for m in messages(log)), messages(log)
    current = page.call("plugin:deep-link|get_current")
    assert current["ok"] and current["value"] is None, current


SOCKET_REFUSED = {
    "too_long": "single_instance: refused a hand-over over 1048576 bytes",
    "silent": "single_instance: no hand-over within 2000 ms, closed",
    "unterminated": "single_instance: refused a hand-over without its terminating NUL",
    "invalid_utf8": "single_instance: invalid UTF-8 in a hand-over, replaced",
    "other_user": "single_instance: refused a peer of uid 65534",
}


def raw_peer(path, data, hold=0.0, close_write=True):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
        c.connect(path)
        try:
            c.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused while sending
        if hold:
            time.sleep(hold)
        if close_write:
            try:
                c.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        c.settimeout(5)
        try:
            while c.recv(65536):
                pass
        except OSError:
            pass


@case(timeout=120)
def deep_link_hand_over_socket_refuses_damaged_messages(s):
    page, app, win, log, _ = start_driven(s)
    path = os.path.join(s.user.runtime, f"{APP_ID}.sock")
    assert os.path.exists(path), os.listdir(s.user.runtime)
    exe = s.install()

    def count(line):
        return messages(log).count(line)

    def once(key, send):
        before = count(SOCKET_REFUSED[key])
        send()
        wait_messages(log, lambda m: m.count(SOCKET_REFUSED[key]) >= before + 1)
        time.sleep(0.3)
        assert count(SOCKET_REFUSED[key]) == before + 1, f"{key}: logged more than once"
        assert app.alive(), key

    t0 = time.monotonic()
    once("too_long", lambda: raw_peer(path, b"/|" + exe.encode() + b"|wendro://channel/big?" + b"a" * (1 << 20)))
    once("silent", lambda: raw_peer(path, b"", hold=3.0, close_write=False))
    once("unterminated", lambda: raw_peer(path, f"/|{exe}|wendro://channel/cut".encode()))
    if os.geteuid() == 0:
        # Another user reaching the socket: only folder permissions are passed over, the credentials stay theirs.
        # The program may close the connection while the message is still being sent: that is the refusal.
        script = ("import socket,sys\nc=socket.socket(socket.AF_UNIX); c.connect(sys.argv[1])\n"
                  "try:\n    c.sendall(b'/|x|wendro://channel/evil\\0')\nexcept OSError:\n    pass\nc.close()\n")
        once("other_user", lambda: subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=+dac_override",
             "--ambient-caps=+dac_override", "/usr/bin/python3", "-c", script, path], check=True, timeout=10))
    time.sleep(0.5)
    assert page.events("deep-link", since=t0) == [], page.events(since=t0)

    # Invalid UTF-8 is replaced and the link still routed (the hand-over routes it twice).
    once("invalid_utf8", lambda: raw_peer(path, b"/|" + exe.encode() + b"|wendro://channel/\xff\xfe\0"))
    got = page.wait_events("deep-link", count=2, since=t0)
    assert [e["kind"] for e in got] == ["channel", "channel"], got
    assert got[0]["path"] == "/%EF%BF%BD%EF%BF%BD", got

    # The program goes on: a well-formed start still hands over.
    t1 = time.monotonic()
    xdg_open(s, "wendro://channel/after")
    assert page.wait_events("deep-link", count=2, since=t1)[0] == {"kind": "channel", "path": "/after",
                                                                     "query": {}}
    assert app.alive()
