#!/usr/bin/python3
"""A StatusNotifierWatcher and tray host for tests, on the session bus, driven by JSON lines.

Reads one JSON command a line on stdin and prints one JSON object a line:
  {"event": "ready"}                        signal subscriptions are in place
  {"event": "watcher-owned"}                it owns org.kde.StatusNotifierWatcher
  {"event": "registered", "service", "sender"}
  {"event": "signal", "name", "args", "sender", "path"}   a signal of org.kde.StatusNotifierItem
  {"event": "launcher", "uri", "signature", "count", "count_type", "visible", "visible_type"}
  {"event": "error", "cmd", "message"}      a command failed (or, with cmd "own_watcher", the
                                            watcher name was lost)
  {"event": "host-asked", "answer", "pid"}  a process read IsStatusNotifierHostRegistered
Commands ({"cmd": ...}) and their answers:
  own_watcher -> watcher-owned; release_watcher -> watcher-released (the watcher leaves the bus);
  host {registered} -> host {registered} (a tray host registers or unregisters: the property
  changes and StatusNotifierHostRegistered / ...Unregistered is sent); props -> props {values,
  types}; layout -> layout {layout}; click {label} -> clicked {id}; activate {x, y} -> activated;
  quit ends the peer.
Icon pixmaps come as [width, height, pixel bytes in hex]. Start with --own-watcher to own the
watcher name at once, and with --no-host for a watcher that says no host is registered (as on a
desktop without a tray). The peer ends when its stdin closes.
"""
import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
state = {"item": None, "registered": [], "host": "--no-host" not in sys.argv, "owner_id": 0,
         "object_id": 0}


class PeerError(Exception):
    pass


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    if isinstance(value, dict):
        return {k: jsonable(v) for k, v in value.items()}
    return value


def pixmaps(variant):
    """a(iiay) as [[w, h, hex]]."""
    result = []
    for i in range(variant.n_children()):
        entry = variant.get_child_value(i)
        data = bytes(entry.get_child_value(2).get_data_as_bytes().get_data())
        result.append([entry.get_child_value(0).get_int32(), entry.get_child_value(1).get_int32(),
                       data.hex()])
    return result


def on_watcher_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        if service.startswith("/"):
            state["item"] = (sender, service)
        else:
            state["item"] = (service, "/StatusNotifierItem")
        state["registered"].append(service)
        invocation.return_value(None)
        conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        out({"event": "registered", "service": service, "sender": sender})
    else:
        invocation.return_value(None)


def on_watcher_property(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", state["registered"])
    if name == "IsStatusNotifierHostRegistered":
        pid = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "GetConnectionUnixProcessID", GLib.Variant("(s)", (sender,)), "(u)").unpack()[0]
        out({"event": "host-asked", "answer": state["host"], "pid": pid})
        return GLib.Variant("b", state["host"])
    return GLib.Variant("i", 0)


def own_watcher():
    if not state["object_id"]:
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        state["object_id"] = bus.register_object("/StatusNotifierWatcher", node.interfaces[0],
                                                 on_watcher_call, on_watcher_property, None)
    state["owner_id"] = Gio.bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
        lambda *a: out({"event": "watcher-owned"}),
        lambda *a: out({"event": "error", "cmd": "own_watcher", "message": "watcher name lost"}))


def release_watcher():
    """Leaves the bus name the way a panel that quits does; answers once the bus has said so."""
    Gio.bus_unown_name(state["owner_id"])
    state["owner_id"] = 0
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", None,
         "(s)")
    out({"event": "watcher-released"})


def set_host(registered):
    state["host"] = registered
    signal = "StatusNotifierHostRegistered" if registered else "StatusNotifierHostUnregistered"
    bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", signal, None)
    out({"event": "host", "registered": registered})


def on_item_signal(conn, sender, path, iface, member, params):
    out({"event": "signal", "name": member, "args": jsonable(params.unpack()), "sender": sender,
         "path": path})


