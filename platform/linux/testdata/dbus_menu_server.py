#!/usr/bin/python3
# A menu registrar and one program's D-Bus menu on the session bus, for the menu reader's tests.
# Arguments: the marker file a clicked item's id is written to, the window the menu belongs to.
# The Edit menu is filled only once it is about to show, as toolkits do.
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

REGISTRAR = "com.canonical.AppMenu.Registrar"
MENU = "com.canonical.dbusmenu"
marker, window = sys.argv[1], int(sys.argv[2])

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()


def item(label, **extra):
    props = {"label": dbus.String(label)}
    props.update(extra)
    return props


ITEMS = {
    0: ({}, [1, 10, 20]),
    1: (item("_File", **{"children-display": dbus.String("submenu")}), [2, 3, 4, 5, 6]),
    2: (item("_New", shortcut=dbus.Array([dbus.Array(["Control", "n"], signature="s")], signature="as")), []),
    3: (item("Save _As…", shortcut=dbus.Array([dbus.Array(["Control", "Shift", "s"], signature="s")], signature="as")), []),
    4: ({"type": dbus.String("separator")}, []),
    5: (item("Hidden", visible=dbus.Boolean(False)), []),
    6: (item("Print", enabled=dbus.Boolean(False)), []),
    10: (item("_Edit", **{"children-display": dbus.String("submenu")}), []),
    20: (item("_Help", **{"children-display": dbus.String("submenu")}), [21]),
    21: (item("Guides", **{"children-display": dbus.String("submenu")}), [22]),
    22: (item("Tips __and Tricks"), []),
}


class Registrar(dbus.service.Object):
    @dbus.service.method(REGISTRAR, in_signature="u", out_signature="so")
    def GetMenuForWindow(self, asked):
        if asked == window:
            return bus.get_unique_name(), dbus.ObjectPath("/MenuBar")
        return "", dbus.ObjectPath("/")


class Menu(dbus.service.Object):
    revision = 1

    def node(self, ident):
        props, children = ITEMS[ident]
        return dbus.Struct((dbus.Int32(ident), dbus.Dictionary(props, signature="sv"),
                            dbus.Array([self.node(c) for c in children], signature="v")))

    @dbus.service.method(MENU, in_signature="iias", out_signature="u(ia{sv}av)")
    def GetLayout(self, parent, depth, names):
        return dbus.UInt32(self.revision), self.node(parent)

    @dbus.service.method(MENU, in_signature="i", out_signature="b")
    def AboutToShow(self, ident):
        if ident == 10 and not ITEMS[10][1]:
            ITEMS[11] = (item("_Undo", shortcut=dbus.Array([dbus.Array(["Control", "z"], signature="s")], signature="as")), [])
            ITEMS[10][1].append(11)
            self.revision += 1
            return True
        return False

    @dbus.service.method(MENU, in_signature="isvu", out_signature="")
    def Event(self, ident, event, data, timestamp):
        if event == "clicked":
            # Written aside and renamed, so the marker never appears empty to the test.
            with open(marker + ".part", "w") as out:
                out.write(str(ident))
            os.replace(marker + ".part", marker)


Registrar(bus, "/com/canonical/AppMenu/Registrar")
Menu(bus, "/MenuBar")
name = dbus.service.BusName(REGISTRAR, bus)
print("ready", flush=True)
GLib.MainLoop().run()
