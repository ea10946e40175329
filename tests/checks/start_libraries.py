#!/usr/bin/env python3
"""The program's start does not load the libraries it only needs later.

libcurl and its TLS stack are loaded by the HTTP client at its first request; linked, they would be loaded
with the program, before main, on every start. Fails naming each such library the program links directly.
"""
import subprocess
import sys

LATER = ("libcurl", "libssl", "libcrypto", "libldap", "libssh2", "librtmp")


def main():
    program = sys.argv[1]
    dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
    linked = [name for name in needed if name.startswith(LATER)]
    for name in linked:
        print(f"{program} links {name}, which its start then loads", file=sys.stderr)
    return 1 if linked else 0


if __name__ == "__main__":
    sys.exit(main())
