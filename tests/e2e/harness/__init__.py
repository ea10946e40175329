"""End-to-end harness: the real program in a real window against a local copy of its web origins.

A case is a function in tests/e2e/cases/*.py marked with @case; it gets a Session (see session.py).
"""

from . import hosts
from .fixture import Request, Response, Result, err, ok
from .registry import case
from .image import Image, image_pixel, image_stddev
from .session import App, Session, User
from .window import HIDDEN, MAXIMIZED

__all__ = ["case", "hosts", "Session", "App", "User", "Request", "Response", "Result", "ok", "err", "Image", "image_pixel",
           "image_stddev", "HIDDEN", "MAXIMIZED"]
