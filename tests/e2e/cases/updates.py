"""Updates against the fixture release server: the periodic check with its log line, notification and page
event, and wendro_apply_update with good and bad packages (signed at test time with minisign).

The package is tests/tools/fake_installer, an executable that records how it was started. The check delays are
shortened with WENDRO_TEST_UPDATER_DELAYS="<first>,<period>" (seconds), which only test builds honour.
"""

import base64
import json
import os
import subprocess
import time

from harness import Response, case, err, hosts
from harness.releases import MANIFEST_PATH, ReleaseServer, Signer
from harness.telemetry_api import TelemetryApi

CURRENT = "1.0.2"
NEWER = "1.0.3"
USER_AGENT = "shell-updater/2.10.1"
TITLE = "Доступно обновление Wendro"
# Quick checks for the loop; the apply cases keep the loop out of the way.
FAST_LOOP = {"WENDRO_TEST_UPDATER_DELAYS": "1,2"}
NO_LOOP = {"WENDRO_TEST_UPDATER_DELAYS": "3600,3600"}
# Arguments the installer must receive unchanged: a blank, an empty one, quotes and trailing backslashes.
ARGS = ("--flag", "value", "two words", "", 'say "hi"\\\\')
# The package is the fake installer's executable.
NEEDS = ("wendro", "fake_installer")


def body_text(version):
    return f"Версия {version} готова к установке. Откройте Wendro и нажмите «Перезапустить»."


def flip_byte(data, at=100):
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


def installer_package(s):
    with open(s.ns.outside(s.programs["fake_installer"]), "rb") as f:
        return f.read()


def releases(s):
    return ReleaseServer(s.site, os.path.join(s.workdir, "releases"))


def count_lines(app, text):
    return sum(1 for m in app.log_messages() if m == text or (text.endswith(": ") and m.startswith(text)))


def wait_lines(app, text, n, timeout=15):
    """Waits until `text` (an exact line, or a prefix ending in ": ") has been logged n times; answers the lines."""
    deadline = time.monotonic() + timeout
    while count_lines(app, text) < n:
        if time.monotonic() > deadline:
            tail = "\n  ".join(app.log_messages()[-20:])
            raise TimeoutError(f"{text!r} logged {count_lines(app, text)} times, not {n}, in {timeout} s:\n  {tail}")
        time.sleep(0.05)
    return [m for m in app.log_messages() if m == text or (text.endswith(": ") and m.startswith(text))]


