"""Runs one case (or the demo) inside its namespaces and reports a failure with what it left behind."""

import json
import os
import shutil
import signal
import sys
import time
import traceback

from . import hosts, namespace, registry
from .session import Session

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def find_programs(exes, exe_dirs, names=()):
    """name -> path for every --exe, and for each wanted name found in an --exe-dir."""
    programs = {os.path.basename(p): os.path.abspath(p) for p in exes}
    for name in names:
        for d in exe_dirs:
            path = os.path.join(d, name)
            if name not in programs and os.access(path, os.X_OK):
                programs[name] = os.path.abspath(path)
    return programs


def _alarm(signum, frame):
    raise TimeoutError("the case ran out of its time")


def run_case(name, programs, artifacts_root):
    cases = registry.load()
    if name not in cases:
        print(f"e2e: no case {name!r}; cases: {', '.join(sorted(cases))}", file=sys.stderr)
        return 2
    c = cases[name]
    missing = [p for p in c.needs if p not in programs]
    if missing:
        print(f"e2e: {name} needs {', '.join(missing)} (give --exe or --exe-dir)", file=sys.stderr)
        return 2
    began = time.monotonic()
    ns = namespace.setup(private_tmp=True)
    artifacts = os.path.join(artifacts_root, name)
    shutil.rmtree(artifacts, ignore_errors=True)
    signal.signal(signal.SIGALRM, _alarm)
    # Leave a few seconds of CTest's timeout for the report.
    signal.alarm(max(5, c.timeout - 5))
    session = None
    try:
        with Session(ns, programs, artifacts) as session:
            try:
                c.fn(session)
            except BaseException:
                signal.alarm(0)
                print(f"FAILED {name} after {time.monotonic() - began:.1f} s", flush=True)
                traceback.print_exc(file=sys.stdout)
                _report(session, artifacts)
                return 1
    except BaseException:
        signal.alarm(0)
        print(f"FAILED {name}: the harness could not set the case up", flush=True)
        traceback.print_exc(file=sys.stdout)
        _keep(ns.workdir, artifacts)
        print(f"kept the case folder in {artifacts}")
        return 1
    finally:
        signal.alarm(0)
    print(f"passed {name} in {time.monotonic() - began:.1f} s")
    return 0


def _report(session, artifacts):
    """Prints the programs' logs and output and keeps them, a screenshot and the site's records in `artifacts`."""
    try:
        session.screenshot("failure")
    except Exception as e:
        print(f"(no screenshot: {e})")
    for app in session.apps:
        print(f"\n--- {app}: exit {app.proc.poll()}")
        for label, text in (("log", app.log_text()), ("stderr", app.stderr()), ("stdout", app.stdout())):
            if text.strip():
                lines = text.splitlines()
                print(f"--- {label}{' (last 80 lines)' if len(lines) > 80 else ''}:")
                print("\n".join(lines[-80:]))
    if session.site is not None:
        with open(os.path.join(session.workdir, "results.json"), "w") as f:
            json.dump([r.__dict__ for r in session.site.results], f, indent=1, default=str)
        if session.site.errors:
            print(f"--- site errors: {session.site.errors}")
    _keep(session.workdir, artifacts)
    print(f"\nartifacts (screenshot failure.png, logs, output, requests.jsonl, results.json): {artifacts}")


def _keep(workdir, artifacts):
    os.makedirs(os.path.dirname(artifacts), exist_ok=True)
    # Not kept: the webview's caches, the server's key, sockets.
    def skip(folder, names):
        return [n for n in names if n in ("etc", ".cache") or not (os.path.isfile(os.path.join(folder, n))
                                                                   or os.path.isdir(os.path.join(folder, n)))]
    shutil.copytree(workdir, artifacts, ignore=skip, symlinks=True, ignore_dangling_symlinks=True,
                    dirs_exist_ok=True)
    # The copied executables are large and are in the build folder anyway.
    for root, _, files in os.walk(artifacts):
        for f in files:
            path = os.path.join(root, f)
            if os.path.basename(root).startswith("install-") and os.access(path, os.X_OK):
                os.remove(path)


def run_demo(programs, out_dir, scenario=None):
    """The program against the fixture site until its window closes or Ctrl-C."""
    real = os.environ.get("DISPLAY") or None
    if real and not real.startswith(":"):
        print(f"demo: DISPLAY={real} is not a local display, which the private network cannot reach; "
              "using a virtual one", flush=True)
        real = None
    if real and not os.environ.get("XAUTHORITY") and os.path.exists(os.path.expanduser("~/.Xauthority")):
        os.environ["XAUTHORITY"] = os.path.expanduser("~/.Xauthority")  # the program gets a fresh HOME
    ns = namespace.setup(private_tmp=False)  # a real display's socket, and build/demo, may live under /tmp
    os.makedirs(out_dir, exist_ok=True)
    with Session(ns, programs, out_dir, real_display=real) as s:
        s.site.scenario = scenario
        app = s.start("wendro")
        print(f"demo: {app} on display {s.display}, fixture site for {', '.join(hosts.ALL)}", flush=True)
        if real:
            print("demo: close the window or press Ctrl-C to end", flush=True)
        else:
            print(f"demo: no $DISPLAY, so it runs on a virtual display; a screenshot every 3 s goes to "
                  f"{os.path.join(out_dir, 'screen.png')} (Ctrl-C ends)", flush=True)
        shown = False
        try:
            while app.alive():
                if not real:
                    try:
                        path = s.screenshot("screen")
                        shutil.copy(path, os.path.join(out_dir, "screen.png"))
                    except Exception as e:
                        print(f"demo: screenshot failed: {e}", flush=True)
                if not shown and app.log_files():
                    print(f"demo: log {app.log_path()}", flush=True)
                    shown = True
                for _ in range(30):
                    if not app.alive():
                        break
                    time.sleep(0.1)
        except (KeyboardInterrupt, namespace.Terminated):
            print("\ndemo: stopping", flush=True)
        code = app.proc.poll()
        if code is not None:
            print(f"demo: the program ended with exit code {code}")
        text = app.stderr()
        if text.strip():
            print(f"demo: its standard error:\n{text[-4000:]}")
        log = app.log_text()
        if log:
            with open(os.path.join(out_dir, "shell.log"), "w") as f:
                f.write(log)
            print(f"demo: its log is kept in {os.path.join(out_dir, 'shell.log')}")
    shutil.rmtree(ns.workdir, ignore_errors=True)  # the demo's /tmp is the real one
    return 0
