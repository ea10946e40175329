"""The core plugins in the real window: events and refusals by origin, the app, path and webview answers, and
the window plugin's queries, controls and drag regions acting on the real window."""

import os
import threading
import time

from harness import case, hosts, ok, err

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
HIDDEN = "_NET_WM_STATE_HIDDEN"


def refused(name):
    return err(f"Command {name} not allowed by ACL")


@case(timeout=90)
def plugins_core_events_app_path_and_refusals_by_origin(s):
    s.site.scenario = "plugins_core_acl"
    app = s.start()
    app.wait_window()
    seen = {}
    for host in (hosts.PRODUCTION, hosts.DEV, hosts.ALT, hosts.BETA):
        r = s.site.wait_result("core", host=host, timeout=30).data
        assert "failed" not in r, r
        seen[host] = r
    assert not s.site.page_errors(), s.site.page_errors()

    # set_title has no key: refused from every page, the admitted ones included.
    for host, r in seen.items():
        assert r["set_title"] == refused("plugin:window|set_title"), (host, r)
    for host in (hosts.DEV, hosts.ALT):
        r = seen[host]
        assert r["listen"] == refused("plugin:event|listen"), (host, r)
        assert r["title"] == refused("plugin:window|title"), (host, r)
    for host in (hosts.PRODUCTION, hosts.BETA):
        r = seen[host]
        assert r["listen"]["ok"] and isinstance(r["listen"]["value"], int), (host, r)
        assert r["title"] == ok("Wendro"), (host, r)

    p = seen[hosts.PRODUCTION]
    # Delivered as {event, id, payload} to this webview's listener; nothing to another label, nothing after unlisten.
    events = p["events"]
    assert [e["payload"] for e in events] == [{"n": 1}, "to-main"], events
    assert all(e["event"] == "core:ping" for e in events), events
    assert len({e["id"] for e in events}) == 1 and isinstance(events[0]["id"], int), events

    assert p["members"] == ["window", "app", "path", "webview", "deepLink"], p["members"]
    assert p["app"] == {"version": ok("1.0.2"), "name": ok("Wendro"), "identifier": ok("ru.wendro.desktop"),
                        "shell_version": ok("2.0.0"), "bundle_type": ok(None),
                        "hidden": refused("plugin:app|app_hide")}, p["app"]
    assert p["path"]["app_data"] == ok(os.path.realpath(s.user.app_data)) or \
        p["path"]["app_data"] == ok(s.user.app_data), (p["path"], s.user.app_data)
    assert p["path"]["join"] == ok("a/c.txt") and p["path"]["ext"] == ok(".gz"), p["path"]
    assert p["path"]["bad"] == err("invalid args `paths` for command `plugin:path|join`: "
                                   "expected a list of strings, got \"a\""), p["path"]
    assert p["path"]["unknown_dir"] == err("unknown base directory 99"), p["path"]
    assert p["webviews"] == ok([["main", "main"]]), p["webviews"]
    assert p["deep_link"] == ok(None), p["deep_link"]
    assert p["resources"] == err("resource id 12345 is invalid"), p["resources"]
    # Admitted keys of plugins the shell does not build.
    for plugin, got in p["not_found"].items():
        assert got == err(f"Command plugin:{plugin}|new not found"), (plugin, got)


@case(timeout=90)
def plugins_core_window_queries_controls_and_drag_regions(s):
    s.site.scenario = "plugins_core_window"
    go = set()
    lock = threading.Lock()

    def step(request):
        with lock:
            return {"go": request.args.get("name") in go}

    def release(name):
        with lock:
            go.add(name)

    s.site.route("/__step", step, host=hosts.PRODUCTION)
    app = s.start()
    win = app.wait_window()

    q = s.site.wait_result("queries", host=hosts.PRODUCTION, timeout=30).data
    x, y, width, height = win.geometry()
    assert q["title"] == ok("Wendro"), q
    assert q["innerSize"] == ok({"width": width, "height": height}), (q["innerSize"], win.geometry())
    assert q["webview_size"] == ok({"width": width, "height": height}), q["webview_size"]
    assert q["innerPosition"] == ok({"x": x, "y": y}), (q["innerPosition"], win.geometry())
    assert q["scaleFactor"] == ok(1), q
    # The frameless window of the configuration, shown, neither minimized nor maximized.
    for name, value in (("isDecorated", False), ("isVisible", True), ("isMinimized", False), ("isMaximized", False),
                        ("isFullscreen", False), ("isResizable", True), ("isClosable", True),
                        ("isAlwaysOnTop", False)):
        assert q[name] == ok(value), (name, q[name])
    assert q["windows"] == ok(["main"]), q
    assert q["primary"]["ok"] and q["primary"]["value"]["size"]["width"] > 0, q["primary"]
    assert q["monitor_bad"] == err("invalid args `x` for command `plugin:window|monitor_from_point`: "
                                   "expected a number, got \"left\""), q["monitor_bad"]
    assert q["other"] == err("window other not found"), q["other"]

    # A press on data-shell-drag-region="false" leaves the window; one on the region moves it with the pointer.
    win.drag(60, 330, 90, 70)
    time.sleep(0.5)
    assert win.geometry()[:2] == (x, y), (win.geometry(), (x, y))
    win.drag(60, 230, 90, 70)
    win.wait(lambda w: w.geometry()[:2] == (x + 90, y + 70), what=f"the window at {(x + 90, y + 70)}, "
             f"not {win.geometry()[:2]}")
    release("queries")

    m = s.site.wait_result("maximized", host=hosts.PRODUCTION, timeout=15).data
    assert m["moved"] == ok({"x": x + 90, "y": y + 70}), m
    assert m["is_max"] == ok(True), m
    win.wait(lambda w: MAXIMIZED <= w.wm_state(), what="maximized")
    release("maximized")

    r = s.site.wait_result("restored", host=hosts.PRODUCTION, timeout=15).data
    assert r == {"still": ok(True), "is_max": ok(False)}, r
    win.wait(lambda w: not (MAXIMIZED & w.wm_state()), what="restored")
    release("restored")

    last = s.site.wait_result("minimizing", host=hosts.PRODUCTION, timeout=15).data
    assert last == {"after": ok(False), "minimize": ok(None)}, last
    win.wait(lambda w: HIDDEN in w.wm_state(), what="minimized")
    assert app.alive()
