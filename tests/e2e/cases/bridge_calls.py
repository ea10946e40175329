"""The command bridge in the real window: admission by origin, answers, log lines, frames, keys, the queue."""

import json
import re

from harness import case, hosts, ok, err

VERSION_LINE = "wendro_get_shell_version (bridge alive)"
ADMITTED = ("https://wendro.test", "https://beta.wendro.test")
REFUSED = ("https://dev.wendro.test", "https://alt-wendro.test")
# Plain http and another port of the production host: not the window's, so handed to the browser.
AWAY = ["http://wendro.test/app", "https://wendro.test:8443/app"]
TOO_DEEP = "the JSON nests deeper than the limit of 512 levels"
MISSING_STATUS = "invalid args `status` for command `wendro_diag`: command wendro_diag missing required key status"


@case(timeout=90)
def bridge_answers_by_origin_frame_key_and_queue(s):
    s.site.scenario = "bridge_origins"
    browser = s.user.record_handler()
    app = s.start()
    app.wait_window()
    results = {}
    for host in (hosts.PRODUCTION, hosts.BETA, hosts.DEV, hosts.ALT):
        r = s.site.wait_result("bridge", host=host, timeout=30).data
        results[r["origin"]] = r
    # The alt page sends the window to plain http and to another port: both go to the browser, and
    # the window stays on the alt page, which no other document replaced.
    stayed = s.site.wait_result("stayed", host=hosts.ALT, timeout=30).data
    assert stayed == {"href": "https://alt-wendro.test/app", "shell": "object"}, stayed
    for url in AWAY:
        browser.wait_url(lambda u, url=url: u == url)
    assert browser.urls() == AWAY, browser.urls()
    assert not [r for r in s.site.find_results("app") if r.origin in ("http://wendro.test", "https://wendro.test:8443")]
    for url in AWAY:
        app.wait_log(f"navigation: handed to the browser: {url}")
    assert not s.site.page_errors(), s.site.page_errors()
    for origin, r in results.items():
        assert "failed" not in r, r

    for origin in ADMITTED:
        r = results[origin]
        assert r["version"] == ok("1.0.2") and r["version_again"] == ok("1.0.2"), r
        assert r["diag"] == ok(None), r
        assert r["diag_missing"] == err(MISSING_STATUS), r
        assert r["letter_case"] == err("Command wendro_Diag not found"), r
        assert r["trailing_blank"] == err("Command wendro_diag  not found"), r
    assert results["https://beta.wendro.test"]["href"] == "https://beta.wendro.test/bridge/deep?q=1&r=two#frag"
    for origin in REFUSED:
        r = results[origin]
        refused = err("Command wendro_get_shell_version not allowed by ACL")
        assert r["version"] == refused and r["version_again"] == refused, r
        assert r["diag"] == err("Command wendro_diag not allowed by ACL"), r
        assert r["diag_missing"] == err("Command wendro_diag not allowed by ACL"), r
        assert r["letter_case"] == err("Command wendro_Diag not allowed by ACL"), r
        assert r["trailing_blank"] == err("Command wendro_diag  not allowed by ACL"), r

    messages = app.log_messages()
    # Two version calls on each admitted page (and one more on production after the nested body), each
    # logged; nothing from the refused pages.
    assert messages.count(VERSION_LINE) == 5, messages
    diag = [m for m in messages if m.startswith("wendro_diag: ")]
    # The object with its keys in byte order; the call without "status" logs nothing.
    assert diag.count('wendro_diag: {"a":1,"stage":"x"}') == 2, diag

    # The cross-origin frames (a deployment origin and a foreign one): no bridge objects; refused without
    # the key and, with the leaked key, by their own Origin; a nested body is refused unparsed; the
    # message channel is gone.
    for host in (hosts.DEV, hosts.OTHER):
        frame = s.site.wait_result("frame", host=host).data
        assert frame["internals"] == "undefined" and frame["shell"] == "undefined", frame
        assert frame["without_key"]["status"] == 400, frame
        assert frame["without_key"]["body"] == "missing Shell-Invoke-Key header", frame
        assert frame["with_key"]["response"] == "error", frame
        assert json.loads(frame["with_key"]["body"]) == "Command wendro_get_shell_version not allowed by ACL", frame
        assert json.loads(frame["plugin_with_key"]["body"]) == \
            "Command plugin:path|resolve_directory not allowed by ACL", frame
        assert frame["nested_without_key"]["body"] == "missing Shell-Invoke-Key header", frame
        assert frame["nested_with_key"] == {"status": 400, "response": "error", "body": TOO_DEEP}, frame
        assert frame["message_handler"] == "absent", frame

    prod = results["https://wendro.test"]
    assert prod["key_length"] == 20, prod
    # Forged keys: never answered, over either transport, and nothing logged for them.
    assert prod["forged"] == {"scheme": "pending", "message": "absent"}, prod["forged"]
    assert not [m for m in messages if "forged" in m], messages
    # Calls made while no transport was installed: all answered, and run in the order made.
    assert prod["queued"] == [ok(None)] * 5, prod["queued"]
    queued = [m for m in diag if "queued" in m]
    assert queued == [f'wendro_diag: {{"queued":{n}}}' for n in range(5)], queued
    # A body nested 100,000 deep with the right key: refused naming the limit, and the bridge goes on.
    assert prod["nested"] == {"status": 400, "response": "error", "body": TOO_DEEP}, prod["nested"]
    assert prod["after_nested"] == ok("1.0.2"), prod
    assert app.alive()
