"""The cases: functions in tests/e2e/cases/*.py marked with @case."""

import glob
import importlib
import os
import traceback
from dataclasses import dataclass

CASES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cases")


@dataclass
class Case:
    name: str
    fn: object
    timeout: int
    needs: tuple  # programs the case starts (CMake target names)
    module: str


_cases = {}


def case(fn=None, *, timeout=60, needs=("wendro",)):
    """Marks a function taking the Session as an end-to-end case named after the function.

    timeout: seconds for the whole case, set-up and teardown included.
    needs: the programs it starts; CTest registers the case only when each is a target of the build.
    """
    def mark(f):
        if f.__name__ in _cases and _cases[f.__name__].fn is not f:
            raise RuntimeError(f"two cases named {f.__name__}: {_cases[f.__name__].module} and {f.__module__}")
        _cases[f.__name__] = Case(f.__name__, f, timeout, tuple(needs), f.__module__)
        return f
    return mark(fn) if fn is not None else mark


def load(errors=None):
    """All cases. A case file that fails to import raises, or is added to `errors` when a list is given."""
    for path in sorted(glob.glob(os.path.join(CASES_DIR, "*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if name.startswith("_"):
            continue
        try:
            importlib.import_module(f"cases.{name}")
        except Exception:
            if errors is None:
                raise
            errors.append(f"cases/{name}.py: {traceback.format_exc()}")
    return dict(_cases)
