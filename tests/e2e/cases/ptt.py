"""Push-to-talk in the real window while another program's window has the focus: the page arms a key with the
voice commands, the key held through XTEST gives one "ptt:down" and one "ptt:up", and the key still reaches the
focused window."""

import time

from harness import case, err, ok
from harness.desktop import KeyTarget, PageDriver


def new_lines(app, before, word="ptt"):
    """Log lines written since `before` lines that mention `word`."""
    return [m for m in app.log_messages()[before:] if word in m]


@case(timeout=120)
def ptt_key_held_in_the_background_gives_one_down_and_one_up(s):
    s.site.scenario = "driver"
    page = PageDriver(s.site)
    app = s.start()
    win = app.wait_window()
    page.wait_ready()
    target = KeyTarget(s)
    target.focus()
    assert target.active_window() != win.id, "the program's window must be in the background"

    t0 = time.monotonic()
    entered = page.call("wendro_enter_voice", {"channel_name": "general", "ptt_enabled": True, "ptt_key": "F8"})
    assert entered == ok(None), entered
    status = page.wait_events("shell:ptt-status", since=t0)
    assert status == [{"ok": True, "key": "F8", "error": None}], status
    assert list(status[0]) == ["ok", "key", "error"], status
    app.wait_log('wendro_enter_voice: channel=Some("general") ptt_enabled=Some(true) ptt_key=Some("F8")')
    app.wait_log('register_ptt(hook): requested key="F8"')
    app.wait_log("register_ptt(hook): active vk=0x77")

    # Held two seconds: the server repeats the key, the page hears one press and one release.
    t1 = time.monotonic()
    before = len(app.log_messages())
    target.hold("F8", 2.0)
    page.wait_events("ptt:up", since=t1)
    time.sleep(0.5)
    assert page.events("ptt:down", since=t1) == [None], page.events(since=t1)
    assert page.events("ptt:up", since=t1) == [None], page.events(since=t1)
    downs, ups = page.event_times("ptt:down", since=t1), page.event_times("ptt:up", since=t1)
    assert ups[0] - downs[0] > 1.5, (downs, ups)
    assert new_lines(app, before) == ["handle_ptt_event: ptt:down", "handle_ptt_event: ptt:up"], \
        new_lines(app, before)
    assert target.presses("F8") >= 1, "the focused window must still receive the key"
    assert target.active_window() == target.window.id

    # Another key: no event and no log line, and it reaches the focused window unchanged.
    t2 = time.monotonic()
    before = len(app.log_messages())
    target.hold("F9", 0.5)
    time.sleep(0.8)
    assert page.events(since=t2) == [], page.events(since=t2)
    assert new_lines(app, before) == [], new_lines(app, before)
    assert target.presses("F9") >= 1

    # Switching to left Alt: Alt is a key like any other, F8 is no longer one.
    assert page.call("wendro_set_ptt_key", {"key": "LALT"}) == ok(None)
    app.wait_log('wendro_set_ptt_key: key="LALT"')
    app.wait_log("register_ptt(hook): active vk=0xA4")
    t3 = time.monotonic()
    target.hold("F8", 0.5)
    time.sleep(0.8)
    assert page.events(since=t3) == [], page.events(since=t3)
    target.hold("Alt_L", 0.5)
    page.wait_events("ptt:up", since=t3)
    time.sleep(0.3)
    assert page.events(since=t3) == [None, None], page.events(since=t3)
    assert len(page.events("ptt:down", since=t3)) == 1 and len(page.events("ptt:up", since=t3)) == 1
    assert target.presses("Alt_L") >= 1

    # An unsupported key is answered with the error and leaves Alt armed.
    assert page.call("wendro_set_ptt_key", {"key": "F13"}) == err("unsupported ptt key: F13")
    t4 = time.monotonic()
    target.hold("Alt_L", 0.3)
    page.wait_events("ptt:up", since=t4)
    assert len(page.events("ptt:down", since=t4)) == 1, page.events(since=t4)

    # Entering with push-to-talk on and no key tries the empty name: event and answer carry the error.
    t5 = time.monotonic()
    entered = page.call("wendro_enter_voice", {"channel_name": "other", "ptt_enabled": True})
    assert entered == err("unsupported ptt key: "), entered
    status = page.wait_events("shell:ptt-status", since=t5)
    assert status == [{"ok": False, "key": "", "error": "unsupported ptt key: "}], status
    app.wait_log("wendro_enter_voice: register failed: unsupported ptt key: ")

    # Leaving disarms: the key gives nothing; leaving again is answered null and logged as having no key.
    assert page.call("wendro_leave_voice") == ok(None)
    app.wait_log("unregister_ptt(hook): disabling")
    t6 = time.monotonic()
    before = len(app.log_messages())
    target.hold("Alt_L", 0.5)
    time.sleep(0.8)
    assert page.events(since=t6) == [], page.events(since=t6)
    assert new_lines(app, before) == [], new_lines(app, before)
    assert page.call("wendro_leave_voice") == ok(None)
    app.wait_log("unregister_ptt(hook): no active key")
    assert app.alive()
