"""The product's telemetry API ("/api/shell/events" on the product's hosts): records each posted event and
answers 204, another status, or nothing at all."""

from . import hosts
from .fixture import Response

EVENTS_PATH = "/api/shell/events"
HOSTS = (hosts.PRODUCTION, hosts.BETA, hosts.DEV)


class TelemetryApi:
    def __init__(self, site, status=204):
        self.site = site
        self._response = Response(status)
        for host in HOSTS:
            site.route(EVENTS_PATH, lambda req: self._response, host=host, method="POST")

    def answer(self, status):
        self._response = Response(status)

    def never_answer(self):
        """Reads the post and keeps the connection open without a word until the case ends."""
        self._response = Response(silent=True)

    def posts(self, host=None):
        return self.site.find_requests(host=host, path=EVENTS_PATH, method="POST")

    def wait_post(self, host=None, since=0.0, timeout=20):
        return self.site.wait_request(host=host, path=EVENTS_PATH, method="POST", since=since, timeout=timeout)
