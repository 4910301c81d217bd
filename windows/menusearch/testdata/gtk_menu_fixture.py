#!/usr/bin/python3
# A GTK 3 window with a menu bar for menu search's end-to-end test: File > Save As… (Ctrl+Shift+S)
# writes "gtk-save-as" into the marker file given as the first argument; Help > About runs a modal
# dialog (inside the activation, as GTK programs' About items do) and writes "gtk-about" once it
# shows, then a count into the marker file + ".alive" every 100 ms while the program runs.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

marker = sys.argv[1]
window = Gtk.Window(title="GTK Menu Fixture")
accelerators = Gtk.AccelGroup()
window.add_accel_group(accelerators)

bar = Gtk.MenuBar()
file_item = Gtk.MenuItem.new_with_mnemonic("_File")
file_menu = Gtk.Menu()
file_item.set_submenu(file_menu)
for label in ("_New", "_Open…"):
    file_menu.append(Gtk.MenuItem.new_with_mnemonic(label))
save_as = Gtk.MenuItem.new_with_mnemonic("Save _As…")
save_as.add_accelerator("activate", accelerators, Gdk.keyval_from_name("s"),
                        Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK, Gtk.AccelFlags.VISIBLE)


def saved(_item):
    with open(marker, "w") as out:
        out.write("gtk-save-as")


save_as.connect("activate", saved)
file_menu.append(save_as)
bar.append(file_item)

help_item = Gtk.MenuItem.new_with_mnemonic("_Help")
help_menu = Gtk.Menu()
help_item.set_submenu(help_menu)
about = Gtk.MenuItem.new_with_mnemonic("_About")


def shown(_dialog):
    with open(marker, "w") as out:
        out.write("gtk-about")


def about_dialog(_item):
    dialog = Gtk.MessageDialog(transient_for=window, modal=True, message_type=Gtk.MessageType.INFO,
                               buttons=Gtk.ButtonsType.OK, text="GTK Menu Fixture")
    dialog.connect("map", shown)
    dialog.run()
    dialog.destroy()


about.connect("activate", about_dialog)
help_menu.append(about)
bar.append(help_item)
beats = [0]


def beat():
    beats[0] += 1
    with open(marker + ".alive", "w") as out:
        out.write(str(beats[0]))
    return True


GLib.timeout_add(100, beat)

box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.pack_start(bar, False, False, 0)
box.pack_start(Gtk.Label(label="menu fixture"), True, True, 0)
window.add(box)
window.set_default_size(420, 280)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
