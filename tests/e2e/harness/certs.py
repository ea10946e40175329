"""One server certificate for every test host, made with openssl from the test CA and cached between cases.

The test CA (keys/test-ca.pem, with its key beside it) is fixed, so that a test build can carry it as a
built-in root: the set of roots that install telemetry trusts.
"""

import fcntl
import hashlib
import os
import subprocess
import tempfile
import time
from dataclasses import dataclass

from . import hosts

KEYS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "keys")
CA_CERT = os.path.join(KEYS, "test-ca.pem")
CA_KEY = os.path.join(KEYS, "test-ca.key")


@dataclass
class Tls:
    ca: str      # PEM of the test CA, appended to the system bundle inside a case
    cert: str    # server certificate (PEM), SANs for every test host
    key: str     # its private key (PEM)


def _openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed: {done.stderr.strip()}")


def _valid(folder):
    if not all(os.path.exists(os.path.join(folder, f)) for f in ("ca.pem", "server.pem", "server.key")):
        return False
    # Made for 7 days: renewed after 5, so a run that starts now never sees it expire.
    age = time.time() - os.path.getmtime(os.path.join(folder, "server.pem"))
    return 0 <= age < 5 * 86400


def _make(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    with open(CA_CERT) as src, open(os.path.join(folder, "ca.pem"), "w") as dst:
        dst.write(src.read())
    _openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", f"/CN={hosts.PRODUCTION}",
             cwd=folder)
    sans = ",".join([f"DNS:{h}" for h in hosts.ALL] + ["IP:127.0.0.1"])
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write(f"subjectAltName={sans}\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", CA_KEY, "-CAcreateserial",
             "-out", "server.pem", "-days", "7", "-extfile", "ext.cnf", cwd=folder)


def ensure():
    """Answers the cached CA and server certificate, making them first when missing or about to expire."""
    with open(CA_CERT, "rb") as f:
        tag = hashlib.sha256(",".join(hosts.ALL).encode() + f.read()).hexdigest()[:12]
    folder = os.path.join(tempfile.gettempdir(), f"wendro-e2e-{os.getuid()}", f"tls-{tag}")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    # Parallel cases share the cache: one makes it, the others wait for it.
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _valid(folder):
            _make(folder)

        def read(name):
            with open(os.path.join(folder, name)) as f:
                return f.read()
        return Tls(ca=read("ca.pem"), cert=read("server.pem"), key=read("server.key"))
