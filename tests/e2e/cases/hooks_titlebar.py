"""The injected title bar in the real window: its place and look, its buttons, the drag area, and a page that fights it."""

import os
import shutil
import time

from harness import case, hosts

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
HIDDEN = "_NET_WM_STATE_HIDDEN"
BAR = 32
BUTTON = 46
BAR_COLOUR = (0x1e, 0x1f, 0x22)


def stage_lines(app, stage):
    return [m for m in app.log_messages() if m.startswith("wendro_diag: ") and f'"stage":"titlebar:{stage}"' in m]


def brightest(img):
    """The largest channel value of the picture, 0-255."""
    return max(img.rgb)


@case(timeout=60)
def hooks_titlebar_takes_32px_and_looks_right(s):
    s.site.scenario = "hooks_titlebar"
    app = s.start()
    win = app.wait_window()
    layout = s.site.wait_result("layout", host=hosts.PRODUCTION, timeout=20).data
    assert layout["bar"], layout
    assert layout["parent"] == "HTML", layout  # under html, not body
    assert layout["barTop"] == 0 and layout["barHeight"] == "32px", layout
    assert layout["contentTop"] == BAR, layout
    assert layout["innerHeight"] - layout["shellHeight"] == BAR, layout
    assert layout["style"] and layout["title"] == "Wendro" and layout["logo"] == "18x18", layout
    assert layout["buttons"] == [
        {"id": "wendro-tb-min", "type": "button", "cls": "wendro-tb-btn", "label": "Minimize"},
        {"id": "wendro-tb-max", "type": "button", "cls": "wendro-tb-btn", "label": "Maximize"},
        {"id": "wendro-tb-close", "type": "button", "cls": "wendro-tb-btn wendro-tb-close", "label": "Close"},
    ], layout["buttons"]
    assert layout["max"] == {"label": "Maximize", "rects": 1}, layout

    # The bar reports its stages to the log through the bridge, with the keys in byte order.
    line = app.wait_log('"stage":"titlebar:install_start"')
    assert line == 'wendro_diag: {"hasInternals":true,"hasShell":true,"stage":"titlebar:install_start"}', line
    app.wait_log('wendro_diag: {"stage":"titlebar:mounted"}')

    # The picture: a dark bar over the page with three light icons at its right end, the logo at its left.
    s.x.xdotool("mousemove", "--window", win.id, 600, 400)  # no button hovered
    time.sleep(0.5)
    shot = s.wait_screenshot(lambda img: img.near(600, 10, BAR_COLOUR), window=win, name="titlebar")
    assert (shot.width, shot.height) == (1200, 800), shot
    os.makedirs(s.artifacts, exist_ok=True)
    shutil.copy(shot.path, os.path.join(s.artifacts, "titlebar_1200x800.png"))
    for x in (300, 600, 1000):
        assert shot.near(x, 10, BAR_COLOUR), f"bar at {x},10 is {shot.pixel(x, 10)}"
    assert shot.near(600, 40, (0x31, 0x33, 0x38)), f"page at 600,40 is {shot.pixel(600, 40)}"
    assert shot.crop(300, 0, 600, BAR - 1).stddev() < 0.01, "the middle of the bar is not plain"
    for i, name in enumerate(("min", "max", "close")):
        x = 1200 - (3 - i) * BUTTON
        assert brightest(shot.crop(x, 0, BUTTON, BAR - 1)) > 110, f"no icon drawn in the {name} button"
        assert shot.near(x + 3, 3, BAR_COLOUR), f"{name} button background is {shot.pixel(x + 3, 3)}"
    assert shot.crop(12, 7, 18, 18).stddev() > 0.05, "no logo at the left end"


