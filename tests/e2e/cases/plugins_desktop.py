"""The desktop plugins in the real window: the store's file and change events, open_url through the desktop's
default handler and its refusals, the autostart entry, and the page's notifications on the desktop's server."""

import html
import json
import os
import re
import threading
import time

from harness import case, hosts, ok, err


def wait_file(path, check, timeout=10):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                last = json.load(f)
            if check(last):
                return last
        except (OSError, ValueError):
            pass
        time.sleep(0.05)
    raise TimeoutError(f"{path}: {last!r}")


def shown_text(markup):
    """What a server that reads markup draws for a text: tags removed, entities read."""
    return html.unescape(re.sub(r"<[^>]*>", "", markup))


@case(timeout=90)
def plugins_desktop_store_opener_autostart_and_notifications(s):
    s.site.scenario = "plugins_desktop"
    go = set()
    lock = threading.Lock()

    def step(request):
        with lock:
            return {"go": request.args.get("name") in go}

    s.site.route("/__step", step, host=hosts.PRODUCTION)
    recorder = s.user.record_handler()
    folders = s.user.record_handler(mime_types=("inode/directory",), name="folder-recorder")
    dunst = s.start_dunst()
    app = s.start()
    app.wait_window()

    # Store: the page's set is in the file (saved by itself shortly after) and came back as events.
    st = s.site.wait_result("store", host=hosts.PRODUCTION, timeout=30).data
    assert "failed" not in st, st
    assert st["members"] == ["autostart", "notification", "opener", "store"], st["members"]
    file = os.path.join(s.user.app_data, "e2e", "settings.json")
    saved = wait_file(file, lambda d: "theme" in d)
    assert saved == {"theme": {"name": "dark", "size": 2}}, saved
    path = os.path.realpath(file)
    rid = st["rid"]
    raw = [dict(e, path=os.path.realpath(e["path"])) for e in st["raw"]]
    assert raw == [
        {"path": path, "resourceId": rid, "key": "theme", "value": {"name": "dark", "size": 2}, "exists": True},
        {"path": path, "resourceId": rid, "key": "gone", "value": 1, "exists": True},
        {"path": path, "resourceId": rid, "key": "gone", "value": None, "exists": False},
    ], st["raw"]
    assert st["changes"] == [["theme", {"name": "dark", "size": 2}], ["gone", 1], ["gone"]] or \
        st["changes"] == [["theme", {"name": "dark", "size": 2}], ["gone", 1], ["gone", None]], st["changes"]
    assert st["deleted"] is True and st["missing"] is True and st["same"] is True, st
    assert st["get"] == {"name": "dark", "size": 2}, st
    assert st["entries"] == [["theme", {"name": "dark", "size": 2}]], st
    assert st["outside"]["ok"] is False and "../outside.json" in st["outside"]["error"], st["outside"]
    assert st["bad_rid"] == err("resource id 999999 is invalid"), st["bad_rid"]
    assert not os.path.exists(os.path.join(s.user.config, "outside.json"))

    # Opener: allowed URLs reach the desktop's default handler as given; the rest is refused with the text.
    op = s.site.wait_result("opener", host=hosts.PRODUCTION, timeout=30).data
    assert op["https"] == ok(None) and op["mailto"] == ok(None), op
    assert op["file"] == err("Not allowed to open url file:///etc/passwd"), op["file"]
    assert op["javascript"] == err("Not allowed to open url javascript:alert(1)"), op["javascript"]
    assert op["with_program"] == err("Not allowed to open url https://x.test/ with firefox"), op["with_program"]
    assert op["path"] == err("Not allowed to open path /etc/passwd"), op["path"]
    recorder.wait_url(lambda u: u == "mailto:someone@x.test")
    assert op["reveal"] == ok(None), op["reveal"]
    assert op["reveal_relative"] == err("not an absolute path: e2e/settings.json"), op["reveal_relative"]
    shown_folder = folders.wait_url(lambda u: u.endswith("/e2e"))
    # The desktop may hand a local folder to the handler as a path or as a file: URI.
    folder = os.path.realpath(shown_folder.removeprefix("file://"))
    assert folder == os.path.dirname(path), (shown_folder, path)
    assert sorted(recorder.urls()) == ["https://x.test/page?q=1#f", "mailto:someone@x.test"], recorder.urls()

    # Autostart: the entry starts this program, then goes away.
    entry = os.path.join(s.user.config, "autostart", "Wendro.desktop")
    a = s.site.wait_result("autostart_enabled", host=hosts.PRODUCTION, timeout=30).data
    assert a == {"before": ok(False), "enable": ok(None), "after_enable": ok(True)}, a
    with open(entry) as f:
        text = f.read()
    exe = os.path.realpath(os.path.join(app.exe_dir, "wendro"))
    assert f'Exec="{exe}"\n' in text, (text, exe)
    assert "X-GNOME-Autostart-enabled=true\n" in text and "Name=Wendro\n" in text, text
    with lock:
        go.add("autostart_enabled")
    a = s.site.wait_result("autostart", host=hosts.PRODUCTION, timeout=30).data
    assert a["disable"] == ok(None) and a["after_disable"] == ok(False), a
    assert not os.path.exists(entry)

    # Notifications: the page's Notification asks the shell, then shows on the desktop's server.
    n = s.site.wait_result("notification", host=hosts.PRODUCTION, timeout=30).data
    assert n["requested"] == "granted" and n["permission_after"] == "granted", n
    assert n["granted"] == ok(True) and n["shown"] == "show", n
    assert n["untitled"] == err("invalid args `title` for command `plugin:notification|notify`: "
                                "command plugin:notification|notify missing required key title"), n["untitled"]
    assert n["channels"] == err("Command plugin:notification|list_channels not found"), n["channels"]
    shown = dunst.wait_notification(lambda x: x.get("summary") == "Hello <from> Wendro")
    # dunst reads markup in the body: the body is sent escaped, and shows as the page gave it.
    assert shown["appname"] == "Wendro" and shown_text(shown["message"]).endswith("\nA body & more"), shown
    assert not s.site.page_errors(), s.site.page_errors()
