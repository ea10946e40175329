"""The tray icon "main-tray" read and clicked over the session bus as a panel does: its menu and tooltip
following the page's call state, the call items reaching the page, the log folder, starting with the session,
the origin items, a click on the icon, and quitting."""

import json
import os

from harness import case, hosts, ok
from harness.driver import PageDriver

AUTOSTART = "Запускать при старте Windows"


def menu(call=None, autostart=False, origin="release"):
    """The rows as drawn: `call` is None for no call, else the channel label's text after the speaker."""
    rows = []
    if call is not None:
        rows += ["🔊  " + call, "-", "Включить / выключить микрофон", "Оглушить / включить звук",
                 "Покинуть голосовой канал", "-"]
    rows += ["Открыть Wendro", "Открыть логи", "-", ("✓  " if autostart else "") + AUTOSTART, "-",
             ("●" if origin == "release" else "○") + "  Release", ("●" if origin == "beta" else "○") + "  Beta",
             "-", "Выйти"]
    return rows


def start_page(s, **start):
    """Starts the program on pages that take commands from the case; answers (app, window, driver)."""
    s.site.scenario = "tray"
    driver = PageDriver(s.site)
    app = s.start(**start)
    return app, app.wait_window(), driver


def start_with_tray(s, **start):
    """start_page, and the program's tray item; answers (app, window, tray item, driver)."""
    app, win, driver = start_page(s, **start)
    item = s.tray().find(pid=app.pid, item_id="main-tray")
    return app, win, item, driver


def set_call(driver, host=hosts.PRODUCTION, **args):
    got = driver.call("wendro_set_tray_call_state", args, host)
    assert got == ok(None), (args, got)


@case(timeout=90)
def tray_menu_and_tooltip_follow_the_call_and_its_items_reach_the_page(s):
    app, _, item, driver = start_with_tray(s)
    assert item.wait_labels(menu()) == menu()
    assert item.tooltip().title == "Wendro", item.tooltip()
    w, h, rgba = item.icon()
    assert (w, h) == (32, 32) and any(rgba[3::4]), (w, h)
    driver.wait_ready()

    # A channel name with an underscore, a quote and a backslash: shown as given, logged in quoted form.
    channel = 'Голос_1 "A\\B"'
    set_call(driver, in_call=True, muted=True, channel_name=channel)
    item.wait_labels(menu(channel))
    assert item.row("🔊  " + channel).enabled is False
    assert all(r.enabled for r in item.layout() if not r.separator and r.label != "🔊  " + channel)
    assert item.tooltip().title == f"Wendro · В голосовом канале: {channel} · Микрофон отключён", item.tooltip()
    app.wait_log('wendro_set_tray_call_state: in_call=true muted=Some(true) deafened=None '
                 'ch=Some("Голос_1 \\"A\\\\B\\"")')

    # The three call items become events of the page, in the order chosen, with no payload.
    for label, event in (("Включить / выключить микрофон", "tray:toggle-mute"),
                         ("Оглушить / включить звук", "tray:toggle-deafen"),
                         ("Покинуть голосовой канал", "tray:leave-call")):
        item.click(label)
        driver.wait_event(event)
    assert driver.events() == [("tray:toggle-mute", None), ("tray:toggle-deafen", None),
                               ("tray:leave-call", None)], driver.events()
    for row_id in ("tray_toggle_mute", "tray_toggle_deafen", "tray_leave_call"):
        app.wait_log(f"tray: menu item {row_id}")
    # The shell keeps no state of its own for them: the menu is unchanged.
    assert item.labels() == menu(channel)

    # A call without a channel, "muted" left out: the state's muted flag goes back to false.
    set_call(driver, in_call=True)
    item.wait_labels(menu("В голосовом канале"))
    assert item.tooltip().title == "Wendro · В голосовом канале", item.tooltip()
    app.wait_log("wendro_set_tray_call_state: in_call=true muted=None deafened=None ch=None")

    set_call(driver, in_call=True, channel_name="", deafened=True)
    item.wait_labels(menu(""))
    assert item.tooltip().title == "Wendro · В голосовом канале: ", item.tooltip()

    # Out of a call, a channel name and a muted microphone are kept but shown nowhere.
    set_call(driver, in_call=False, muted=True, channel_name="Общий")
    item.wait_labels(menu())
    assert item.tooltip().title == "Wendro", item.tooltip()

    # Arguments the bridge refuses before the command runs: nothing changes.
    before = len(app.log_messages())
    for args in ({"muted": True}, {"in_call": "yes"}, {"in_call": True, "channel_name": 5}):
        got = driver.call("wendro_set_tray_call_state", args)
        assert got["ok"] is False and got["error"], (args, got)
    assert not [m for m in app.log_messages()[before:] if m.startswith("wendro_set_tray_call_state")]
    assert item.labels() == menu() and item.tooltip().title == "Wendro"
    assert not s.site.page_errors(), s.site.page_errors()


