"""Start-up with a persisted origin, the page's own origin switch, and the identity and webview steps of setup."""

import configparser
import json
import os

from harness import case, hosts

WEBVIEW_LINES = [
    "webview2: permission-request handler attached",
    "webview2: initialised 3 origin grant(s) in web context",
    "webview2: document_start script #0 registered",
    "webview2: document_start script #1 registered",
]


def persist(user, text):
    os.makedirs(user.app_local_data, exist_ok=True)
    with open(os.path.join(user.app_local_data, "origin.json"), "w") as f:
        f.write(text)


def setup_lines(app):
    return [m for m in app.log_messages() if m.startswith(("setup:", "webview2:", "notification_setup:", "---"))]


@case(timeout=60)
def hooks_persisted_beta_origin_is_opened(s):
    persist(s.user, json.dumps({"active": f"https://{hosts.BETA}/"}))
    app = s.start()
    app.wait_window()
    s.site.wait_request(host=hosts.BETA, path="/app", method="GET", scheme="https")
    s.site.wait_result("load", host=hosts.BETA)
    app.wait_log(WEBVIEW_LINES[-1])
    lines = setup_lines(app)
    banner = next(i for i, m in enumerate(lines) if m.startswith("--- wendro shell start"))
    assert lines[banner + 1:banner + 6] == [f"setup: navigated to persisted origin https://{hosts.BETA}/app",
                                            *WEBVIEW_LINES], lines


@case(timeout=60)
def hooks_empty_persisted_origin_is_logged_and_start_goes_on(s):
    persist(s.user, '{"active":""}')
    app = s.start()
    app.wait_window()
    # The window stays on the page it was made with, and everything after the navigation still runs.
    s.site.wait_result("load", host=hosts.PRODUCTION)
    app.wait_log(WEBVIEW_LINES[-1])
    lines = setup_lines(app)
    banner = next(i for i, m in enumerate(lines) if m.startswith("--- wendro shell start"))
    assert lines[banner + 1:banner + 6] == ["setup: bad persisted origin /app: relative URL without a base",
                                            *WEBVIEW_LINES], lines
    assert not s.site.find_requests(host=hosts.BETA)


@case(timeout=60)
def hooks_production_origin_is_not_navigated_and_identity_is_written(s):
    persist(s.user, json.dumps({"active": f"https://{hosts.PRODUCTION}///"}))
    entry = os.path.join(s.user.data, "applications", "ru.wendro.desktop.desktop")
    os.makedirs(os.path.dirname(entry))
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nName=Stale\n")
    app = s.start()
    win = app.wait_window()
    s.site.wait_result("load", host=hosts.PRODUCTION)
    app.wait_log(WEBVIEW_LINES[-1])
    lines = setup_lines(app)
    assert lines[:3] == ["notification_setup: process application id set",
                         f"notification_setup: application id registered in {entry}",
                         "--- wendro shell start (v1.0.2 build 1777216892) ---"], lines
    assert not [m for m in lines if m.startswith("setup:")], lines
    # The entry is rewritten at every start and names the program.
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry)
    desktop = parser["Desktop Entry"]
    assert desktop["Name"] == "Wendro" and desktop["Type"] == "Application", dict(desktop)
    # The entry also opens the scheme's links: the link is the program's one argument.
    assert desktop["Exec"] == f'"{app.exe}" %u', desktop["Exec"]
    assert desktop["StartupWMClass"] == "ru.wendro.desktop", dict(desktop)
    assert "ru.wendro.desktop" in win.prop("WM_CLASS"), win.prop("WM_CLASS")
    assert len(s.site.find_requests(host=hosts.PRODUCTION, path="/app", method="GET")) == 1


@case(timeout=90)
def hooks_page_switches_origin_for_the_next_start(s):
    s.site.scenario = "hooks_origin"
    app = s.start()
    app.wait_window()
    switched = s.site.wait_result("switch", host=hosts.PRODUCTION, timeout=20).data
    assert switched == {"ok": True, "value": None}, switched
    refused = s.site.wait_result("refused", timeout=10).data
    assert refused == {"ok": False, "error": "origin not in bootstrap list"}, refused
    missing = s.site.wait_result("missing", timeout=10).data
    assert missing["ok"] is False and "url" in missing["error"], missing
    with open(os.path.join(s.user.app_local_data, "origin.json")) as f:
        assert f.read() == f'{{"active":"https://{hosts.BETA}"}}'
    assert app.wait_log("origin: switched active to") == f"origin: switched active to https://{hosts.BETA}"
    app.wait_log(f"origin: set_active rejected (not in bootstrap) https://{hosts.LOOKALIKE}")
    # The command does not navigate: the window stays on production until the next start.
    assert not s.site.find_requests(host=hosts.BETA)
    app.wait_window().close()
    assert app.wait_exit(10) == 0

    again = s.start()
    again.wait_window()
    s.site.wait_result("load", host=hosts.BETA, timeout=20)
    again.wait_log(f"setup: navigated to persisted origin https://{hosts.BETA}/app")
