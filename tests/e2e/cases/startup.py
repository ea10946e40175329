"""Start-up: the window, the first page, the log, and the ways start-up ends."""

import os
import re
import time

from harness import case, hosts

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Wendro-Shell/1.0.2 Chrome/130.0.0.0 Safari/537.36")
BANNER = "--- wendro shell start (v1.0.2 build 1777216892) ---"


@case(timeout=60)
def window_is_frameless_1200x800(s):
    app = s.start()
    win = app.wait_window()
    assert win.title() == "Wendro", win.title()
    assert win.size() == (1200, 800), win.geometry()
    assert not win.decorated(), f"_MOTIF_WM_HINTS {win.motif_hints()}"
    assert win.frame_extents() in (None, (0, 0, 0, 0)), f"frame {win.frame_extents()}"

    # A size above the minimum is taken, so the refusal below is the minimum's doing.
    win.resize(1000, 700)
    win.wait(lambda w: w.size() == (1000, 700), what="the size 1000 x 700")
    win.resize(500, 400)
    try:
        win.wait(lambda w: w.size() != (1000, 700), timeout=1.5)
    except TimeoutError:
        pass  # left as it was: refused as well
    time.sleep(0.2)
    width, height = win.size()
    assert width >= 800 and height >= 600, f"resized below the minimum to {width} x {height}"


@case(timeout=60)
def production_app_loads_with_user_agent_and_logs_banner(s):
    app = s.start()
    win = app.wait_window()
    page = s.site.wait_request(host=hosts.PRODUCTION, path="/app", method="GET", scheme="https")
    assert page.headers.get("user-agent") == USER_AGENT, page.headers.get("user-agent")
    seen = s.site.wait_result("app", host=hosts.PRODUCTION)
    assert seen.data["ua"] == USER_AGENT, seen
    assert seen.data["href"] == f"https://{hosts.PRODUCTION}/app", seen
    s.site.wait_result("load", host=hosts.PRODUCTION)
    assert not s.site.page_errors(), s.site.page_errors()

    # Rendered: the page's own colours at two places of the window, not a blank or an error page.
    spots = (((120, 500), (0x2b, 0x2d, 0x31)), ((800, 600), (0x31, 0x33, 0x38)))
    shot = s.wait_screenshot(lambda i: all(i.near(x, y, c) for (x, y), c in spots), window=win, name="app")
    for (x, y), colour in spots:
        assert shot.near(x, y, colour), f"pixel {x},{y} is {shot.pixel(x, y)}, the page has {colour} ({shot.path})"
    assert shot.stddev() > 0.02, f"the window looks blank ({shot.path})"

    # The log is "logs/shell-<seconds>.log" beside the copied executable and opens with the banner.
    path = app.log_path()
    assert os.path.dirname(path) == os.path.join(app.exe_dir, "logs"), path
    name = re.fullmatch(r"shell-(0|[1-9][0-9]*)\.log", os.path.basename(path))
    assert name, path
    assert abs(int(name.group(1)) - time.time()) < 120, path
    # The identity's lines come first (notification_setup runs before the window shell); then setup's banner.
    first = next((line for line in app.log_text().splitlines() if "] notification_setup: " not in line), "")
    assert re.fullmatch(r"\[[0-9]+\] " + re.escape(BANNER), first), f"first log line after the identity's {first!r}"


@case(timeout=60)
def closing_the_window_exits_0_without_a_log_line(s):
    app = s.start()
    win = app.wait_window()
    s.site.wait_result("load", host=hosts.PRODUCTION)
    app.wait_log(BANNER)
    before = app.wait_log_quiet()  # lines that follow the load come now, not after the close
    win.close()
    assert app.wait_exit(10) == 0, app.stderr()
    assert app.log_text() == before, f"written after the close: {app.log_text()[len(before):]!r}"


@case(timeout=40, needs=("wendro_bad_host",))
def bad_production_host_fails_before_any_window(s):
    watch = s.watch_windows()
    app = s.start("wendro_bad_host")
    assert app.wait_exit(20) == 101, f"exit {app.returncode}; stderr: {app.stderr()}"
    assert "panicked" in app.stderr(), app.stderr()
    assert not watch.new_windows(), f"windows appeared: {watch.new_windows()}"
    assert not s.site.find_requests(), "it reached the network"


@case(timeout=40)
def no_display_fails_with_a_message(s):
    watch = s.watch_windows()
    app = s.start(env={"DISPLAY": None})
    assert app.wait_exit(20) == 101, f"exit {app.returncode}; stderr: {app.stderr()}"
    assert "display" in app.stderr().lower(), app.stderr()
    assert not watch.new_windows()
