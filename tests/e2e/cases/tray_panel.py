"""The tray icon in a real panel as a user has it (xfce4-panel's status tray): drawn, clicked with the pointer
to hide and show the window, and its menu opened with the right button."""

from harness import case
from cases.tray import menu


@case(timeout=90)
def tray_panel_shows_the_icon_hides_and_shows_the_window_and_opens_the_menu(s):
    panel = s.start_panel()
    app = s.start()
    win = app.wait_window()
    # The program registered its item with the panel's watcher.
    item = s.tray().find(pid=app.pid, item_id="main-tray", registered=True)
    item.wait_labels(menu())

    boxes = panel.wait_icons(1, name="panel-with-tray")
    assert len(boxes) == 1, boxes
    s.keep(s.screenshot("panel-with-tray"))

    # A left click with the pointer, as the user does it: hidden, then shown again.
    assert win.visible()
    panel.click(boxes[0], button=1)
    win.wait(lambda w: not w.visible(), what="the window hidden by a click on the icon")
    app.wait_log("tray: left-click — hiding window")
    panel.click(boxes[0], button=1)
    win.wait(lambda w: w.visible(), what="the window shown by a click on the icon")
    app.wait_log("tray: left-click — showing window")

    # The right button opens the menu with the Russian rows, and leaves the window alone.
    panel.click(boxes[0], button=3)
    opened = panel.wait_menu()
    shot = s.wait_screenshot(lambda img: img.stddev() > 0.05, window=opened, name="tray-menu")
    s.keep(shot)
    s.keep(s.screenshot("tray-menu-on-screen"))
    rows = len([r for r in menu() if r != "-"])
    assert opened.size()[1] >= rows * 18, (opened.size(), rows)
    assert win.visible()
    # The top row, "Открыть Wendro", chosen with the pointer reaches the program.
    x, y, w, _ = opened.geometry()
    panel.click((x, y, w, 24))
    app.wait_log("tray: menu item tray_open")
    assert app.alive()