def installer_record(user):
    """Each start of the fake installer; it writes to $HOME when the variable below did not reach it."""
    runs = []
    for path in (os.path.join(user.root, "installer.jsonl"), os.path.join(user.home, "fake-installer.jsonl")):
        try:
            with open(path) as f:
                runs += [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            pass
    return runs


def installer_env(user):
    return {"WENDRO_TEST_INSTALLER_RECORD": os.path.join(user.root, "installer.jsonl")}


def copies_of(package, roots):
    """Files under `roots` that hold the package or a piece of its start (a partly written copy)."""
    head = package[:4096]
    found = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    if os.path.islink(path) or os.path.getsize(path) < 64:
                        continue
                    with open(path, "rb") as f:
                        start = f.read(len(head))
                except OSError:
                    continue
                if head.startswith(start) or start.startswith(head):
                    found.append(path)
    return found


def running_from(folder):
    """Processes whose executable lies under `folder`."""
    out = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if exe.startswith(folder.rstrip("/") + "/"):
            out.append((int(pid), exe))
    return out


class ApplyGate:
    """Lets the updates_apply page call wendro_apply_update once per `call()`."""

    def __init__(self, s):
        self.s = s
        self.wanted = 0
        s.site.route("/__apply", lambda req: {"go": self.wanted}, host=hosts.PRODUCTION)
        s.site.scenario = "updates_apply"

    def call(self, timeout=20):
        self.wanted += 1
        n = self.wanted
        return self.s.site.wait_result("apply", host=hosts.PRODUCTION, timeout=timeout,
                                       where=lambda r: r.data["n"] == n).data["outcome"]


def check_request_headers(req, accept):
    assert req.headers.get("accept") == accept, req.headers
    assert req.headers.get("user-agent") == USER_AGENT, req.headers


@case(timeout=60, needs=NEEDS)
def updates_loop_no_update_on_204_or_same_version(s):
    server = releases(s)
    app = s.start(env=FAST_LOOP)
    app.wait_window()
    app.wait_log("updater_loop: no update available", timeout=15)
    check_request_headers(server.manifest_requests()[0], "application/json")
    assert server.manifest_requests()[0].scheme == "https"

    # The same version, also written with a leading "v", is no update either; every check asks the server anew.
    package = installer_package(s)
    for shown in (CURRENT, "v" + CURRENT):
        server.offer(CURRENT, package, manifest_version=shown)
        asked = len(server.manifest_requests())
        seen = count_lines(app, "updater_loop: no update available")
        wait_lines(app, "updater_loop: no update available", seen + 2)
        assert len(server.manifest_requests()) >= asked + 2, server.manifest_requests()
        assert not any("available (running" in m for m in app.log_messages()), (shown, app.log_messages())
    assert not server.package_requests(), f"the loop downloaded {server.package_requests()}"


@case(timeout=60, needs=NEEDS)
def updates_loop_announces_newer_version(s):
    server = releases(s)
    server.offer(NEWER, installer_package(s))
    dunst = s.start_dunst()
    s.site.scenario = "updates_listen"
    app = s.start(env=FAST_LOOP)
    app.wait_window()
    s.site.wait_result("listening", host=hosts.PRODUCTION)

    line = f"updater_loop: {NEWER} available (running {CURRENT})"
    app.wait_log(line, timeout=15)
    shown = dunst.wait_notification(lambda n: n.get("summary") == TITLE)
    assert shown.get("body") == body_text(NEWER), shown
    event = s.site.wait_result("updater_available", host=hosts.PRODUCTION).data
    assert event["payload"] == {"version": NEWER, "current_version": CURRENT}, event
    assert event["keys"] == ["version", "current_version"], event

    # An update left on offer is announced again at the next check, with a new event.
    wait_lines(app, line, 2)
    s.site.wait_result("updater_available", host=hosts.PRODUCTION, where=lambda r: r.data["n"] >= 2)
    assert not any(m.startswith("updater_loop: notification failed") for m in app.log_messages()), app.log_messages()
    assert not server.package_requests(), f"the loop downloaded {server.package_requests()}"


@case(timeout=90, needs=NEEDS)
def updates_loop_reports_bad_manifests(s):
    server = releases(s)
    package = installer_package(s)
    windows_only = server.manifest_for(server.offer(NEWER, package), platform_key="windows-x86_64")
    table = [
        ("a manifest of 10 MB", server.huge_manifest, "larger than"),
        ("invalid JSON", server.invalid_manifest, "not valid JSON"),
        ("no key for this platform", lambda: server.answer(windows_only), "None of the fallback platforms"),
        ("a server error", lambda: server.answer(Response(500, "down")),
         "Could not fetch a valid release JSON from the remote"),
    ]
    server.no_update()
    app = s.start(env=FAST_LOOP)
    app.wait_window()
    app.wait_log("updater_loop: no update available", timeout=15)
    for what, serve, fragment in table:
        serve()
        seen = count_lines(app, "updater_loop: check failed: ")
        # The second failure after the switch is surely about this answer.
        line = wait_lines(app, "updater_loop: check failed: ", seen + 2)[-1]
        assert fragment in line, f"{what}: {line}"
    assert app.alive()
    assert not server.package_requests(), server.package_requests()
    assert not os.listdir(s.user.tmp), os.listdir(s.user.tmp)


@case(timeout=60)
def updates_apply_without_update_answers_no_update_available(s):
    server = releases(s)
    gate = ApplyGate(s)
    app = s.start(env=NO_LOOP)
    app.wait_window()
    outcome = gate.call()
    assert outcome == err("no_update_available"), outcome
    app.wait_log("wendro_apply_update: invoked")
    app.wait_log("wendro_apply_update: no update available")
    assert len(server.manifest_requests()) == 1, server.manifest_requests()
    assert not server.package_requests()
    assert app.alive()
    assert not os.listdir(s.user.tmp), os.listdir(s.user.tmp)


@case(timeout=150, needs=NEEDS)
def updates_apply_refuses_bad_input_and_writes_nothing(s):
    server = releases(s)
    package = installer_package(s)
    other = Signer.new_key(os.path.join(s.workdir, "other-key"))

    def offer(**how):
        return lambda: server.offer(NEWER, package, **how)

    # (what, how the server misbehaves, a piece of the error, the step that fails)
    table = [
        ("a manifest of 10 MB", server.huge_manifest, "larger than", "check"),
        ("invalid JSON", server.invalid_manifest, "not valid JSON", "check"),
        ("signed by another key", offer(signer=other), "key", "install"),
        ("a signature that is not minisign", offer(signature=b"this is not a minisign signature\n"),
         "invalid minisign signature", "install"),
        ("signed, then changed", offer(signature=server.signer.sign(flip_byte(package))), "does not match", "install"),
        ("truncated mid-download", offer(delivery="cut"), "error sending request", "install"),
        ("a server that stalls", offer(delivery="stall"), "error sending request", "install"),
    ]
    gate = ApplyGate(s)
    app = s.start(env={**NO_LOOP, **installer_env(s.user)})
    app.wait_window()
    before = set(os.listdir(s.user.tmp))
    for what, serve, fragment, step in table:
        serve()
        fetched = len(server.package_requests())
        outcome = gate.call(timeout=60 if what == "a server that stalls" else 20)
        assert outcome["ok"] is False and fragment in outcome["error"], f"{what}: {outcome}"
        if step == "check":
            app.wait_log(f"wendro_apply_update: check failed: {outcome['error']}")
            assert len(server.package_requests()) == fetched, f"{what}: {server.package_requests()}"
        else:
            app.wait_log(f"wendro_apply_update: download_and_install failed: {outcome['error']}")
            assert len(server.package_requests()) == fetched + 1, f"{what}: {server.package_requests()}"
            check_request_headers(server.package_requests()[-1], "application/octet-stream")
        # Nothing started, no folder left behind, no copy of the package anywhere the program writes.
        assert app.alive(), what
        left = [n for n in set(os.listdir(s.user.tmp)) - before if os.path.isdir(os.path.join(s.user.tmp, n))]
        assert not left, f"{what}: folders left in the temporary folder: {left}"
        assert not installer_record(s.user), f"{what}: the installer ran: {installer_record(s.user)}"
        assert not running_from(s.user.tmp), f"{what}: {running_from(s.user.tmp)}"
        assert not copies_of(package, [s.user.root, app.exe_dir]), f"{what}: {copies_of(package, [s.user.root])}"
    app.wait_log(f"wendro_apply_update: downloading {NEWER}")


@case(timeout=60, needs=NEEDS)
def updates_apply_hands_over_to_the_installer_and_exits(s):
    server = releases(s)
    package = installer_package(s)
    release = server.offer(NEWER, package)
    gate = ApplyGate(s)
    # An engine switch the user set is theirs: the installer gets it as it was.
    app = s.start(args=ARGS, env={**NO_LOOP, **installer_env(s.user), "WEBKIT_DISABLE_DMABUF_RENDERER": "0"})
    app.wait_window()
    gate.wanted = 1  # the command never answers: the program ends instead
    deadline = time.monotonic() + 30
    while app.alive() and time.monotonic() < deadline:
        answered = s.site.find_results("apply")
        assert not answered, f"the command answered instead of handing over: {answered[0].data}"
        time.sleep(0.1)
    assert app.wait_exit(1) == 0, app.stderr()[-2000:]
    app.wait_log(f"wendro_apply_update: downloading {NEWER}")
    assert not any("download_and_install failed" in m for m in app.log_messages()), app.log_messages()
    mine = [m for m in app.log_messages() if m.startswith("wendro_apply_update:")]
    assert mine[-1] == f"wendro_apply_update: downloading {NEWER}", mine

    deadline = time.monotonic() + 10
    while not installer_record(s.user) and time.monotonic() < deadline:
        time.sleep(0.05)
    runs = installer_record(s.user)
    assert len(runs) == 1, runs
    run = runs[0]
    assert run["args"] == list(ARGS), run
    assert "WEBKIT_DISABLE_DMABUF_RENDERER=0" in run["env"], run["env"]
    # Its own session, from a new folder of its own right under the user's temporary folder.
    assert run["sid"] == run["pid"], run
    folder = os.path.dirname(run["exe"])
    assert os.path.dirname(folder) == s.user.tmp, run
    assert os.stat(folder).st_mode & 0o077 == 0, oct(os.stat(folder).st_mode)
    with open(run["exe"], "rb") as f:
        assert f.read() == package
    assert [r.path for r in server.package_requests()] == [release.path], server.package_requests()
    check_request_headers(server.package_requests()[0], "application/octet-stream")


@case(timeout=60, needs=("fake_installer",))
def updates_fixtures_serve_what_the_program_will_fetch(s):
    """The release server and the telemetry API as curl sees them inside the case."""
    server = releases(s)
    api = TelemetryApi(s.site)
    package = installer_package(s)
    out = os.path.join(s.workdir, "curl")
    os.makedirs(out)

    def curl(*args, timeout=20):
        return subprocess.run(["curl", "-sS", "-o", os.path.join(out, "body"), "-w", "%{http_code}", *args],
                              capture_output=True, text=True, timeout=timeout)

    def body():
        with open(os.path.join(out, "body"), "rb") as f:
            return f.read()

    manifest_url = f"https://{hosts.RELEASES}{MANIFEST_PATH}"
    assert curl(manifest_url).stdout == "204"
    release = server.offer(NEWER, package)
    assert curl(manifest_url).stdout == "200"
    manifest = json.loads(body())
    entry = manifest["platforms"]["linux-x86_64"]
    assert manifest["version"] == NEWER and entry["url"] == release.url, manifest
    assert curl(entry["url"]).stdout == "200" and body() == package
    assert package.startswith(b"\x7fELF")
    with open(os.path.join(out, "package"), "wb") as f:
        f.write(package)
    signature = base64.b64decode(entry["signature"])
    assert curl(entry["url"] + ".minisig").stdout == "200" and body() == signature
    with open(os.path.join(out, "package.minisig"), "wb") as f:
        f.write(signature)
    pub = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "keys", "updater-test.pub")
    verified = subprocess.run(["minisign", "-V", "-p", pub, "-m", os.path.join(out, "package")],
                              capture_output=True, text=True, timeout=20)
    assert verified.returncode == 0, verified.stderr

    other = Signer.new_key(os.path.join(s.workdir, "other-key")).sign(package)
    with open(os.path.join(out, "package.minisig"), "wb") as f:
        f.write(other)
    refused = subprocess.run(["minisign", "-V", "-p", pub, "-m", os.path.join(out, "package")],
                             capture_output=True, text=True, timeout=20)
    assert refused.returncode != 0, "a signature by another key verified"

    server.huge_manifest()
    assert curl(manifest_url).stdout == "200" and len(body()) == 10 * 1024 * 1024
    server.invalid_manifest()
    assert curl(manifest_url).stdout == "200"
    try:
        json.loads(body())
        raise AssertionError("the invalid manifest parsed")
    except ValueError:
        pass

    server.offer(NEWER, package, delivery="cut")
    cut = curl(release.url)
    assert cut.returncode == 18, (cut.returncode, cut.stderr)  # partial file
    server.offer(NEWER, package, delivery="stall")
    began = time.monotonic()
    stalled = curl("--max-time", "2", release.url)
    assert stalled.returncode == 28 and time.monotonic() - began < 5, (stalled.returncode, stalled.stderr)

    # Telemetry: recorded as posted, answered with the status asked for, or not at all.
    event = '{"installId":"x","platform":"linux"}'
    for host, status in ((hosts.PRODUCTION, 204), (hosts.BETA, 500)):
        api.answer(status)
        posted = curl("-X", "POST", "-H", "Content-Type: application/json", "--data-binary", event,
                      f"https://{host}/api/shell/events")
        assert posted.stdout == str(status), (host, posted.stdout, posted.stderr)
        assert api.posts(host)[-1].body.decode() == event
    # The product's hosts chain to the test CA alone: the root set a test build carries for telemetry.
    ca = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "keys", "test-ca.pem")
    alone = curl("--cacert", ca, "--capath", "/nonexistent", "-X", "POST", "--data-binary", event,
                 f"https://{hosts.BETA}/api/shell/events")
    assert alone.stdout == "500", (alone.stdout, alone.stderr)
    api.never_answer()
    began = time.monotonic()
    silent = curl("--max-time", "2", "-X", "POST", "--data-binary", event, f"https://{hosts.PRODUCTION}/api/shell/events")
    assert silent.returncode == 28 and time.monotonic() - began < 5, (silent.returncode, silent.stderr)


