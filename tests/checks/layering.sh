#!/usr/bin/env bash
# Portable code never includes a GTK, WebKit, GLib, GIO, X11 or D-Bus header: only src/platform/gtk/ does.
set -u
cd "$1"
hits=$(grep -rnE '#include\s*[<"](gtk/|gdk/|gdk-pixbuf/|webkit2/|webkit/|jsc/|glib|gio/|gobject/|X11/|dbus|libdbusmenu|libnotify|libsoup)' src config \
  | grep -v -E '^src/platform/gtk/')
if [ -n "$hits" ]; then
  echo "platform headers outside src/platform/gtk/:"
  echo "$hits"
  exit 1
fi
echo "layering: portable code includes no platform header"
