"""Commands for pages that run the "tray" scenario: the case queues a shell command for the page of one host,
the page invokes it and reports the outcome; the tray events the page receives are reported too."""

import itertools
import threading

from . import hosts

NEXT_PATH = "/__tray_next"


class PageDriver:
    def __init__(self, site, hold=2.0):
        self._site = site
        self._hold = hold
        self._queues = {}       # host -> [command]
        self._seq = itertools.count(1)
        self._cond = threading.Condition()
        site.route(NEXT_PATH, self._next)

    def _next(self, request):
        with self._cond:
            queue = self._queues.setdefault(request.host, [])
            if not queue:
                self._cond.wait(self._hold)
            return queue.pop(0) if queue else {}

    def wait_ready(self, host=hosts.PRODUCTION, since=0.0, timeout=30):
        """Waits until the page of `host` listens to the tray events and takes commands."""
        return self._site.wait_result("tray_ready", host=host, since=since, timeout=timeout)

    def send(self, name, args=None, host=hosts.PRODUCTION):
        """Queues a command for the page of `host`; answers its sequence number."""
        seq = next(self._seq)
        with self._cond:
            self._queues.setdefault(host, []).append({"seq": seq, "name": name, "args": args or {}})
            self._cond.notify_all()
        return seq

    def outcome(self, seq, timeout=15):
        got = self._site.wait_result("tray_call", timeout=timeout, where=lambda r: r.data.get("seq") == seq)
        return got.data["outcome"]

    def call(self, name, args=None, host=hosts.PRODUCTION, timeout=15):
        """Has the page invoke a command and answers {"ok": True, "value": ...} or {"ok": False, "error": ...}."""
        return self.outcome(self.send(name, args, host), timeout)

    def events(self, host=None, since=0.0):
        """The tray events the pages received, oldest first, as (event name, payload)."""
        return [(r.data["event"], r.data["payload"]) for r in self._site.find_results("tray_event", host, since)]

    def wait_event(self, event, host=None, since=0.0, timeout=10):
        return self._site.wait_result("tray_event", host=host, since=since, timeout=timeout,
                                      where=lambda r: r.data.get("event") == event)
