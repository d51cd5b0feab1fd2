#!/usr/bin/python3
"""The end-to-end suite's own desktop portal.

Owns org.freedesktop.portal.Desktop on the session bus of one test file, so
an app started with GTK_USE_PORTAL=1 sends its file dialogs here instead of
showing GTK's chooser, which cannot be driven reliably under load. Each
FileChooser call takes the next answer the test queued (a call that comes
first waits for one); every call is reported, decoded, so the test can assert
what the app asked for. GLib sends more than dialogs to the portal once
GTK_USE_PORTAL is set (proxy lookups in WebKit's processes, the default
opener, the network monitor, notifications): those are answered too.

Control channel: JSON lines. On stdin the test sends
  {"answer": {"uris": ["file:///..."]}}   a choice
  {"answer": {"cancel": true}}            a cancel
  {"withdraw": true}                      drops answers no call took
On stdout the portal reports
  {"event": "ready"} once it owns the name, {"event": "failed", "why": ...}
  when it cannot (and exits), {"event": "call", "seq": n, ...} per call, and
  {"event": "answered", "seq": n, "response": code, "results": {...}}.
The portal ends when stdin closes (the test process is gone) or the bus does.
"""

import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
REQUEST_IFACE = "org.freedesktop.portal.Request"

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="uri" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" name="available" direction="out"/></method>
    <method name="GetMetered"><arg type="b" name="metered" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" name="connectivity" direction="out"/></method>
    <method name="GetStatus"><arg type="a{sv}" name="status" direction="out"/></method>
    <method name="CanReach">
      <arg type="s" name="hostname" direction="in"/>
      <arg type="u" name="port" direction="in"/>
      <arg type="b" name="reachable" direction="out"/>
    </method>
    <signal name="changed"/>
    <property name="available" type="b" access="read"/>
    <property name="metered" type="b" access="read"/>
    <property name="connectivity" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Notification">
    <method name="AddNotification">
      <arg type="s" name="id" direction="in"/>
      <arg type="a{sv}" name="notification" direction="in"/>
    </method>
    <method name="RemoveNotification">
      <arg type="s" name="id" direction="in"/>
    </method>
    <signal name="ActionInvoked">
      <arg type="s" name="id"/>
      <arg type="s" name="action"/>
      <arg type="av" name="parameter"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response">
      <arg type="u" name="response"/>
      <arg type="a{sv}" name="results"/>
    </signal>
  </interface>
