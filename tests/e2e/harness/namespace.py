"""Private mount, network and process namespaces for one case.

Inside, the test hosts resolve to 127.0.0.1 through a bind-mounted /etc/hosts and the test CA is trusted through a
bind-mounted CA bundle; every case has its own loopback (its own port 443), and everything it started dies with it.
Nothing changes outside the namespaces.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from . import certs, hosts

_INSIDE = "WENDRO_E2E_INSIDE"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
XKB_OUTPUT = "/var/lib/xkb"


@dataclass
class Namespace:
    workdir: str   # fresh folder for this run (on a private /tmp for cases)
    tls: certs.Tls
    cert_file: str
    key_file: str
    outer_tmp: object = None  # descriptor of the real /tmp when a private one hides it

    def outside(self, path):
        """A path of the real file system, readable even when it lies under the hidden /tmp."""
        real = os.path.realpath(path)
        if self.outer_tmp is not None and (real == "/tmp" or real.startswith("/tmp/")):
            return f"/proc/self/fd/{self.outer_tmp}/{os.path.relpath(real, '/tmp')}"
        return real


def inside():
    return os.environ.get(_INSIDE) == "1"


def reexec(argv):
    """Replaces this process by `unshare` running argv inside fresh namespaces; returns only when already inside.

    unshare stays the parent, so a timeout that kills it kills the namespace's first process, and with it every
    process of the case.
    """
    if inside():
        return
    for tool in ("unshare", "ip", "mount"):
        if shutil.which(tool) is None:
            sys.exit(f"e2e: `{tool}` is missing (scripts/install-deps installs util-linux and iproute2)")
    certs.ensure()  # made once here, outside, where parallel cases share the cache
    cmd = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child=SIGTERM", "--mount-proc",
           "--propagation", "private"]
    if os.geteuid() != 0:
        cmd.append("--map-root-user")
    env = dict(os.environ)
    env[_INSIDE] = "1"
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe("unshare", cmd + [sys.executable, *argv], env)


_MS_BIND = 4096
_MS_REC = 16384
_libc = None


def _mount(source, target, fstype, flags, data=None):
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
        _libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]
    enc = (lambda v: v.encode() if v is not None else None)
    if _libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"mount {source} on {target}: {os.strerror(err)}")


def setup(private_tmp=True):
    """Configures the namespaces this process runs in. Call once, first thing, inside."""
    assert inside(), "setup() runs inside the namespaces (call reexec first)"
    # The first process of a PID namespace ignores signals it does not handle: turn SIGTERM into an exception so
    # the case still tears down and reports.
    signal.signal(signal.SIGTERM, _on_term)

    # With only loopback, getaddrinfo(AI_ADDRCONFIG) answers no IPv4 address and the webview cannot resolve the
    # test hosts; a configured non-loopback interface fixes that. Nothing is ever sent to it.
    done = subprocess.run(["ip", "-batch", "-"], input="link set lo up\n"
                          "link add t0 type veth peer name t1\naddr add 192.0.2.1/24 dev t0\n"
                          "link set t0 up\nlink set t1 up\n", capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        raise RuntimeError(f"ip: {done.stderr.strip()}")

    tls = certs.ensure()  # the cache lives under the real /tmp: read it before /tmp is replaced
    outer_tmp = None
    if private_tmp:
        # Kept open so that files given from the real /tmp (a program to run) can still be read.
        outer_tmp = os.open("/tmp", os.O_PATH | os.O_DIRECTORY)
        # A checkout (and its build folder) may itself live under /tmp, as a CI clone may: keep it visible.
        repo = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
        keep = sorted({p.split("/")[2] for p in (repo, os.path.realpath(os.getcwd())) if p.startswith("/tmp/")})
        _mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777")
        for top in keep:
            os.makedirs(os.path.join("/tmp", top), exist_ok=True)
            _mount(f"/proc/self/fd/{outer_tmp}/{top}", os.path.join("/tmp", top), None, _MS_BIND | _MS_REC)
    workdir = tempfile.mkdtemp(prefix="wendro-e2e-")
    etc = os.path.join(workdir, "etc")
    os.makedirs(etc)

    hosts_file = os.path.join(etc, "hosts")
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for h in hosts.ALL:
            f.write(f"127.0.0.1 {h}\n")
    bundle = os.path.join(etc, "ca-certificates.crt")
    with open(SYSTEM_BUNDLE) as src, open(bundle, "w") as dst:
        system = src.read()
        dst.write(system if system.endswith("\n") else system + "\n")
        dst.write(tls.ca)
    _mount(hosts_file, "/etc/hosts", None, _MS_BIND)
    _mount(bundle, SYSTEM_BUNDLE, None, _MS_BIND)
    # Xvfb writes its compiled keymap into this shared folder under a name of the keymap's; parallel cases
    # writing the same file at once made Xvfb fail to start. Each case gets its own.
    if os.path.isdir(XKB_OUTPUT):
        xkb = os.path.join(workdir, "xkb")
        os.makedirs(xkb)
        _mount(xkb, XKB_OUTPUT, None, _MS_BIND)

    cert_file = os.path.join(etc, "server.pem")
    key_file = os.path.join(etc, "server.key")
    with open(cert_file, "w") as f:
        f.write(tls.cert)
    with open(key_file, "w") as f:
        f.write(tls.key)
    return Namespace(workdir=workdir, tls=tls, cert_file=cert_file, key_file=key_file, outer_tmp=outer_tmp)


class Terminated(Exception):
    pass


def _on_term(signum, frame):
    raise Terminated("terminated from outside (probably the CTest timeout)")
