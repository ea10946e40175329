"""The tray harness on its own, with a stand-alone StatusNotifierItem and no program: the bus client reads and
clicks the item as a panel does, and the real panel shows the item, activates it and opens its menu."""

import subprocess

from harness import case

LABELS = ["Первый пункт", "-", "Второй_пункт", "quit"]


@case(timeout=60, needs=())
def tray_harness_reads_and_clicks_an_item_over_the_bus(s):
    launcher = s.record_launcher_entry()
    item = s.start_test_item("e2e-item", "Подсказка", LABELS)
    tray = s.tray()
    found = tray.find(pid=item.proc.pid)
    assert found.bus_name == item.bus_name and found.id() == "e2e-item", found
    assert found.tooltip().title == "Подсказка", found.tooltip()
    w, h, rgba = found.icon()
    assert (w, h) == (22, 22) and rgba[11 * 22 * 4 + 11 * 4:][:4] == bytes((255, 140, 0, 255)), (w, h)
    # A single "_" in a dbusmenu label is a mnemonic mark, not drawn.
    assert found.labels() == ["Первый пункт", "-", "Второйпункт", "quit"], found.labels()
    ids = [r.id for r in found.layout()]
    assert len(set(ids)) == len(ids), ids

    found.click("Первый пункт")
    item.wait_event(lambda e: e == "clicked Первый пункт")
    found.activate(10, -5)
    item.wait_event(lambda e: e == "activate 10 -5")
    try:
        found.click("missing")
        raise AssertionError("a missing row was clicked")
    except LookupError as e:
        assert "Первый пункт" in str(e), e

    # Without a panel there is no watcher; a launcher-entry count sent by anyone is recorded typed.
    assert tray.watcher_items() == [] and launcher.updates() == []
    subprocess.run(["gdbus", "emit", "--session", "--object-path", "/e2e", "--signal",
                    "com.canonical.Unity.LauncherEntry.Update", "'application://e2e.desktop'",
                    "{'count': <int64 3>, 'count-visible': <true>}"], env=s.desktop_env, check=True, timeout=10)
    assert launcher.wait_update(lambda uri, p: p.get("count") == 3) == \
        ("application://e2e.desktop", {"count": 3, "count-visible": True}), launcher.updates()
    found.click("quit")
    assert item.proc.wait(10) == 0


@case(timeout=90, needs=())
def tray_harness_panel_shows_activates_and_opens_the_menu(s):
    panel = s.start_panel()
    item = s.start_test_item("e2e-item", "Подсказка", LABELS)
    item.wait_event(lambda e: e == "watcher registered")
    found = s.tray().find(pid=item.proc.pid, registered=True)
    assert found.bus_name == item.bus_name, found

    boxes = panel.wait_icons(1, name="panel-with-item")
    assert len(boxes) == 1, boxes
    x, y, w, h = boxes[0]
    shot = s.screenshot("panel-icon")
    s.keep(shot)
    # The item's own picture: orange inside a dark ring.
    assert shot.near(x + w // 2, y + h // 2, (255, 140, 0), 30), (boxes, shot.pixel(x + w // 2, y + h // 2))

    panel.click(boxes[0], button=1)
    item.wait_event(lambda e: e.startswith("activate "))

    panel.click(boxes[0], button=3)
    menu = panel.wait_menu()
    shot = s.wait_screenshot(lambda img: img.stddev() > 0.05, window=menu, name="panel-menu")
    s.keep(s.screenshot("panel-menu-open"))
    mw, mh = menu.size()
    assert mh > 3 * 16 and shot.stddev() > 0.05, (menu.size(), shot.stddev())
    # A row of the opened menu, chosen with the pointer, reaches the item.
    mx, my, _, _ = menu.geometry()
    panel.click((mx, my, mw, 24))
    item.wait_event(lambda e: e == "clicked Первый пункт")
    assert not [e for e in item.events() if e in ("contextmenu", "secondaryactivate")], item.events()
