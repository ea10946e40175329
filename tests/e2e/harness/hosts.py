"""The test hosts. Every one resolves to 127.0.0.1 inside a case and is named in the fixture certificate."""

PRODUCTION = "wendro.test"
BETA = "beta.wendro.test"
DEV = "dev.wendro.test"
ALT = "alt-wendro.test"
RELEASES = "releases.wendro.test"
# Not one of the product's hosts: a third party (cross-origin frames) and a look-alike of the production host.
OTHER = "other.test"
LOOKALIKE = "wendro.test.other.test"
# Localhost names: any local process may listen there, so they are never the shell's own content.
SHELL_LOCAL = "shell.localhost"
IPC_LOCAL = "ipc.localhost"

ALL = (PRODUCTION, BETA, DEV, ALT, RELEASES, OTHER, LOOKALIKE, SHELL_LOCAL, IPC_LOCAL)

HTTPS_PORTS = (443, 8443)  # 8443: the production host on a port that is not the default
HTTP_PORTS = (80,)
