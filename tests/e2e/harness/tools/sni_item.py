#!/usr/bin/python3
"""A stand-alone StatusNotifierItem for the harness's own cases: proves that a panel shows an item and opens
its menu, and that the tray client reads and clicks it, without the program.

  sni_item.py ID TOOLTIP LABEL...    prints one line per event: "ready BUSNAME", "activate X Y",
                                      "clicked LABEL", "watcher registered"; ends on a label "quit"
"""

import sys

import gi

gi.require_version("Dbusmenu", "0.4")
from gi.repository import Dbusmenu, Gio, GLib  # noqa: E402

ITEM_PATH = "/StatusNotifierItem"
MENU_PATH = "/MenuBar"
WATCHER = "org.kde.StatusNotifierWatcher"

XML = """<node><interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/><property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/><property name="Status" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/><property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/><property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <signal name="NewIcon"/><signal name="NewToolTip"/>
</interface></node>"""


def say(text):
    print(text, flush=True)


def pixmap(size=22):
    # An opaque orange square with a dark ring, ARGB in network order: easy to find in a screenshot.
    data = bytearray()
    for y in range(size):
        for x in range(size):
            edge = min(x, y, size - 1 - x, size - 1 - y) < 3
            data += bytes((255, 40, 40, 40) if edge else (255, 255, 140, 0))
    return [(size, size, bytes(data))]


def main():
    item_id, tooltip, labels = sys.argv[1], sys.argv[2], sys.argv[3:]
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_method(conn, sender, path, iface, method, params, invocation):
        invocation.return_value(None)
        if method == "Activate":
            x, y = params.unpack()
            say(f"activate {x} {y}")
        else:
            say(method.lower())

    def on_property(conn, sender, path, iface, name):
        values = {"Category": GLib.Variant("s", "ApplicationStatus"), "Id": GLib.Variant("s", item_id),
                  "Title": GLib.Variant("s", item_id), "Status": GLib.Variant("s", "Active"),
                  "IconName": GLib.Variant("s", ""), "IconPixmap": GLib.Variant("a(iiay)", pixmap()),
                  "ToolTip": GLib.Variant("(sa(iiay)ss)", ("", [], tooltip, "")),
                  "ItemIsMenu": GLib.Variant("b", False), "Menu": GLib.Variant("o", MENU_PATH)}
        return values.get(name)

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(ITEM_PATH, node.interfaces[0], on_method, on_property, None)

    server = Dbusmenu.Server.new(MENU_PATH)
    root = Dbusmenu.Menuitem.new()
    for label in labels:
        child = Dbusmenu.Menuitem.new()
        if label == "-":
            child.property_set("type", "separator")
        else:
            child.property_set("label", label)

            def clicked(item, timestamp, label=label):
                say(f"clicked {label}")
                if label == "quit":
                    loop.quit()
            child.connect("item-activated", clicked)
        root.child_append(child)
    server.set_root(root)

    name = f"org.kde.StatusNotifierItem-{Gio.Credentials.new().get_unix_pid()}-1"

    def register(*_):
        def done(conn, res):
            try:
                conn.call_finish(res)
                say("watcher registered")
            except GLib.Error as e:
                say(f"watcher refused: {e.message}")
        bus.call(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem",
                 GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NO_AUTO_START, -1, None, done)

    def acquired(*_):
        say(f"ready {name}")
        Gio.bus_watch_name_on_connection(bus, WATCHER, Gio.BusNameWatcherFlags.NONE, register, None)

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)
    loop.run()


if __name__ == "__main__":
    main()
