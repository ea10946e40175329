"""The embedded page on the own content origin, and the plugin members of the page API."""

import time

from harness import case, hosts, err

HIDDEN = "_NET_WM_STATE_HIDDEN"
BAR = 32
BUTTON = 46
OWN_PAGE = "shell://localhost/"


@case(timeout=90)
def own_content_page_is_local_and_closed_to_remote_pages(s):
    s.site.scenario = "own_content"
    app = s.start()
    win = app.wait_window()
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