@case(timeout=90)
def tray_items_open_logs_toggle_autostart_show_hide_and_quit(s):
    folders = s.user.record_handler(mime_types=("inode/directory",), name="folder-recorder")
    app, win, item, driver = start_with_tray(s)
    item.wait_labels(menu())
    driver.wait_ready()

    # The log folder goes to the desktop's folder handler.
    item.click("Открыть логи")
    shown = folders.wait_url()
    assert os.path.realpath(shown.removeprefix("file://")) == os.path.realpath(app.logs_dir), (shown, app.logs_dir)
    assert app.wait_log("tray: open_logs -> ") == f"tray: open_logs -> {app.logs_dir}"

    # Starting with the session: the entry is written, then removed, and the mark follows.
    entry = os.path.join(s.user.config, "autostart", "Wendro.desktop")
    assert not os.path.exists(entry)
    item.click(AUTOSTART)
    item.wait_labels(menu(autostart=True))
    app.wait_log("tray: autostart -> enabled")
    with open(entry) as f:
        text = f.read()
    assert f'Exec="{os.path.realpath(app.exe)}"\n' in text, text
    item.click("✓  " + AUTOSTART)
    item.wait_labels(menu())
    app.wait_log("tray: autostart -> disabled")
    assert not os.path.exists(entry)

    # An entry the session has switched off is not "on": no mark at the next rebuild, and the item enables it.
    os.makedirs(os.path.dirname(entry), exist_ok=True)
    with open(entry, "w") as f:
        f.write(f'[Desktop Entry]\nType=Application\nName=Wendro\nExec="{app.exe}"\nX-GNOME-Autostart-enabled=false\n')
    set_call(driver, in_call=False)
    item.wait_labels(menu())
    item.click(AUTOSTART)
    item.wait_labels(menu(autostart=True))
    with open(entry) as f:
        assert "X-GNOME-Autostart-enabled=false" not in f.read()
    assert len([m for m in app.log_messages() if m == "tray: autostart -> enabled"]) == 2

    # A click on the icon (the panel's Activate) hides the visible window and shows it again.
    assert win.visible()
    item.activate()
    win.wait(lambda w: not w.visible(), what="the window hidden")
    app.wait_log("tray: left-click — hiding window")
    item.activate()
    win.wait(lambda w: w.visible(), what="the window shown")
    app.wait_log("tray: left-click — showing window")
    item.activate()
    win.wait(lambda w: not w.visible(), what="the window hidden again")
    item.click("Открыть Wendro")
    win.wait(lambda w: w.visible(), what="the window shown by its menu item")
    app.wait_log("tray: menu item tray_open")

    item.click("Выйти")
    assert app.wait_exit(10) == 0
    app.wait_log("tray: menu item tray_quit")


@case(timeout=90)
def tray_origin_items_switch_the_origin_and_navigate(s):
    os.makedirs(s.user.app_local_data, exist_ok=True)
    origin_file = os.path.join(s.user.app_local_data, "origin.json")
    with open(origin_file, "w") as f:
        f.write(json.dumps({"active": f"https://{hosts.BETA}/"}))
    app, _, item, driver = start_with_tray(s)
    # The persisted beta origin, trailing slash and all, is the marked one.
    item.wait_labels(menu(origin="beta"))
    driver.wait_ready(host=hosts.BETA)

    since = s.site.wait_result("tray_ready", host=hosts.BETA).t
    item.click("○  Release")
    app.wait_log(f"tray: switch_origin -> https://{hosts.PRODUCTION}")
    s.site.wait_request(host=hosts.PRODUCTION, path="/app", method="GET", since=since)
    app.wait_log(f"tray: navigated to https://{hosts.PRODUCTION}/app")
    item.wait_labels(menu(origin="release"))
    with open(origin_file) as f:
        assert json.load(f) == {"active": f"https://{hosts.PRODUCTION}"}

    # Beta again, from a call: the call rows stay, the mark moves, the page on beta takes the calls.
    driver.wait_ready(host=hosts.PRODUCTION, since=since)
    set_call(driver, in_call=True, channel_name="Общий")
    item.wait_labels(menu("Общий"))
    since = s.site.find_results("tray_ready", host=hosts.PRODUCTION)[-1].t
    item.click("○  Beta")
    app.wait_log("tray: menu item tray_origin_beta")
    app.wait_log(f"tray: switch_origin -> https://{hosts.BETA}")
    s.site.wait_request(host=hosts.BETA, path="/app", method="GET", since=since)
    app.wait_log(f"tray: navigated to https://{hosts.BETA}/app")
    item.wait_labels(menu("Общий", origin="beta"))
    with open(origin_file) as f:
        assert json.load(f) == {"active": f"https://{hosts.BETA}"}
    driver.wait_ready(host=hosts.BETA, since=since)
    set_call(driver, host=hosts.BETA, in_call=False)
    item.wait_labels(menu(origin="beta"))
    assert not s.site.page_errors(), s.site.page_errors()
