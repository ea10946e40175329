"""The page API in the real window: argument encoding, events, helpers, and no second channel."""

from harness import case, hosts, ok, err

MISSING_STATUS = "invalid args `status` for command `wendro_diag`: command wendro_diag missing required key status"


@case(timeout=90)
def bridge_page_api_encoding_events_and_no_second_channel(s):
    s.site.scenario = "bridge_page_api"
    app = s.start()
    app.wait_window()
    r = s.site.wait_result("api", host=hosts.PRODUCTION, timeout=30).data
    assert "failed" not in r, r
    assert not s.site.page_errors(), s.site.page_errors()

    assert r["metadata"] == {"currentWindow": {"label": "main"},
                             "currentWebview": {"windowLabel": "main", "label": "main"}}, r["metadata"]
    assert r["file_src"] == "http://asset.localhost/%2Ftmp%2Fa%20b.png", r["file_src"]
    assert r["file_src_protocol"] == "http://stream.localhost/x", r["file_src_protocol"]
    assert r["members"] == {"core": ["convertFileSrc", "invoke", "transformCallback"],
                            "event": ["emit", "emitTo", "listen", "once"], "opener": "object"}, r["members"]

    assert r["encoded"] == ok(None), r["encoded"]
    messages = app.log_messages()
    assert 'wendro_diag: {"ab":[7],"m":{"a":[2],"b":1},"t":"tag-value","u":[1,255]}' in messages, messages
    assert r["with_headers"] == ok(None), r["with_headers"]
    assert 'wendro_diag: "with-headers"' in messages, messages
    assert r["raw_array"] == err(MISSING_STATUS) and r["raw_buffer"] == err(MISSING_STATUS), r

    events = r["events"]
    assert [e["payload"] for e in events] == [{"n": 1}, None], events
    assert all(e["event"] == "bridge:test" and isinstance(e["id"], int) for e in events), events
    assert events[0]["id"] == events[1]["id"], events
    assert r["once"] == ["first"], r["once"]
    assert not r["bad_listen"]["ok"] and "bad name" in r["bad_listen"]["error"], r["bad_listen"]
    assert not r["bad_emit"]["ok"] and "bad.name" in r["bad_emit"]["error"], r["bad_emit"]

    assert r["spent_calls"] == [ok(None), err("Command wendro_nope not found")], r["spent_calls"]
    assert r["spent_ids"] == 4 and r["spent_distinct"] == 4, r
    assert r["spent_warnings"] == 4, r["spent_warnings"]

    # A failed request fails its call; there is no message channel to fall back on, so the next call
    # goes over the scheme again.
    assert r["failed_call"] == err("TypeError: blocked for the test"), r
    assert r["next_call"] == ok("1.0.2"), r
    assert r["scheme_requests_after"] == 1, r
    assert r["message_handler"] == "absent", r
    assert app.log_messages().count("wendro_get_shell_version (bridge alive)") == 1
