"""The fixture server: the test site over HTTPS (and plain HTTP) for every test host, recording what it serves.

Pages post results to POST /__results ({"name": ..., "data": ...}); cases wait for them with `wait_result`.
Every request is recorded (method, host, path, query, headers, body) in memory and in requests.jsonl.
Cases can add dynamic answers with `route`.
"""

import base64
import json
import mimetypes
import os
import re
import ssl
import threading
import time
import traceback
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import hosts

SITE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "site")
_SCENARIO = re.compile(r"^[A-Za-z0-9_-]+$")
_HOST = re.compile(r"[a-z0-9-]+(\.[a-z0-9-]+)*")


@dataclass
class Request:
    t: float            # time.monotonic() when the request was read
    scheme: str
    port: int
    method: str
    host: str           # without the port
    path: str
    query: str          # raw query text, without "?"
    headers: dict       # names in lower case; a repeated header keeps its last value
    body: bytes

    @property
    def args(self):
        return dict(urllib.parse.parse_qsl(self.query, keep_blank_values=True))

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def record(self):
        try:
            body = self.body.decode("utf-8")
            encoding = "text"
        except UnicodeDecodeError:
            body = base64.b64encode(self.body).decode()
            encoding = "base64"
        return {"t": self.t, "scheme": self.scheme, "port": self.port, "method": self.method, "host": self.host,
                "path": self.path, "query": self.query, "headers": self.headers, "body": body,
                "body_encoding": encoding}


@dataclass
class Result:
    t: float            # time.monotonic() when it arrived
    name: str
    data: object
    host: str           # the host the page posted to (its own)
    origin: str         # the Origin header, when the engine sent one
    href: str           # the page's location, as the page reported it

    def __repr__(self):
        return f"Result({self.name!r} from {self.href or self.host}: {json.dumps(self.data)[:300]})"


@dataclass
class Response:
    status: int = 200
    body: object = b""  # bytes, str, or anything JSON-serialisable
    headers: dict = field(default_factory=dict)
    content_type: str = ""
    # A misbehaving server, for clients that must cope with one. Content-Length always announces the whole body.
    cut_after: int = None    # send this many bytes of the body, then close the connection
    stall_after: int = None  # send this many bytes of the body, then nothing more while the case runs
    silent: bool = False     # read the request, then answer nothing at all while the case runs


