#!/usr/bin/python3
"""A stand-in org.freedesktop.Notifications server for tests, on the session bus. Prints one JSON
object a line:
  {"event": "ready"}                               it owns org.freedesktop.Notifications
  {"event": "notify", "app_name", "replaces_id", "app_icon", "summary", "body", "actions",
   "hints" (their names, sorted), "expire_timeout"}
  {"event": "error", "cmd": null, "message"}       the name was lost
It takes no commands and ends when its stdin closes."""
import json
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

loop = GLib.MainLoop()
counter = [0]


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app_name, replaces_id, app_icon, summary, body, actions, hints, expire = params.unpack()
        counter[0] += 1
        invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        out({"event": "notify", "app_name": app_name, "replaces_id": replaces_id,
             "app_icon": app_icon, "summary": summary, "body": body, "actions": actions,
             "hints": sorted(hints.keys()), "expire_timeout": expire})
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1.0", "1.2")))
    else:
        invocation.return_value(None)


def on_stdin(fd, condition):
    if not os.read(fd, 4096):
        loop.quit()
        return False
    return True


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: out({"event": "ready"}),
                                   lambda *a: out({"event": "error", "cmd": None,
                                                   "message": "notification server name lost"}))
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(),
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    loop.run()


if __name__ == "__main__":
    main()