@case(timeout=90)
def hooks_titlebar_buttons_and_drag_area(s):
    s.site.scenario = "hooks_titlebar"
    app = s.start()
    win = app.wait_window()
    s.site.wait_result("layout", host=hosts.PRODUCTION, timeout=20)

    def button(i):  # 0 minimize, 1 maximize, 2 close: the centre in the window as it is now
        width = win.size()[0]
        return width - (3 - i) * BUTTON + BUTTON // 2, BAR // 2

    def label_becomes(label, rects, since):
        return s.site.wait_result("max_button", since=since, timeout=10,
                                  where=lambda r: r.data == {"label": label, "rects": rects})

    # Maximize: the window fills the screen and the button turns into "Restore" with its two-rectangle icon.
    t = time.monotonic()
    win.click(*button(1))
    win.wait(lambda w: MAXIMIZED <= w.wm_state(), what="maximized")
    label_becomes("Restore", 2, t)
    # Restore.
    time.sleep(0.3)
    t = time.monotonic()
    win.click(*button(1))
    win.wait(lambda w: not (MAXIMIZED & w.wm_state()), what="restored")
    label_becomes("Maximize", 1, t)
    win.wait(lambda w: w.size() == (1200, 800), what="the size 1200 x 800 again")

    # A double click on the drag area toggles too, both ways.
    time.sleep(0.6)
    t = time.monotonic()
    win.click(600, BAR // 2, count=2)
    win.wait(lambda w: MAXIMIZED <= w.wm_state(), what="maximized by a double click")
    label_becomes("Restore", 2, t)
    time.sleep(0.6)
    win.click(600, BAR // 2, count=2)
    win.wait(lambda w: not (MAXIMIZED & w.wm_state()), timeout=10, what="restored by a double click")
    win.wait(lambda w: w.size() == (1200, 800), what="the size 1200 x 800 again")

    # Dragging the drag area moves the window with the pointer.
    time.sleep(0.6)
    x0, y0, _, _ = win.geometry()
    t_press = time.monotonic()
    win.drag(600, BAR // 2, 120, 90,
             after_press=lambda: (s.site.wait_result("pressed", since=t_press, timeout=10), time.sleep(0.3)))
    win.wait(lambda w: (abs(w.geometry()[0] - (x0 + 120)) <= 4 and abs(w.geometry()[1] - (y0 + 90)) <= 4),
             what=f"the window moved by 120, 90 from {x0}, {y0}")

    # The right button does nothing there: no move, no maximize.
    time.sleep(0.6)
    at = win.geometry()
    win.drag(600, BAR // 2, 100, 60, button=3)
    s.x.key("Escape")  # a context menu, had one opened
    win.click(600, BAR // 2, button=3, count=2)
    s.x.key("Escape")
    time.sleep(0.8)
    assert win.geometry() == at, f"moved from {at} to {win.geometry()}"
    assert not (MAXIMIZED & win.wm_state()), win.wm_state()

    # Minimize; then back, and close ends the program with 0.
    win.click(*button(0))
    win.wait(lambda w: HIDDEN in w.wm_state(), what="minimized")
    assert app.alive()
    win.activate()
    win.wait(lambda w: HIDDEN not in w.wm_state(), what="shown again")
    time.sleep(0.5)
    win.click(*button(2))
    assert app.wait_exit(15) == 0, app.stderr()
    # No button reported a failure.
    assert not [m for m in app.log_messages() if "_failed" in m], app.log_messages()


@case(timeout=60)
def hooks_titlebar_survives_the_page(s):
    s.site.scenario = "hooks_dom"
    app = s.start()
    app.wait_window()
    start = s.site.wait_result("start", host=hosts.PRODUCTION, timeout=20).data
    assert start == {"bar": True, "style": True, "parent": "HTML"}, start
    # Removing the bar brings it back at once, with one re_mount report.
    back = s.site.wait_result("after_bar_removed", timeout=10).data
    assert back == {"bar": True, "style": True, "parent": "HTML"}, back
    app.wait_log('wendro_diag: {"stage":"titlebar:re_mount"}')
    # Removing only the style brings the style back, without a report.
    styled = s.site.wait_result("after_style_removed", timeout=10).data
    assert styled == {"bar": True, "style": True, "parent": "HTML"}, styled
    # An emptied (even replaced) body leaves the bar where it is.
    emptied = s.site.wait_result("after_body_emptied", timeout=10).data
    assert emptied["bar"] and emptied["parent"] == "HTML", emptied
    assert len(stage_lines(app, "re_mount")) == 1, stage_lines(app, "re_mount")

    # The second document gets the script at document start and again after its load: one install each.
    second = s.site.wait_result("second", timeout=15).data
    assert second == {"bar": True, "style": True, "parent": "HTML"}, second
    loads = [m for m in app.log_messages() if m.startswith("page_load: finished url=")]
    assert loads == [f"page_load: finished url=https://{hosts.PRODUCTION}/app",
                     f"page_load: finished url=https://{hosts.PRODUCTION}/app?scenario=hooks_dom&second=1"], loads
    assert len(stage_lines(app, "install_start")) == 2, stage_lines(app, "install_start")
    # Mounted: the first document twice (the re-mount mounts again), the second once.
    assert len(stage_lines(app, "mounted")) == 3, stage_lines(app, "mounted")
    assert len(stage_lines(app, "re_mount")) == 1, stage_lines(app, "re_mount")
    assert not s.site.page_errors(), s.site.page_errors()