class FixtureServer:
    def __init__(self, ns, log_path):
        self._ns = ns
        self._log = open(log_path, "a", buffering=1)
        self._cond = threading.Condition()
        self.requests = []
        self.results = []
        self.errors = []            # problems of the site itself (missing scenario, a route that raised)
        self._routes = []
        # Scenario run by /app pages that do not name one in their query: a name, or {host: name}.
        self.scenario = None
        self._servers = []
        self.stopping = threading.Event()  # set when the case ends: stalled answers give up then

    # --- life cycle

    def start(self):
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(self._ns.cert_file, self._ns.key_file)
        tls.set_alpn_protocols(["http/1.1"])
        for port in hosts.HTTPS_PORTS:
            self._listen(port, tls)
        for port in hosts.HTTP_PORTS:
            self._listen(port, None)
        return self

    def _listen(self, port, tls):
        server = _Server(("127.0.0.1", port), _Handler, self, tls)
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True,
                                  name=f"fixture:{port}")
        thread.start()
        self._servers.append(server)

    def stop(self):
        self.stopping.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._log.close()

    # --- what cases use

    def route(self, path, handler, host=None, method=None):
        """Answers `path` (exact, or a compiled regex) with handler(Request) -> Response | bytes | str | JSON value.

        Later routes win over earlier ones and over the static site.
        """
        self._routes.insert(0, (path, handler, host, method))

    def reset(self):
        """Forgets the requests and results seen so far."""
        with self._cond:
            self.requests.clear()
            self.results.clear()

    def find_requests(self, host=None, path=None, method=None, scheme=None, since=0.0):
        with self._cond:
            return [r for r in self.requests if _matches(r, host, path, method, scheme) and r.t >= since]

    def wait_request(self, host=None, path=None, method=None, scheme=None, since=0.0, timeout=15):
        found = self._wait(lambda: self.find_requests(host, path, method, scheme, since), timeout)
        if not found:
            where = f"{scheme + '://' if scheme else ''}{host or '*'}{path if isinstance(path, str) else ''}"
            raise TimeoutError(f"no {method or 'request'} {where} within {timeout} s; "
                               f"seen: {self._seen_requests()}{self._error_text()}")
        return found[0]

    def find_results(self, name=None, host=None, since=0.0):
        with self._cond:
            return [r for r in self.results
                    if (name is None or r.name == name) and (host is None or r.host == host) and r.t >= since]

    def wait_result(self, name, host=None, since=0.0, timeout=15, where=None):
        """Waits for the first result `name` (from `host`) for which where(result) holds."""
        def look():
            return [r for r in self.find_results(name, host, since) if where is None or where(r)]
        found = self._wait(look, timeout)
        if not found:
            raise TimeoutError(f"no result {name!r}{' from ' + host if host else ''} within {timeout} s; "
                               f"results so far: {self.find_results()}; requests: {self._seen_requests()}"
                               f"{self._error_text()}")
        return found[0]

    def page_errors(self):
        """Script errors the fixture pages reported (window.onerror, unhandled rejections)."""
        return self.find_results("error")

    # --- internals

    def _wait(self, look, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = look()
                left = deadline - time.monotonic()
                if found or left <= 0:
                    return found
                self._cond.wait(min(left, 0.5))

    def _seen_requests(self):
        with self._cond:
            seen = [f"{r.method} {r.scheme}://{r.host}{r.path}" for r in self.requests if r.path != "/__results"]
        return ", ".join(seen[-15:]) or "none"

    def _error_text(self):
        return f"; site errors: {self.errors}" if self.errors else ""

    def _record(self, req):
        with self._cond:
            self.requests.append(req)
            self._log.write(json.dumps(req.record()) + "\n")
            self._cond.notify_all()

    def _add_result(self, req):
        try:
            posted = json.loads(req.body.decode("utf-8"))
            result = Result(t=req.t, name=str(posted.get("name")), data=posted.get("data"), host=req.host,
                            origin=req.headers.get("origin", ""), href=str(posted.get("href", "")))
        except (ValueError, AttributeError) as e:
            self.errors.append(f"bad result body from {req.host}: {e}: {req.body[:200]!r}")
            return
        with self._cond:
            self.results.append(result)
            self._cond.notify_all()

    def answer(self, req):
        """The site's answer to a request: a Response."""
        if req.path == "/__results":
            if req.method == "POST":
                self._add_result(req)
            # Frames of other origins post their results too.
            return Response(204, headers={"Access-Control-Allow-Origin": "*",
                                          "Access-Control-Allow-Headers": "*",
                                          "Access-Control-Allow-Methods": "POST, OPTIONS"})
        for path, handler, host, method in self._routes:
            if host is not None and host != req.host:
                continue
            if method is not None and method != req.method:
                continue
            if (path.fullmatch(req.path) if hasattr(path, "fullmatch") else path == req.path):
                try:
                    return _as_response(handler(req))
                except Exception:
                    self.errors.append(f"route {req.path} raised: {traceback.format_exc()}")
                    return Response(500, "route failed")
        if req.method not in ("GET", "HEAD"):
            return Response(405, "method not allowed")
        return self._static(req)

    def _static(self, req):
        rel = urllib.parse.unquote(req.path).lstrip("/")
        if ".." in rel.split("/"):
            return Response(404, "not found")
        # Pages of one host first, then what every host serves (/app, /fixture.js, /scenarios/...).
        candidates = []
        host_dir = os.path.join(SITE, "hosts", req.host) if _HOST.fullmatch(req.host) else None
        for base in filter(None, (host_dir, os.path.join(SITE, "shared"), SITE)):
            if base == SITE and not rel.startswith("scenarios/"):
                continue
            path = os.path.join(base, rel)
            candidates += [path, path + ".html", os.path.join(path, "index.html")]
        for path in candidates:
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    body = f.read()
                ctype = mimetypes.guess_type(path)[0] or "application/octet-stream"
                if ctype == "text/html":
                    body = self._render(body.decode("utf-8"), req).encode("utf-8")
                    ctype = "text/html; charset=utf-8"
                elif ctype.startswith("text/") or ctype == "application/javascript":
                    ctype += "; charset=utf-8"
                return Response(200, body, content_type=ctype)
        if rel.startswith("scenarios/"):
            self.errors.append(f"no scenario file site/{rel}")
        return Response(404, "not found")

    def _render(self, html, req):
        scenario = req.args.get("scenario")
        if scenario is None:
            scenario = self.scenario.get(req.host) if isinstance(self.scenario, dict) else self.scenario
        tag = ""
        if scenario:
            if _SCENARIO.match(scenario):
                tag = f'<script src="/scenarios/{scenario}.js"></script>'
            else:
                self.errors.append(f"bad scenario name {scenario!r}")
        return (html.replace("{{host}}", req.host).replace("{{scheme}}", req.scheme)
                .replace("{{scenario}}", scenario or "").replace("<!--scenario-->", tag))


def _matches(r, host, path, method, scheme):
    return ((host is None or r.host == host) and (method is None or r.method == method)
            and (scheme is None or r.scheme == scheme)
            and (path is None or (path.fullmatch(r.path) if hasattr(path, "fullmatch") else r.path == path)))


def _as_response(value):
    if isinstance(value, Response):
        return value
    return Response(200, value)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, fixture, tls):
        self.fixture = fixture
        self.tls = tls
        self.scheme = "https" if tls else "http"
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so one slow client never blocks accept.
        if self.tls is not None:
            request.settimeout(10)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-request is not the site's fault


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "WendroFixture/1"

    def log_message(self, format, *args):
        pass

    def _serve(self):
        fixture = self.server.fixture
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        split = urllib.parse.urlsplit(self.path)
        host = (self.headers.get("Host") or "").split(":")[0]
        req = Request(t=time.monotonic(), scheme=self.server.scheme, port=self.server.server_address[1],
                      method=self.command, host=host.lower(), path=split.path, query=split.query,
                      headers={k.lower(): v for k, v in self.headers.items()}, body=body)
        fixture._record(req)
        resp = fixture.answer(req)
        if resp.silent:
            fixture.stopping.wait(600)
            self.close_connection = True
            return
        payload = resp.body
        ctype = resp.content_type
        if isinstance(payload, str):
            payload = payload.encode("utf-8")
            ctype = ctype or "text/plain; charset=utf-8"
        elif not isinstance(payload, (bytes, bytearray)):
            payload = json.dumps(payload).encode("utf-8")
            ctype = ctype or "application/json"
        self.send_response(resp.status)
        headers = {"Cache-Control": "no-store", **resp.headers}
        if ctype and "content-type" not in {k.lower() for k in headers}:
            headers["Content-Type"] = ctype
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if resp.cut_after is not None:
            self.wfile.write(payload[:resp.cut_after])
            self.wfile.flush()
            self.close_connection = True
        elif resp.stall_after is not None:
            self.wfile.write(payload[:resp.stall_after])
            self.wfile.flush()
            fixture.stopping.wait(600)
            self.close_connection = True
        else:
            self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_HEAD = do_PATCH = _serve


def ok(value):
    """A settled call as the fixture pages report it (fixture.settle): fulfilled with value."""
    return {"ok": True, "value": value}


def err(text):
    """A settled call as the fixture pages report it: rejected with text."""
    return {"ok": False, "error": text}
