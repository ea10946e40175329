"""The window commands through the bridge: refused from dev, carried out from beta, close ends the program."""

import time

from harness import HIDDEN, MAXIMIZED, case, hosts, ok


@case(timeout=90)
def bridge_window_commands_by_origin(s):
    app, win = s.start_scenario("bridge_window")

    refused = s.site.wait_result("dev_min", host=hosts.DEV, timeout=30).data
    assert refused == {"ok": False, "error": "Command wendro_window_minimize not allowed by ACL"}, refused
    # Had it been carried out, the request would have reached the window by now.
    time.sleep(0.5)
    assert HIDDEN not in win.wm_state() and win.visible(), win.wm_state()

    on = s.site.wait_result("max_on", host=hosts.BETA, timeout=30).data
    assert on == {"toggle": ok(True), "is_max": ok(True)}, on
    win.wait(lambda w: MAXIMIZED <= w.wm_state(), what="maximized")
    off = s.site.wait_result("max_off", host=hosts.BETA, timeout=15).data
    assert off == {"toggle": ok(False), "is_max": ok(False)}, off
    win.wait(lambda w: not (MAXIMIZED & w.wm_state()), what="restored")

    minimized = s.site.wait_result("min", host=hosts.BETA, timeout=15).data
    assert minimized == ok(None), minimized
    win.wait(lambda w: HIDDEN in w.wm_state(), what="minimized")
    assert app.alive()


@case(timeout=60)
def bridge_window_close_answers_and_exits_0(s):
    app, _ = s.start_scenario("bridge_close")
    s.site.wait_result("closing", host=hosts.PRODUCTION, timeout=30)
    assert app.wait_exit(15) == 0, app.stderr()
    closed = s.site.find_results("closed")
    # The answer goes out before the close, but the page's report of it rarely outlives the window.
    assert all(c.data == ok(None) for c in closed), closed
