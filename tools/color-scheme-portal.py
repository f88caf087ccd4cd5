#!/usr/bin/python3
# Zelmora - network traffic monitor. A stand-in for the desktop portal's settings, enough for
# GNOME's dark preference: owns org.freedesktop.portal.Desktop on the session bus and answers
# org.freedesktop.portal.Settings.Read of org.freedesktop.appearance color-scheme with the
# scheme given as its argument (0 no preference, 1 dark, 2 light), wrapped in two variants as
# xdg-desktop-portal does. SIGUSR1 switches between dark and light and says so with
# SettingChanged. "ready" on the first line once the name is owned; it ends with SIGTERM or
# after the seconds given as its second argument.
#
#   tools/color-scheme-portal.py 1 [SECONDS]
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg direction="in" type="s" name="namespace"/>
      <arg direction="in" type="s" name="key"/>
      <arg direction="out" type="v" name="value"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"

loop = GLib.MainLoop()
scheme = int(sys.argv[1]) if len(sys.argv) > 1 else 1
bus = None


def call(connection, sender, path, interface, method, parameters, invocation):
    namespace, key = parameters.unpack()
    if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                     "Requested setting not found")
        return
    print("read", scheme, flush=True)
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def switch():
    global scheme
    scheme = 2 if scheme == 1 else 1
    print("changed", scheme, flush=True)
    bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                    GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                           GLib.Variant("u", scheme))))
    return GLib.SOURCE_CONTINUE


def bus_acquired(connection, name):
    global bus
    bus = connection
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object(PATH, node.interfaces[0], call, get_property, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, bus_acquired, lambda *_: print("ready", flush=True),
                 lambda *_: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, switch)
GLib.timeout_add_seconds(int(sys.argv[2]) if len(sys.argv) > 2 else 300, loop.quit)
loop.run()