def on_launcher(conn, sender, path, iface, member, params):
    props = params.get_child_value(1) if params.n_children() > 1 else GLib.Variant("a{sv}", {})
    count = props.lookup_value("count", None)
    visible = props.lookup_value("count-visible", None)
    out({"event": "launcher", "uri": params.get_child_value(0).unpack(),
         "signature": params.get_type_string(),
         "count": count.unpack() if count is not None else None,
         "count_type": count.get_type_string() if count is not None else None,
         "visible": visible.unpack() if visible is not None else None,
         "visible_type": visible.get_type_string() if visible is not None else None})


def call(dest, path, iface, method, params, reply_type):
    return bus.call_sync(dest, path, iface, method, params, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 10000, None)


def item():
    if state["item"] is None:
        raise PeerError("no item has registered")
    return state["item"]


def read_props():
    dest, path = item()
    reply = call(dest, path, "org.freedesktop.DBus.Properties", "GetAll",
                 GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
    values, types = {}, {}
    props = reply.get_child_value(0)
    for i in range(props.n_children()):
        entry = props.get_child_value(i)
        name = entry.get_child_value(0).get_string()
        value = entry.get_child_value(1).get_variant()
        types[name] = value.get_type_string()
        if value.get_type_string() == "a(iiay)":
            values[name] = pixmaps(value)
        elif name == "ToolTip" and value.get_type_string() == "(sa(iiay)ss)":
            values[name] = [value.get_child_value(0).get_string(),
                            pixmaps(value.get_child_value(1)),
                            value.get_child_value(2).get_string(),
                            value.get_child_value(3).get_string()]
        else:
            values[name] = jsonable(value.unpack())
    return values, types


def layout_node(node):
    item_id, props, children = node
    return {"id": item_id, "props": jsonable(props), "children": [layout_node(c) for c in children]}


def read_layout():
    values, _ = read_props()
    reply = call(item()[0], values["Menu"], "com.canonical.dbusmenu", "GetLayout",
                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return layout_node(reply.unpack()[1]), values["Menu"]


def find_by_label(node, label):
    if node["props"].get("label") == label:
        return node["id"]
    for child in node["children"]:
        found = find_by_label(child, label)
        if found is not None:
            return found
    return None


def handle(command):
    name = command.get("cmd")
    if name == "own_watcher":
        own_watcher()
    elif name == "release_watcher":
        release_watcher()
    elif name == "host":
        set_host(bool(command["registered"]))
    elif name == "props":
        values, types = read_props()
        out({"event": "props", "values": values, "types": types})
    elif name == "layout":
        layout, _ = read_layout()
        out({"event": "layout", "layout": layout})
    elif name == "click":
        layout, menu = read_layout()
        item_id = find_by_label(layout, command["label"])
        if item_id is None:
            raise PeerError("no menu item labelled " + command["label"])
        call(item()[0], menu, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), "()")
        out({"event": "clicked", "id": item_id})
    elif name == "activate":
        dest, path = item()
        call(dest, path, "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (command.get("x", 0), command.get("y", 0))), "()")
        out({"event": "activated"})
    elif name == "quit":
        loop.quit()
    else:
        raise PeerError("unknown command " + str(name))


pending = b""


def on_stdin(fd, condition):
    global pending
    chunk = os.read(fd, 65536)
    if not chunk:
        loop.quit()
        return False
    pending += chunk
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        if not line.strip():
            continue
        command = json.loads(line)
        try:
            handle(command)
        except (GLib.Error, PeerError, KeyError) as error:
            out({"event": "error", "cmd": command.get("cmd"),
                 "message": getattr(error, "message", None) or str(error)})
    return True


def main():
    bus.signal_subscribe(None, "org.kde.StatusNotifierItem", None, None, None,
                         Gio.DBusSignalFlags.NONE, on_item_signal)
    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, on_launcher)
    # A round trip: the bus has taken the match rules once this returns.
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", None,
         "(s)")
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(),
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    if "--own-watcher" in sys.argv:
        own_watcher()
    out({"event": "ready"})
    loop.run()


if __name__ == "__main__":
    main()
