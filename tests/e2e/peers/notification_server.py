#!/usr/bin/python3
"""A stand-in notification server: owns org.freedesktop.Notifications on the session bus and
prints every Notify call as a JSON line.

  {"event": "owned"}                               the name is ours
  {"event": "notify", "app_name", "replaces_id", "app_icon", "summary", "body", "actions",
   "expire_timeout"}
  {"event": "error", "message"}
"""
import json
import sys

from gi.repository import Gio, GLib

SERVER_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
state = {"next_id": 1}


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("e2e", "quillet-tests", "1", "1.2")))
    elif method == "Notify":
        app_name, replaces_id, app_icon, summary, body, actions, _hints, timeout = params.unpack()
        notification_id = state["next_id"]
        state["next_id"] += 1
        invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        out({"event": "notify", "app_name": app_name, "replaces_id": replaces_id,
             "app_icon": app_icon, "summary": summary, "body": body, "actions": actions,
             "expire_timeout": timeout})
    else:
        invocation.return_value(None)


def main():
    node = Gio.DBusNodeInfo.new_for_xml(SERVER_XML)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: out({"event": "owned"}),
                                   lambda *a: out({"event": "error", "message": "name lost"}))
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(),
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
