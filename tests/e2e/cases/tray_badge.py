"""The unread count from the page: in the tray's tooltip, on the window's icon, and as the launcher entry's
count that docks show."""

from harness import case, ok
from cases.tray import menu, set_call, start_with_tray

APP_URI = "application://ru.wendro.desktop.desktop"
DISC = (30, 222, 123)


def disc_pixels(win):
    """How many pixels of the window's icons have the badge's disc colour in their bottom-right quarter."""
    n = 0
    for w, h, pixels in win.icons():
        for y in range(h // 2, h):
            for x in range(w // 2, w):
                r, g, b, a = pixels[y * w + x]
                n += a > 200 and all(abs(c - d) <= 12 for c, d in zip((r, g, b), DISC))
    return n


def set_count(driver, count):
    got = driver.call("wendro_set_badge_count", {"count": count})
    assert got == ok(None), (count, got)


@case(timeout=90)
def tray_badge_count_reaches_tooltip_window_icon_and_launcher_entry(s):
    launcher = s.record_launcher_entry()
    app, win, item, driver = start_with_tray(s)
    item.wait_labels(menu())
    driver.wait_ready()
    plain_icon = win.icons()
    assert plain_icon and disc_pixels(win) == 0, plain_icon[:1]

    set_count(driver, 3)
    item.wait_tooltip("Wendro · Непрочитано: 3")
    app.wait_log("wendro_set_badge_count: count=3")
    app.wait_log("tray: set_overlay_icon ok (overlay+ count=3)")
    uri, props = launcher.wait_update(lambda uri, p: p.get("count") == 3)
    assert uri == APP_URI and props.get("count-visible") is True, (uri, props)
    # The badge is drawn onto the window's own icon, for taskbars that show only that.
    win.wait(lambda w: disc_pixels(w) > 20, what="the badge on the window icon")
    badged = win.icons()

    # Every tooltip part at once, in its order.
    set_call(driver, in_call=True, muted=True, channel_name="Общий")
    item.wait_tooltip("Wendro · В голосовом канале: Общий · Микрофон отключён · Непрочитано: 3")

    set_count(driver, 4294967295)
    app.wait_log("tray: set_overlay_icon ok (overlay+ count=4294967295)")
    launcher.wait_update(lambda uri, p: p.get("count") == 4294967295)
    item.wait_tooltip("Wendro · В голосовом канале: Общий · Микрофон отключён · Непрочитано: 4294967295")
    # "99+" is another picture than "3".
    win.wait(lambda w: w.icons() not in (plain_icon, badged) and disc_pixels(w) > 20, what="the 99+ badge")

    set_count(driver, 0)
    app.wait_log("tray: set_overlay_icon ok (overlay- count=0)")
    uri, props = launcher.wait_update(lambda uri, p: p.get("count-visible") is False)
    assert uri == APP_URI and props.get("count", 0) == 0, (uri, props)
    item.wait_tooltip("Wendro · В голосовом канале: Общий · Микрофон отключён")
    win.wait(lambda w: w.icons() == plain_icon, what="the window's own icon back")

    # Counts the bridge refuses never reach the command.
    before = len(launcher.updates())
    for count in (-1, 1.5, "3", 4294967296, None):
        got = driver.call("wendro_set_badge_count", {"count": count})
        assert got["ok"] is False and got["error"], (count, got)
    got = driver.call("wendro_set_badge_count", {})
    assert got["ok"] is False and got["error"], got
    assert not [m for m in app.log_messages() if m.startswith("wendro_set_badge_count: count=-")]
    assert len(launcher.updates()) == before, launcher.updates()
    assert not s.site.page_errors(), s.site.page_errors()
