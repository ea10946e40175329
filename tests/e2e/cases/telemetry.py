"""Install telemetry against the fixture API: the event each start posts, the kinds across starts, the
installation id kept in install-telemetry.json, and the log line for each way the post ends."""

import json
import os
import re
import shlex
import time

from harness import case, hosts
from harness.telemetry_api import EVENTS_PATH, TelemetryApi

VERSION = "1.0.2"
STORE = "install-telemetry.json"
UUID_V4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
LOCALE = {"LC_ALL": "", "LC_MESSAGES": "ru_RU.UTF-8", "LANG": "C.UTF-8"}


def machine_label():
    """This machine's label: its PRETTY_NAME and kernel release."""
    with open("/etc/os-release") as f:
        fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line and not line.startswith("#"))
    name = " ".join(shlex.split(fields["PRETTY_NAME"]))
    return f"{name} (kernel {os.uname().release})"


def store(user):
    with open(os.path.join(user.app_data, STORE)) as f:
        return json.load(f)


def write_store(user, value):
    os.makedirs(user.app_data, exist_ok=True)
    with open(os.path.join(user.app_data, STORE), "w") as f:
        json.dump(value, f)


def start_and_post(s, api, env=LOCALE, host=hosts.PRODUCTION, since=None):
    """Starts the program and answers its post (a Request) and the program."""
    since = time.monotonic() if since is None else since
    app = s.start(env=env)
    post = api.wait_post(host=host, since=since)
    return app, post


def finish(app):
    app.wait_log("install_telemetry: posted (")
    app.wait_window().close()
    assert app.wait_exit(10) == 0


@case(timeout=90)
def telemetry_install_then_launch_with_the_same_id(s):
    api = TelemetryApi(s.site, status=204)
    app, post = start_and_post(s, api)
    assert post.headers.get("content-type") == "application/json", post.headers
    event = post.json()
    assert list(event) == ["installId", "platform", "shellVersion", "eventKind", "osLabel", "locale"], event
    # Compact JSON, exactly as the members are listed.
    assert post.body.decode() == json.dumps(event, ensure_ascii=False, separators=(",", ":")), post.body
    install_id = event["installId"]
    assert len(install_id) == 36 and UUID_V4.fullmatch(install_id), install_id
    assert event == {"installId": install_id, "platform": "linux", "shellVersion": VERSION, "eventKind": "install",
                     "osLabel": machine_label(), "locale": "ru_RU.UTF-8"}, event
    assert app.wait_log("install_telemetry: kind=") == \
        f"install_telemetry: kind=install install_id={install_id} version={VERSION}"
    assert app.wait_log("install_telemetry: posted (") == "install_telemetry: posted (204 No Content)"
    finish(app)
    assert store(s.user) == {"install_id": install_id, "last_seen_version": VERSION}, store(s.user)
    assert len(api.posts()) == 1, api.posts()

    # The next start of the same version is a launch by the same installation; LANG is the last resort.
    app, post = start_and_post(s, api, env={"LC_ALL": None, "LC_MESSAGES": None, "LANG": "de_DE.UTF-8"})
    event = post.json()
    assert (event["installId"], event["eventKind"], event["locale"]) == (install_id, "launch", "de_DE.UTF-8"), event
    app.wait_log(f"install_telemetry: kind=launch install_id={install_id} version={VERSION}")
    finish(app)
    assert len(api.posts()) == 2, api.posts()


@case(timeout=60)
def telemetry_upgrade_keeps_the_id_and_other_members(s):
    kept = "0b7d3c52-5a3e-4c4e-9d7a-2f6f1b9e8a01"
    write_store(s.user, {"install_id": kept, "last_seen_version": "1.0.1", "theme": {"dark": True}})
    api = TelemetryApi(s.site, status=200)
    app, post = start_and_post(s, api)
    event = post.json()
    assert (event["installId"], event["eventKind"]) == (kept, "upgrade"), event
    app.wait_log(f"install_telemetry: kind=upgrade install_id={kept} version={VERSION}")
    assert app.wait_log("install_telemetry: posted (") == "install_telemetry: posted (200 OK)"
    finish(app)
    assert store(s.user) == {"install_id": kept, "last_seen_version": VERSION, "theme": {"dark": True}}, store(s.user)


@case(timeout=90)
def telemetry_failed_posts_are_logged_and_not_retried(s):
    api = TelemetryApi(s.site)
    table = [
        ("500", lambda: api.answer(500), "install_telemetry: skipped: post non-2xx: 500 Internal Server Error"),
        ("299", lambda: api.answer(299), None),
        ("no answer", api.never_answer, "install_telemetry: skipped: post failed: "),
    ]
    for what, serve, expected in table:
        serve()
        since = time.monotonic()
        app, post = start_and_post(s, api, since=since)
        if expected is None:
            # A 2xx code without a standard phrase.
            assert app.wait_log("install_telemetry: posted (") == "install_telemetry: posted (299 <unknown status code>)"
        else:
            line = app.wait_log(expected, timeout=15)
            waited = time.monotonic() - post.t
            if expected.endswith(": "):
                assert line.startswith(expected) and len(line) > len(expected), f"{what}: {line}"
                # The client gives up after its 5-second limit, not at once and not much later.
                assert 4.0 <= waited <= 8.0, f"{what}: gave up {waited:.1f} s after posting"
            else:
                assert line == expected, f"{what}: {line}"
        time.sleep(1)
        assert len(api.posts()) == len([p for p in api.posts() if p.t < since]) + 1, f"{what}: posted again"
        # A failed post is not reported again: the version is already recorded.
        assert store(s.user)["last_seen_version"] == VERSION, f"{what}: {store(s.user)}"
        s.stop(app)


@case(timeout=60)
def telemetry_posts_to_the_persisted_beta_origin(s):
    os.makedirs(s.user.app_local_data, exist_ok=True)
    with open(os.path.join(s.user.app_local_data, "origin.json"), "w") as f:
        json.dump({"active": f"https://{hosts.BETA}/"}, f)
    api = TelemetryApi(s.site, status=204)
    app, post = start_and_post(s, api, host=hosts.BETA)
    assert post.scheme == "https" and post.path == EVENTS_PATH, post
    assert post.json()["eventKind"] == "install", post.json()
    app.wait_log("install_telemetry: posted (204 No Content)")
    assert not api.posts(hosts.PRODUCTION), api.posts(hosts.PRODUCTION)
