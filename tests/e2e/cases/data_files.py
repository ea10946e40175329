"""The shell's own files against a hostile page and a damaged folder: the page's stores cannot reach origin.json
or follow a planted link, a damaged origin.json does not hold up the start, and writes killed midway leave a
whole file and, after the next start, no temporary files."""

import json
import os
import random
import signal
import time

from harness import case, hosts

PRODUCTION_FILE = json.dumps({"active": f"https://{hosts.PRODUCTION}"}, separators=(",", ":"))
TEMP_PREFIX = ".wendro-tmp-"


def persist(user, text):
    os.makedirs(user.app_local_data, exist_ok=True)
    with open(os.path.join(user.app_local_data, "origin.json"), "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def temp_files(*folders):
    return [os.path.join(d, n) for d in folders if os.path.isdir(d) for n in os.listdir(d)
            if n.startswith(TEMP_PREFIX)]


def kill_tree(app):
    """SIGKILL to the program itself, as a crash or a power cut would end it; then what it started."""
    family = app.pids()
    os.kill(app.pid, signal.SIGKILL)
    app.proc.wait(10)
    for pid in family[1:]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


@case(timeout=90)
def data_store_cannot_reach_origin_json_or_follow_links(s):
    s.site.scenario = "data_store"
    persist(s.user, PRODUCTION_FILE)
    local_origin = os.path.join(s.user.app_local_data, "origin.json")
    os.makedirs(s.user.app_data, exist_ok=True)
    os.symlink(local_origin, os.path.join(s.user.app_data, "link.json"))
    os.symlink(s.user.app_local_data, os.path.join(s.user.app_data, "linkdir"))
    app = s.start()
    app.wait_window()
    r = s.site.wait_result("data_store", host=hosts.PRODUCTION, timeout=30).data

    # The folders a page is told: roaming for its stores, local (origin.json) apart from it.
    assert r["app_data"] == {"ok": True, "value": s.user.app_data}, r["app_data"]
    assert r["app_local_data"] == {"ok": True, "value": s.user.app_local_data}, r["app_local_data"]
    # Paths out of the store folder are refused before anything is opened.
    for name in ("escape", "absolute"):
        assert r[name]["load"]["ok"] is False, (name, r[name])
    # The same file name lands in the roaming folder, a file of its own.
    assert r["same_name"]["get"] == {"ok": True, "value": [None, False]}, r["same_name"]
    assert r["same_name"]["save"] == {"ok": True, "value": None}, r["same_name"]
    assert json.loads(read(os.path.join(s.user.app_data, "origin.json"))) == {"active": "https://other.test"}
    # Planted links: nothing is read through them, and saving through them is refused.
    for name in ("link", "link_dir"):
        got = r[name]
        assert got["load"]["ok"] is True, (name, got)
        assert got["get"] == {"ok": True, "value": [None, False]}, (name, got)
        assert got["save"]["ok"] is False and "symbolic link" in got["save"]["error"], (name, got)
    assert read(local_origin) == PRODUCTION_FILE
    assert os.path.islink(os.path.join(s.user.app_data, "link.json"))
    assert temp_files(s.user.app_local_data, s.user.app_data) == []

    # And so the next start stays on production.
    s.stop(app)
    again = s.start()
    again.wait_window()
    s.site.wait_result("load", host=hosts.PRODUCTION, since=again.started, timeout=20)
    assert not [m for m in again.log_messages() if m.startswith("setup: navigated")], again.log_messages()


def plant_dev_zero_link(path):
    os.symlink("/dev/zero", path)


def plant_named_pipe(path):
    os.mkfifo(path)


def plant_sparse_gigabyte(path):
    with open(path, "w") as f:
        f.write(PRODUCTION_FILE.replace(hosts.PRODUCTION, hosts.BETA))
    os.truncate(path, 1 << 30)


@case(timeout=120)
def data_damaged_origin_files_start_on_production(s):
    for plant in (plant_dev_zero_link, plant_named_pipe, plant_sparse_gigabyte):
        user = s.new_user()
        os.makedirs(user.app_local_data)
        plant(os.path.join(user.app_local_data, "origin.json"))
        app = s.start(user=user)
        app.wait_window()
        # A read that hung on the file would never reach the page.
        s.site.wait_result("load", host=hosts.PRODUCTION, since=app.started, timeout=20)
        assert app.alive(), plant.__name__
        # Nothing of the file was kept in memory: the program itself stays far below the file's size.
        assert app.pss_kib() < 1024 * 1024, (plant.__name__, app.pss_kib())
        assert not [m for m in app.log_messages() if m.startswith("setup: navigated")], app.log_messages()
        s.stop(app)


@case(timeout=600)
def data_killed_origin_writes_leave_a_whole_file_and_no_temporary_files(s):
    s.site.scenario = "data_origin_writes"
    origins = {f"https://{hosts.PRODUCTION}", f"https://{hosts.BETA}"}
    local_origin = os.path.join(s.user.app_local_data, "origin.json")
    rng = random.Random(16)
    for round_ in range(50):
        app = s.start()
        s.site.wait_result("writing", since=app.started, timeout=30)
        time.sleep(rng.uniform(0, 0.05))
        kill_tree(app)
        text = read(local_origin)
        assert json.loads(text)["active"] in origins and text == json.dumps(
            {"active": json.loads(text)["active"]}, separators=(",", ":")), (round_, text)
        assert not s.site.find_results("write_failed"), s.site.find_results("write_failed")

    # Whatever the kills left, and one more planted in each folder, is gone after the next start.
    for folder in (s.user.app_local_data, s.user.app_data):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, TEMP_PREFIX + "planted"), "w") as f:
            f.write('{"active":"https://be')
    s.site.scenario = None
    again = s.start()
    again.wait_window()
    s.site.wait_result("load", since=again.started, timeout=20)
    assert temp_files(s.user.app_local_data, s.user.app_data) == []
    assert json.loads(read(local_origin))["active"] in origins
