"""The tray as a panel sees it over the case's session bus: StatusNotifierItems, their dbusmenu menus, and
the signals that docks listen to (the launcher entry's count).

The bus is reached with GLib's own D-Bus client (Debian's python3-gi), so values arrive typed; nothing here
knows the program: items are found by the bus name's owner, the watcher's list, or the item's Id.
"""

import json
import os
import subprocess
import sys
import time
from dataclasses import dataclass

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
ITEM_PREFIX = "org.kde.StatusNotifierItem-"
WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
MENU_INTERFACE = "com.canonical.dbusmenu"
LAUNCHER_INTERFACE = "com.canonical.Unity.LauncherEntry"
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools")


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def _call(conn, dest, path, iface, method, args=None, reply=None, timeout=10):
    try:
        result = conn.call_sync(dest, path, iface, method, args, GLib.VariantType.new(reply) if reply else None,
                                Gio.DBusCallFlags.NO_AUTO_START, int(timeout * 1000), None)
    except GLib.Error as e:
        raise DbusError(f"{dest} {path} {iface}.{method}: {e.message}") from None
    return result.unpack() if result is not None else None


class DbusError(RuntimeError):
    pass


def shown_label(label):
    """A dbusmenu label as a panel draws it: "_" marks a mnemonic and is not drawn, "__" is one "_"."""
    out, i = [], 0
    while i < len(label):
        if label[i] == "_":
            if label[i + 1:i + 2] == "_":
                out.append("_")
                i += 2
                continue
            i += 1
            continue
        out.append(label[i])
        i += 1
    return "".join(out)


@dataclass
class MenuRow:
    id: int             # chosen by the menu's server: look rows up by label, never by a fixed number
    label: str          # as drawn ("" for a separator)
    raw_label: str      # as sent
    enabled: bool
    visible: bool
    separator: bool
    props: dict

    def __repr__(self):
        if self.separator:
            return "MenuRow(-)"
        return f"MenuRow({self.id}, {self.label!r}{'' if self.enabled else ', disabled'})"


@dataclass
class Tooltip:
    icon_name: str
    pixmaps: list
    title: str
    text: str


