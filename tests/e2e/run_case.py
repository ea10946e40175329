#!/usr/bin/python3
"""Runs one end-to-end case in its own namespaces, or lists the cases, or runs the demo.

  run_case.py --exe build/test/src/wendro CASE
  run_case.py --list                      one "name timeout needs" line per case (for CMake)
  run_case.py --demo --exe .../wendro     the program against the fixture site until it is closed
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import namespace, registry, runner  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?")
    parser.add_argument("--exe", action="append", default=[], help="a program the case may start (by base name)")
    parser.add_argument("--exe-dir", action="append", default=[], help="a folder to look up other programs in")
    parser.add_argument("--artifacts", help="where a failing case leaves its screenshot, logs and records "
                        "(default build/e2e-artifacts; the demo: build/demo)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--scenario", help="demo: the scenario the /app pages run")
    args = parser.parse_args()

    if args.list:
        errors = []
        for c in sorted(registry.load(errors).values(), key=lambda c: c.name):
            print(c.name, c.timeout, ",".join(c.needs))
        for e in errors:
            print(e, file=sys.stderr)
        return 3 if errors else 0
    if not args.demo and not args.case:
        parser.error("name a case (or --list, --demo)")
    namespace.reexec([os.path.abspath(__file__), *sys.argv[1:]])
    if args.demo:
        programs = runner.find_programs(args.exe, args.exe_dir, ["wendro"])
        if "wendro" not in programs:
            parser.error("--demo needs --exe .../wendro")
        return runner.run_demo(programs, args.artifacts or os.path.join(runner.REPO, "build", "demo"), args.scenario)
    cases = registry.load()
    needs = cases[args.case].needs if args.case in cases else ()
    programs = runner.find_programs(args.exe, args.exe_dir, needs)
    return runner.run_case(args.case, programs, args.artifacts or os.path.join(runner.REPO, "build", "e2e-artifacts"))


if __name__ == "__main__":
    sys.exit(main())
