"""The release server on the release host: the update manifest at /win/latest.json and the packages it offers,
signed at test time with the `minisign` tool.

The `test` build trusts keys/updater-test.pub; `Signer()` signs with its secret key (kept beside it, with no
password, for tests only) and `Signer.new_key(folder)` makes a key pair the build does not trust.
"""

import base64
import json
import os
import re
import subprocess

from . import hosts
from .fixture import Response

KEYS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "keys")
TEST_SECRET_KEY = os.path.join(KEYS, "updater-test.key")
TEST_PUBLIC_KEY = os.path.join(KEYS, "updater-test.pub")

MANIFEST_PATH = "/win/latest.json"
PACKAGES = "/win/packages/"
# The Linux port's platform key without the package kind: found whatever kind the port names first.
PLATFORM_KEY = "linux-x86_64"


def _minisign(*args, cwd):
    done = subprocess.run(["minisign", *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"minisign {' '.join(args)} failed: {done.stderr.strip() or done.stdout.strip()}")


class Signer:
    """Signs packages with a minisign secret key (the test key by default) in a folder of the case."""

    def __init__(self, folder, secret_key=TEST_SECRET_KEY):
        self.folder = folder
        self.secret_key = secret_key
        os.makedirs(folder, exist_ok=True)
        self._n = 0

    @classmethod
    def new_key(cls, folder):
        """A signer with a new key pair that no build trusts."""
        os.makedirs(folder, exist_ok=True)
        _minisign("-G", "-W", "-f", "-p", "other.pub", "-s", "other.key", cwd=folder)
        return cls(folder, os.path.join(folder, "other.key"))

    def sign(self, data, trusted_comment="wendro test package", legacy=False):
        """The whole minisign signature file of `data`, as bytes ("ED" form; "Ed" when legacy)."""
        self._n += 1
        name = os.path.join(self.folder, f"package-{self._n}")
        with open(name, "wb") as f:
            f.write(data)
        _minisign("-S", "-s", self.secret_key, "-m", name, "-x", name + ".minisig", "-t", trusted_comment,
                  *(["-l"] if legacy else []), cwd=self.folder)
        with open(name + ".minisig", "rb") as f:
            return f.read()


class Release:
    """One package on offer: its bytes, its signature file and how the server delivers it."""

    def __init__(self, version, package, signature, delivery):
        self.version = version
        self.package = package
        self.signature = signature          # the whole signature file (bytes)
        self.delivery = delivery            # "whole", "cut" (half, then the connection closes) or "stall"
        self.name = f"wendro-{version}.bin"

    @property
    def path(self):
        return PACKAGES + self.name

    @property
    def url(self):
        return f"https://{hosts.RELEASES}{self.path}"


class ReleaseServer:
    """Answers the manifest with 204 until told otherwise; serves the packages of the releases on offer."""

    def __init__(self, site, folder):
        self.site = site
        self.signer = Signer(os.path.join(folder, "signer"))
        self._folder = folder
        self._manifest = Response(204)
        self._releases = {}
        site.route(MANIFEST_PATH, lambda req: self._manifest, host=hosts.RELEASES)
        site.route(re.compile(re.escape(PACKAGES) + r"[^/]+"), self._package, host=hosts.RELEASES)

    # --- what the manifest says

    def no_update(self):
        self._manifest = Response(204)

    def answer(self, response):
        """Any answer to the manifest request (a Response, bytes, text or JSON value)."""
        self._manifest = response if isinstance(response, Response) else Response(200, response)

    def huge_manifest(self, size=10 * 1024 * 1024):
        """A well-formed manifest padded with notes to `size` bytes."""
        head = {"version": "9.9.9", "notes": "", "platforms": {}}
        padding = size - len(json.dumps(head))
        head["notes"] = "x" * max(0, padding)
        self._manifest = Response(200, json.dumps(head).encode(), content_type="application/json")

    def invalid_manifest(self):
        self._manifest = Response(200, b'{"version": "9.9.9", "platforms": {', content_type="application/json")

    def offer(self, version, package, signer=None, signature=None, delivery="whole", platform_key=PLATFORM_KEY,
              manifest_version=None):
        """Offers `package` (bytes) as `version`; answers the Release.

        signer: another Signer (e.g. Signer.new_key); signature: the signature file's bytes instead of signing.
        manifest_version: the version text the manifest shows (e.g. with a leading "v").
        """
        if signature is None:
            signature = (signer or self.signer).sign(package, trusted_comment=f"wendro {version}")
        release = Release(version, package, signature, delivery)
        self._releases[release.name] = release
        self._manifest = Response(200, self.manifest_for(release, manifest_version, platform_key),
                                  content_type="application/json")
        return release

    @staticmethod
    def manifest_for(release, version=None, platform_key=PLATFORM_KEY):
        return {"version": version or release.version, "notes": f"Wendro {release.version}",
                "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {platform_key: {"url": release.url,
                                             "signature": base64.b64encode(release.signature).decode()}}}

    # --- what the program asked

    def manifest_requests(self):
        return self.site.find_requests(host=hosts.RELEASES, path=MANIFEST_PATH)

    def package_requests(self):
        return [r for r in self.site.find_requests(host=hosts.RELEASES) if r.path.startswith(PACKAGES)]

    # --- internals

    def _package(self, req):
        name = req.path[len(PACKAGES):]
        signature = name.endswith(".minisig")
        release = self._releases.get(name[:-len(".minisig")] if signature else name)
        if release is None:
            return Response(404, "no such package")
        if signature:
            return Response(200, release.signature, content_type="text/plain")
        body = release.package
        if release.delivery == "cut":
            return Response(200, body, content_type="application/octet-stream", cut_after=len(body) // 2)
        if release.delivery == "stall":
            return Response(200, body, content_type="application/octet-stream", stall_after=len(body) // 2)
        return Response(200, body, content_type="application/octet-stream")

