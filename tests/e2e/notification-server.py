#!/usr/bin/python3
# Zelmora - network traffic monitor. A desktop notification service for the e2e checks: owns
# org.freedesktop.Notifications on the session bus and prints each notification it is sent,
# one line of tab-separated fields (app name, icon, summary, body, desktop-entry hint), so the
# check can count them. "ready" on the first line once the name is owned; it ends with SIGTERM
# or after the seconds given as its argument (a bound for a check that goes wrong).
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
  </interface>
</node>
"""

loop = GLib.MainLoop()
count = 0


def call(connection, sender, path, interface, method, parameters, invocation):
    global count
    if method == "Notify":
        app, _, icon, summary, body, _, hints, _ = parameters.unpack()
        count += 1
        print("\t".join([app, icon, summary, body, str(hints.get("desktop-entry", ""))]),
              flush=True)
        invocation.return_value(GLib.Variant("(u)", (count,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("e2e", "zelmora", "1", "1.2")))


def acquired(connection, name):
    print("ready", flush=True)


def bus_acquired(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], call)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, bus_acquired, acquired, lambda *_: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
GLib.timeout_add_seconds(int(sys.argv[1]) if len(sys.argv) > 1 else 300, loop.quit)
loop.run()
