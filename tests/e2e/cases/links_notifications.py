"""Links from the page handed to the desktop's browser, and the page's notifications on the desktop's
notification server (dunst), which reads markup in the body."""

import html
import re

from harness import case, err, ok
from cases.tray import start_page


def shown_text(markup):
    """What a server that reads markup draws for a text: tags removed, entities read."""
    return html.unescape(re.sub(r"<[^>]*>", "", markup))


@case(timeout=90)
def links_open_external_reaches_the_browser_and_refuses_other_schemes(s):
    browser = s.user.record_handler()
    app, _, driver = start_page(s)
    driver.wait_ready()

    got = driver.call("wendro_open_external", {"url": "  HTTPS://EXAMPLE.ORG/X  "})
    assert got == ok(None), got
    assert browser.wait_url() == "HTTPS://EXAMPLE.ORG/X", browser.urls()
    # The user's environment, without the engine switch the program set for itself.
    seen = browser.environment()
    assert seen.get("HOME") == s.user.home and "WEBKIT_DISABLE_DMABUF_RENDERER" not in seen, seen
    app.wait_log("wendro_open_external: HTTPS://EXAMPLE.ORG/X")

    for url, text in (("mailto:a@b", "only http(s) urls are accepted"), ("tel:+100", "only http(s) urls are accepted"),
                      ("ftp://example.org/", "only http(s) urls are accepted"),
                      ("file:///etc/passwd", "only http(s) urls are accepted"), (" \t\n ", "empty url")):
        got = driver.call("wendro_open_external", {"url": url})
        assert got == err(text), (url, got)
    got = driver.call("wendro_open_external", {"url": 5})
    assert got["ok"] is False and got["error"], got
    # Refused addresses are neither logged nor opened.
    assert [m for m in app.log_messages() if m.startswith("wendro_open_external")] == \
        ["wendro_open_external: HTTPS://EXAMPLE.ORG/X"], app.log_messages()
    assert browser.urls() == ["HTTPS://EXAMPLE.ORG/X"], browser.urls()


@case(timeout=90)
def links_notification_shows_its_title_and_body_literally(s):
    dunst = s.start_dunst()
    app, _, driver = start_page(s)
    driver.wait_ready()

    # A number as "target_url" is refused by the bridge: no notification.
    got = driver.call("wendro_show_notification", {"title": "num", "body": "x", "target_url": 5})
    assert got["ok"] is False and got["error"], got

    title, body = "<b>&", "Тело <i>x</i> & y\nвторая строка"
    got = driver.call("wendro_show_notification", {"title": title, "body": body, "target_url": "https://x.test/"})
    assert got == ok(None), got
    app.wait_log("wendro_show_notification: title=<b>&")
    window = dunst.wait_window(s.x)
    shot = s.wait_screenshot(lambda img: img.stddev() > 0.05, window=window, name="notification")
    s.keep(shot)
    s.keep(s.screenshot("notification-on-screen"))
    assert shot.stddev() > 0.05, shot

    shown = dunst.wait_notification(lambda n: n.get("summary") == title)
    assert shown["appname"] == "Wendro", shown
    # dunst draws "<b>summary</b>\nbody" as markup: the title and the body must come out as the page gave them.
    assert shown_text(shown["message"]) == f"{title}\n{body}", shown
    got = driver.call("wendro_show_notification", {"title": "null target", "body": "", "target_url": None})
    assert got == ok(None), got
    dunst.wait_notification(lambda n: n.get("summary") == "null target")
    got = driver.call("wendro_show_notification", {"title": "", "body": ""})
    assert got == ok(None), got
    dunst.wait_notification(lambda n: n.get("summary") == "" and n.get("appname") == "Wendro")
    assert not [n for n in dunst.history() if n.get("summary") == "num"], dunst.history()
    assert not [m for m in app.log_messages() if m == "wendro_show_notification: title=num"]
    assert not s.site.page_errors(), s.site.page_errors()