class TrayItem:
    """One StatusNotifierItem: its properties, its menu, and the clicks a panel sends it."""

    def __init__(self, conn, bus_name, path="/StatusNotifierItem"):
        self._conn = conn
        self.bus_name = bus_name
        self.path = path

    def __repr__(self):
        return f"TrayItem({self.bus_name}{self.path})"

    def prop(self, name):
        (value,) = _call(self._conn, self.bus_name, self.path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ITEM_INTERFACE, name)), "(v)")
        return value

    def props(self):
        (values,) = _call(self._conn, self.bus_name, self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return values

    def id(self):
        return self.prop("Id")

    def tooltip(self):
        icon, pixmaps, title, text = self.prop("ToolTip")
        return Tooltip(icon, pixmaps, title, text)

    def icon(self):
        """The largest IconPixmap as (width, height, RGBA bytes), or None."""
        pixmaps = self.prop("IconPixmap")
        if not pixmaps:
            return None
        w, h, argb = max(pixmaps, key=lambda p: p[0] * p[1])
        argb = bytes(argb)
        rgba = bytearray(len(argb))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = argb[1::4], argb[2::4], argb[3::4], argb[0::4]
        return w, h, bytes(rgba)

    def menu_path(self):
        return self.prop("Menu")

    # --- the menu

    def layout(self):
        """The menu's top-level rows, in order (the menu is flat)."""
        _, (_, _, children) = _call(self._conn, self.bus_name, self.menu_path(), MENU_INTERFACE, "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        rows = []
        for child in children:
            cid, props, _ = child
            raw = props.get("label", "")
            separator = props.get("type") == "separator"
            rows.append(MenuRow(cid, "" if separator else shown_label(raw), raw, props.get("enabled", True),
                                props.get("visible", True), separator, props))
        return rows

    def labels(self):
        """The visible rows as a panel draws them, "-" for a separator."""
        return ["-" if r.separator else r.label for r in self.layout() if r.visible]

    def row(self, label):
        rows = [r for r in self.layout() if not r.separator and r.label == label]
        if not rows:
            raise LookupError(f"no menu row {label!r}; rows: {self.labels()}")
        return rows[0]

    def click(self, label):
        """Chooses the row drawn as `label`, as a panel does when the user clicks it."""
        row = self.row(label)
        _call(self._conn, self.bus_name, self.menu_path(), MENU_INTERFACE, "Event",
              GLib.Variant("(isvu)", (row.id, "clicked", GLib.Variant("i", 0), int(time.time()) & 0xFFFFFFFF)))
        return row

    # --- the icon

    def activate(self, x=0, y=0):
        """The panel's primary action (a left click on the icon)."""
        _call(self._conn, self.bus_name, self.path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (x, y)))

    def secondary_activate(self, x=0, y=0):
        _call(self._conn, self.bus_name, self.path, ITEM_INTERFACE, "SecondaryActivate",
              GLib.Variant("(ii)", (x, y)))

    def context_menu(self, x=0, y=0):
        _call(self._conn, self.bus_name, self.path, ITEM_INTERFACE, "ContextMenu", GLib.Variant("(ii)", (x, y)))

    # --- waiting

    def wait(self, read, check, timeout=10, what="the item"):
        """Polls read() until check(value) holds; answers the value, or raises with the last one."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = read()
            except DbusError as e:
                value = e
            if not isinstance(value, DbusError) and check(value):
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"{what} of {self} did not come within {timeout} s; last: {value!r}")
            time.sleep(0.05)

    def wait_labels(self, check, timeout=10):
        if isinstance(check, list):
            expected = check
            check = (lambda labels: labels == expected)
        return self.wait(self.labels, check, timeout, "the menu")

    def wait_tooltip(self, check, timeout=10):
        if isinstance(check, str):
            expected = check
            check = (lambda tip: tip.title == expected)
        return self.wait(self.tooltip, check, timeout, "the tooltip")


class TrayHost:
    """Looks up StatusNotifierItems on a bus, through the watcher when one runs, else by their bus names."""

    def __init__(self, address):
        self.address = address
        self._conn = connect(address)

    def _bus(self, method, args=None, reply=None):
        return _call(self._conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                     args, reply)

    def has_name(self, name):
        return self._bus("NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def owner_pid(self, name):
        try:
            return self._bus("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
        except DbusError:
            return None

    def watcher_items(self):
        """The watcher's RegisteredStatusNotifierItems as (bus name, path) pairs; [] without a watcher."""
        if not self.has_name(WATCHER):
            return []
        (value,) = _call(self._conn, WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), "(v)")
        out = []
        for entry in value:
            name, _, path = entry.partition("/")
            out.append((name, "/" + path if path else "/StatusNotifierItem"))
        return out

    def named_items(self):
        (names,) = self._bus("ListNames", None, "(as)")
        return [(n, "/StatusNotifierItem") for n in sorted(names) if n.startswith(ITEM_PREFIX)]

    def items(self, registered=False):
        """Every item: the watcher's list, and (unless `registered`) items that only own their name."""
        found = self.watcher_items()
        if not registered:
            found += [i for i in self.named_items() if i not in found]
        return [TrayItem(self._conn, name, path) for name, path in found]

    def find(self, pid=None, item_id=None, registered=False, timeout=15):
        """Waits for an item of process `pid` and/or with the Id `item_id`; registered: only the watcher's."""
        deadline = time.monotonic() + timeout
        while True:
            for item in self.items(registered):
                try:
                    if pid is not None and self.owner_pid(item.bus_name) != pid:
                        continue
                    if item_id is not None and item.id() != item_id:
                        continue
                except DbusError:
                    continue
                return item
            if time.monotonic() > deadline:
                raise TimeoutError(f"no tray item (pid {pid}, id {item_id!r}{', registered' if registered else ''}) "
                                   f"within {timeout} s; items: {self.items()}; watcher: {self.has_name(WATCHER)}")
            time.sleep(0.05)


@dataclass
class Signal:
    sender: str
    path: str
    interface: str
    member: str
    args: list


class SignalRecord:
    """Signals of one interface seen on the bus since the recorder started, one JSON line each."""

    def __init__(self, procs, workdir, env, interface, member=None):
        self.path = os.path.join(workdir, f"signals-{interface}.jsonl")
        cmd = ["/usr/bin/python3", os.path.join(TOOLS, "signal_recorder.py"), interface, member or ""]
        self._proc = procs.spawn("signal-recorder", cmd, env=env, stdout=open(self.path, "w"),
                                 stderr=open(self.path + ".err", "w"))
        deadline = time.monotonic() + 10
        while not self._lines():
            if self._proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the signal recorder did not start (see {self.path}.err)")
            time.sleep(0.02)

    def _lines(self):
        try:
            with open(self.path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except (OSError, ValueError):
            return []

    def signals(self):
        return [Signal(**s) for s in self._lines() if "member" in s]

    def wait(self, where=lambda sig: True, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = [s for s in self.signals() if where(s)]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise TimeoutError(f"no matching signal within {timeout} s; seen: {self.signals()}")
            time.sleep(0.05)


class LauncherEntryRecord(SignalRecord):
    """The launcher-entry Update signals: what a dock would show on the application's entry."""

    def __init__(self, procs, workdir, env):
        super().__init__(procs, workdir, env, LAUNCHER_INTERFACE, "Update")

    def updates(self):
        """(application URI, properties) of every Update, oldest first."""
        return [(s.args[0], s.args[1]) for s in self.signals()]

    def wait_update(self, where=lambda uri, props: True, timeout=10):
        sig = self.wait(lambda s: where(s.args[0], s.args[1]), timeout)
        return sig.args[0], sig.args[1]


if __name__ == "__main__":
    # By hand: the items and menus on the bus in $DBUS_SESSION_BUS_ADDRESS.
    host = TrayHost(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    for it in host.items():
        print(it, it.id(), it.tooltip(), it.labels(), sep="\n  ")
    sys.exit(0)