</node>
"""

# Full connectivity (NetworkMonitor's 4): the app is never told it is offline.
PROPERTIES = {
    "org.freedesktop.portal.FileChooser": {"version": GLib.Variant("u", 3)},
    "org.freedesktop.portal.OpenURI": {"version": GLib.Variant("u", 4)},
    "org.freedesktop.portal.ProxyResolver": {"version": GLib.Variant("u", 1)},
    "org.freedesktop.portal.NetworkMonitor": {
        "available": GLib.Variant("b", True),
        "metered": GLib.Variant("b", False),
        "connectivity": GLib.Variant("u", 4),
        "version": GLib.Variant("u", 3),
    },
    "org.freedesktop.portal.Notification": {"version": GLib.Variant("u", 1)},
}


def report(event):
    sys.stdout.write(json.dumps(event, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def plain(value):
    """A variant as JSON data; byte strings (paths) without their NUL."""
    kind = value.get_type_string()
    if kind == "ay":
        return os.fsdecode(bytes(value.unpack()).rstrip(b"\0"))
    if kind == "v":
        return plain(value.get_variant())
    children = [value.get_child_value(i) for i in range(value.n_children())] if value.is_container() else None
    if kind.startswith("a{"):
        return {entry.get_child_value(0).unpack(): plain(entry.get_child_value(1)) for entry in children}
    if children is not None:
        return [plain(child) for child in children]
    return value.unpack()


def request_path(sender, token):
    return f"{OBJECT_PATH}/request/{sender.lstrip(':').replace('.', '_')}/{token}"


class Portal:
    def __init__(self, connection):
        self.connection = connection
        self.seq = 0
        self.answers = []  # queued by the test, oldest first
        self.waiting = []  # file dialogs that came before their answer
        self.requests = {}  # request path -> registration id
        self.request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]

    def register(self):
        for info in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
            self.connection.register_object(OBJECT_PATH, info, self.on_call, self.on_property, None)

    def on_property(self, _connection, _sender, _path, interface, name):
        return PROPERTIES[interface][name]

    def on_call(self, _connection, sender, _path, interface, method, params, invocation):
        short = interface.rsplit(".", 1)[-1]
        handler = getattr(self, f"{short}_{method}", None)
        if handler is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotSupported", f"{interface}.{method}")
            return
        handler(sender, params, invocation)

    # ---- requests

    def open_request(self, sender, options):
        token = options.get("handle_token") or f"e2e{self.seq}"
        path = request_path(sender, token)
        if path not in self.requests:
            self.requests[path] = self.connection.register_object(
                path, self.request_info, self.on_request_call, None, None
            )
        return path

    def on_request_call(self, _connection, _sender, path, _interface, _method, _params, invocation):
        # The app gave up on the dialog: no answer goes to it any more.
        self.waiting = [w for w in self.waiting if w["path"] != path]
        self.close_request(path)
        report({"event": "closed", "path": path})
        invocation.return_value(None)

    def close_request(self, path):
        registration = self.requests.pop(path, None)
        if registration is not None:
            self.connection.unregister_object(registration)

    def respond(self, call, code, results):
        # After the method's reply, as a real portal does: the caller has its
        # handle before the answer comes.
        def emit():
            answer = GLib.Variant("(ua{sv})", (code, results))
            self.connection.emit_signal(call["sender"], call["path"], REQUEST_IFACE, "Response", answer)
            self.close_request(call["path"])
            report({"event": "answered", "seq": call["seq"], "response": code, "results": plain(answer.get_child_value(1))})
            return GLib.SOURCE_REMOVE

        GLib.idle_add(emit)

    def record(self, sender, interface, method, **fields):
        self.seq += 1
        report({"event": "call", "seq": self.seq, "sender": sender, "interface": interface, "method": method} | fields)
        return self.seq

    # ---- FileChooser

    def FileChooser_OpenFile(self, sender, params, invocation):
        self.file_dialog("OpenFile", sender, params, invocation)

    def FileChooser_SaveFile(self, sender, params, invocation):
        self.file_dialog("SaveFile", sender, params, invocation)

    def file_dialog(self, method, sender, params, invocation):
        parent, title = params.get_child_value(0).unpack(), params.get_child_value(1).unpack()
        options = plain(params.get_child_value(2))
        path = self.open_request(sender, options)
        seq = self.record(sender, "FileChooser", method, parent=parent, title=title, options=options, path=path)
        invocation.return_value(GLib.Variant("(o)", (path,)))
        self.waiting.append({"seq": seq, "sender": sender, "path": path})
        self.match()

    def match(self):
        while self.answers and self.waiting:
            call, answer = self.waiting.pop(0), self.answers.pop(0)
            # A cancel carries an empty list of URIs too: GTK 3.24 reads "uris"
            # from every answer, and without it walks an unset pointer (the
            # app crashed on about one cancel in ten).
            uris = [] if answer.get("cancel") else answer["uris"]
            self.respond(call, 1 if answer.get("cancel") else 0, {"uris": GLib.Variant("as", uris)})

    # ---- OpenURI: what the app hands to the desktop's opener is recorded, never opened

    def OpenURI_OpenURI(self, sender, params, invocation):
        options = plain(params.get_child_value(2))
        path = self.open_request(sender, options)
        uri = params.get_child_value(1).unpack()
        seq = self.record(sender, "OpenURI", "OpenURI", uri=uri, options=options, path=path)
        invocation.return_value(GLib.Variant("(o)", (path,)))
        self.respond({"seq": seq, "sender": sender, "path": path}, 0, {})

    def OpenURI_OpenFile(self, sender, params, invocation):
        self.open_fd("OpenFile", sender, params, invocation)

    def OpenURI_OpenDirectory(self, sender, params, invocation):
        self.open_fd("OpenDirectory", sender, params, invocation)

    def open_fd(self, method, sender, params, invocation):
        fds = invocation.get_message().get_unix_fd_list()
        index = params.get_child_value(1).get_handle()
        if fds is None or index >= fds.get_length():
            invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", "no file descriptor")
            return
        fd = fds.get(index)
        try:
            file = os.readlink(f"/proc/self/fd/{fd}")
        finally:
            os.close(fd)
        options = plain(params.get_child_value(2))
        path = self.open_request(sender, options)
        seq = self.record(sender, "OpenURI", method, file=file, options=options, path=path)
        invocation.return_value(GLib.Variant("(o)", (path,)))
        self.respond({"seq": seq, "sender": sender, "path": path}, 0, {})

    # ---- ProxyResolver, NetworkMonitor, Notification

    def ProxyResolver_Lookup(self, _sender, _params, invocation):
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))

    def NetworkMonitor_GetAvailable(self, _sender, _params, invocation):
        invocation.return_value(GLib.Variant("(b)", (True,)))

    def NetworkMonitor_GetMetered(self, _sender, _params, invocation):
        invocation.return_value(GLib.Variant("(b)", (False,)))

    def NetworkMonitor_GetConnectivity(self, _sender, _params, invocation):
        invocation.return_value(GLib.Variant("(u)", (4,)))

    def NetworkMonitor_GetStatus(self, _sender, _params, invocation):
        monitor = PROPERTIES["org.freedesktop.portal.NetworkMonitor"]
        status = {k: monitor[k] for k in ("available", "metered", "connectivity")}
        invocation.return_value(GLib.Variant("(a{sv})", (status,)))

    def NetworkMonitor_CanReach(self, _sender, _params, invocation):
        invocation.return_value(GLib.Variant("(b)", (True,)))

    def Notification_AddNotification(self, sender, params, invocation):
        ident, notification = params.get_child_value(0).unpack(), plain(params.get_child_value(1))
        self.record(sender, "Notification", "AddNotification", id=ident, notification=notification)
        invocation.return_value(None)

    def Notification_RemoveNotification(self, sender, params, invocation):
        self.record(sender, "Notification", "RemoveNotification", id=params.get_child_value(0).unpack())
        invocation.return_value(None)

    # ---- the control channel

    def on_control(self, line):
        try:
            message = json.loads(line)
        except ValueError:
            report({"event": "error", "why": f"not JSON: {line!r}"})
            return
        if "answer" in message:
            self.answers.append(message["answer"])
            self.match()
        elif message.get("withdraw"):
            self.answers.clear()


def read_control(stream, portal, loop):
    def on_line(source, result):
        line, _length = source.read_line_finish_utf8(result)
        if line is None:  # the test process is gone
            loop.quit()
            return
        portal.on_control(line)
        source.read_line_async(GLib.PRIORITY_DEFAULT, None, on_line)

    stream.read_line_async(GLib.PRIORITY_DEFAULT, None, on_line)


def main():
    loop = GLib.MainLoop()
    try:
        connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    except GLib.Error as e:
        report({"event": "failed", "why": e.message})
        return 1
    connection.set_exit_on_close(False)
    connection.connect("closed", lambda *_: loop.quit())
    portal = Portal(connection)
    portal.register()
    outcome = {"code": 0}

    def acquired(*_):
        report({"event": "ready", "unique_name": connection.get_unique_name()})

    def lost(*_):
        report({"event": "failed", "why": f"{BUS_NAME} is owned by another process"})
        outcome["code"] = 1
        loop.quit()

    Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    read_control(Gio.DataInputStream.new(Gio.UnixInputStream.new(0, False)), portal, loop)
    loop.run()
    return outcome["code"]


if __name__ == "__main__":
    sys.exit(main())
