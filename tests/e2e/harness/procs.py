"""Processes a case starts, and their teardown by process id."""

import os
import signal
import subprocess
import time


def children(pid):
    """Direct children of pid (all threads)."""
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/children") as f:
                    found += [int(c) for c in f.read().split()]
            except OSError:
                pass
    except OSError:
        pass
    return found


def tree(pid):
    """pid and all its descendants that still exist, parents first."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop(0)
        if os.path.exists(f"/proc/{p}") and p not in out:
            out.append(p)
            todo += children(p)
    return out


def pss_kib(pids):
    """Proportional set size summed over pids, in KiB (processes that vanished count 0)."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


class Procs:
    """Everything started for one case, stopped in reverse order of start, each by its own pid."""

    def __init__(self):
        self._started = []  # (name, Popen)

    def spawn(self, name, cmd, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(cmd, **kw)
        self._started.append((name, proc))
        return proc

    def stop(self, proc, grace=3.0):
        """SIGTERM, then SIGKILL after `grace` seconds; descendants left behind are killed by pid too."""
        family = tree(proc.pid)
        if proc.poll() is None:
            try:
                proc.send_signal(signal.SIGTERM)
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(5)
        deadline = time.monotonic() + grace
        for pid in family[1:]:
            while os.path.exists(f"/proc/{pid}") and _alive(pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            if os.path.exists(f"/proc/{pid}") and _alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def stop_all(self):
        while self._started:
            _, proc = self._started.pop()
            try:
                self.stop(proc)
            except Exception:
                pass


def _alive(pid):
    """False for a zombie: it has ended and only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
