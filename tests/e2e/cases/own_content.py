"""The embedded page on the own content origin, and the plugin members of the page API."""

import threading
import time

from harness import HIDDEN, Response, case, hosts, err, ok

BAR = 32
BUTTON = 46
OWN_PAGE = "shell://localhost/"
# The test build serves its scenario page on the own content origin only when started with this.
OWN_PAGES = {"WENDRO_TEST_OWN_PAGES": "1"}
SCENARIO_PAGE = "shell://localhost/e2e/scenario.html?scenario=own_content_calls"
FRAME_HOSTS = (hosts.PRODUCTION, hosts.OTHER)


@case(timeout=90)
def own_content_page_is_local_and_closed_to_remote_pages(s):
    app, win = s.start_scenario("own_content")
    r = s.site.wait_result("own_content", host=hosts.PRODUCTION, timeout=30).data
    assert not s.site.find_results("failed"), s.site.find_results("failed")

    assert r["types"] == {"globalShortcut": "object", "updater": "object"}, r
    assert r["members"] == ["app", "autostart", "core", "deepLink", "event", "globalShortcut", "notification",
                            "opener", "path", "resources", "store", "updater", "webview", "window"], r["members"]
    # The table grants no global-shortcut command; the updater's commands are admitted.
    assert r["register"] == err("Command plugin:global-shortcut|register not allowed by ACL"), r["register"]
    assert r["unregister_all"] == err("Command plugin:global-shortcut|unregister_all not allowed by ACL"), r
    assert "not allowed by ACL" not in str(r["check"]), r["check"]
    # A remote page cannot read the embedded page.
    for key in ("fetch", "fetch_root"):
        assert not r[key]["ok"], r[key]
        assert "html" not in r[key]["error"], r[key]

    # The window shows the embedded page, with the page API and the title bar, and its calls are local.
    app.wait_log(f"page_load: finished url={OWN_PAGE}", timeout=20)

    # The hooks run at document start: the own page's lines follow the production page's load.
    def own_page_lines():
        messages = app.log_messages()
        return messages[messages.index("page_load: finished url=https://wendro.test/app") + 1:]

    INSTALLED = 'wendro_diag: {"hasInternals":true,"hasShell":true,"stage":"titlebar:install_start"}'
    deadline = time.monotonic() + 20
    while INSTALLED not in own_page_lines():
        assert time.monotonic() < deadline, own_page_lines()
        time.sleep(0.2)
    assert len([m for m in app.log_messages() if m.startswith("page_load: finished")]) == 2, app.log_messages()
    assert not [m for m in app.log_messages() if m.startswith("navigation: refused")], app.log_messages()

    # Its title bar's minimize button is served from the local origin and acts.
    width = win.size()[0]
    win.click(width - 3 * BUTTON + BUTTON // 2, BAR // 2)
    win.wait(lambda w: HIDDEN in w.wm_state(), what="minimized from the embedded page")
    assert app.alive()


@case(timeout=90)
def own_content_calls_are_local_and_its_frames_cannot_call(s):
    go = threading.Event()
    # The page on the own content origin asks across origins whether it may go on.
    s.site.route("/__step", lambda request: Response(200, {"go": go.is_set()},
                                                     headers={"Access-Control-Allow-Origin": "*"}),
                 host=hosts.PRODUCTION)
    app, win = s.start_scenario("own_content_calls", env=OWN_PAGES)
    calls = s.site.wait_result("own_calls", host=hosts.PRODUCTION, timeout=40)
    assert not s.site.find_results("failed"), s.site.find_results("failed")
    assert calls.href == SCENARIO_PAGE and calls.origin == "shell://localhost", calls
    r = calls.data
    assert r["shell"] == "object", r
    assert r["version"] == ok("1.0.2"), r["version"]
    app.wait_log("wendro_get_shell_version (bridge alive)")
    # The table holds no grant of set_title for any context, the own content included.
    assert r["set_title"] == err("Command plugin:window|set_title not allowed by ACL"), r["set_title"]
    assert win.title() == "Wendro", win.title()

    # Frames inside the own page get no page API and no way through the bridge.
    assert r["frames"] == sorted(FRAME_HOSTS), r["frames"]
    for host in FRAME_HOSTS:
        f = s.site.wait_result("own_frame", host=host).data
        assert (f["shell"], f["internals"], f["parent"]) == ("undefined", "undefined", "SecurityError"), (host, f)
        for command in ("plugin:window|minimize", "wendro_window_minimize"):
            assert f["no_key"][command] == ok({"status": 400, "response": "error",
                                               "text": "missing Shell-Invoke-Key header"}), (host, command, f)
            # A call with another key is never answered.
            assert f["wrong_key"][command] == ok("no answer"), (host, command, f["wrong_key"][command])
    time.sleep(0.5)
    assert HIDDEN not in win.wm_state() and win.visible(), win.wm_state()

    # The page's own minimize is admitted for the own content and acts.
    go.set()
    minimized = s.site.wait_result("own_minimize", host=hosts.PRODUCTION, timeout=15)
    assert minimized.data == ok(None), minimized
    win.wait(lambda w: HIDDEN in w.wm_state(), what="minimized from the own content origin")
    assert app.alive()
