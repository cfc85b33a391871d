#!/usr/bin/python3
"""The desktop's own services on the journey's private session bus, in one process:

- a tray host's watcher (org.kde.StatusNotifierWatcher), which must exist before the
  application makes its tray item, or Qt never speaks the StatusNotifierItem protocol;
- the settings portal's appearance keys (colour scheme and contrast);
- a notification server that writes each notification to a JSON-lines file.

Run with the system interpreter (python3-dbus, python3-gi). Prints "ready" once every
name is owned. Usage: desktop_services.py [--without-tray | --tray-only] NOTIFICATIONS_FILE
[COLOR_SCHEME]; a desktop without a tray (GNOME's own) runs --without-tray, and the tray comes
later as a process of its own, --tray-only.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PORTAL_SERVICE = "org.freedesktop.portal.Desktop"
PORTAL_SETTINGS = "org.freedesktop.portal.Settings"
NOTIFICATIONS = "org.freedesktop.Notifications"
PROPERTIES = "org.freedesktop.DBus.Properties"

# Qt reads the watcher's properties through an interface that knows only what the
# introspection lists, so the properties must be listed there.
WATCHER_XML = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        return WATCHER_XML

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt registers with its connection's unique name, or with an object path.
        name = sender if service.startswith("/") else service
        if name not in self.items:
            self.items.append(name)
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()

    def forget(self, name):
        if name in self.items:
            self.items.remove(name)
            self.StatusNotifierItemUnregistered(name)


class Portal(dbus.service.Object):
    def __init__(self, bus, color_scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.values = {
            ("org.freedesktop.appearance", "color-scheme"): dbus.UInt32(color_scheme),
            ("org.freedesktop.appearance", "contrast"): dbus.UInt32(0),
        }

    def _value(self, namespace, key):
        if (namespace, key) not in self.values:
            raise dbus.exceptions.DBusException("Requested setting not found",
                                                name="org.freedesktop.portal.Error.NotFound")
        return self.values[(namespace, key)]

    @dbus.service.method(PORTAL_SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self._value(namespace, key)

    @dbus.service.method(PORTAL_SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        # The older call answers with the value wrapped once more.
        return dbus.UInt32(int(self._value(namespace, key)), variant_level=1)

    @dbus.service.method(PORTAL_SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        result = {}
        for (namespace, key), value in self.values.items():
            result.setdefault(namespace, {})[key] = value
        return result

    @dbus.service.signal(PORTAL_SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.UInt32(2)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(2)}


class Notifications(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record_path = record_path
        self.next_id = 1

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions", "sound"]

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        notification_id = self.next_id
        self.next_id += 1
        with open(self.record_path, "a", encoding="utf-8") as record:
            record.write(json.dumps({"id": notification_id, "app": str(app_name), "summary": str(summary),
                                     "body": str(body)}) + "\n")
        return dbus.UInt32(notification_id)

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("journey-notifications", "journeys", "1", "1.2")


def main():
    arguments = [argument for argument in sys.argv[1:] if not argument.startswith("--")]
    tray = "--without-tray" not in sys.argv
    others = "--tray-only" not in sys.argv
    record_path = arguments[0] if arguments else None
    color_scheme = int(arguments[1]) if len(arguments) > 1 else 2
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus) if tray else None
    portal = Portal(bus, color_scheme) if others else None
    notifications = Notifications(bus, record_path) if others else None
    names = [dbus.service.BusName(name, bus, do_not_queue=True)
             for name, served in ((WATCHER, tray), (PORTAL_SERVICE, others), (NOTIFICATIONS, others)) if served]

    # An item whose connection goes away is no longer registered.
    def owner_changed(name, old_owner, new_owner):
        if watcher and old_owner and not new_owner:
            watcher.forget(name)
    bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged",
                            dbus_interface="org.freedesktop.DBus", bus_name="org.freedesktop.DBus")

    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del names, portal, notifications


if __name__ == "__main__":
    main()