@case(timeout=90, needs=NEEDS)
def updates_page_api_checks_and_installs_on_the_same_engine(s):
    server = releases(s)
    package = installer_package(s)
    gate = {"go": 0, "action": "check"}
    s.site.route("/__updater", lambda req: dict(gate), host=hosts.PRODUCTION)
    s.site.scenario = "updates_page_api"

    def call(action, timeout=20):
        gate["action"] = action
        gate["go"] += 1
        n = gate["go"]
        return s.site.wait_result("updater_page", host=hosts.PRODUCTION, timeout=timeout,
                                  where=lambda r: r.data["n"] == n).data["outcome"]

    app = s.start(args=ARGS, env={**NO_LOOP, **installer_env(s.user)})
    app.wait_window()
    before = set(os.listdir(s.user.tmp))
    assert call("check") == {"check": {"ok": True, "value": None}}

    # A package signed by another key is refused before anything is written.
    server.offer(NEWER, package, signer=Signer.new_key(os.path.join(s.workdir, "other-key")))
    outcome = call("install")
    assert outcome["check"]["value"] == {"version": NEWER, "currentVersion": CURRENT, "rid": "number"}, outcome
    assert outcome["install"]["ok"] is False and "key" in outcome["install"]["error"], outcome
    assert app.alive()
    assert set(os.listdir(s.user.tmp)) == before, os.listdir(s.user.tmp)
    assert not installer_record(s.user)

    # A good package: the installer starts with the program's arguments and the program ends with 0.
    server.offer(NEWER, package)
    gate["action"] = "install"
    gate["go"] += 1
    assert app.wait_exit(30) == 0, app.stderr()[-2000:]
    deadline = time.monotonic() + 10
    while not installer_record(s.user) and time.monotonic() < deadline:
        time.sleep(0.05)
    runs = installer_record(s.user)
    assert len(runs) == 1 and runs[0]["args"] == list(ARGS), runs
