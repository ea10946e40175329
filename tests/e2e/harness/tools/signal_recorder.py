#!/usr/bin/python3
"""Prints every signal of one interface (and member, if given) on the session bus as a JSON line.

  signal_recorder.py INTERFACE [MEMBER]    the first line, {"ready": true}, comes once the match is in place
"""

import json
import sys

from gi.repository import Gio, GLib


def plain(value):
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def main():
    interface = sys.argv[1]
    member = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_signal(conn, sender, path, iface, name, params):
        print(json.dumps({"sender": sender, "path": path, "interface": iface, "member": name,
                          "args": plain(params.unpack())}, ensure_ascii=False), flush=True)

    bus.signal_subscribe(None, interface, member, None, None, Gio.DBusSignalFlags.NONE, on_signal)
    # The bus handles messages in order: once this answers, the match rule above is in force.
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", None, None,
                  Gio.DBusCallFlags.NONE, -1, None)
    print(json.dumps({"ready": True}), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
