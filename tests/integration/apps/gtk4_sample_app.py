#!/usr/bin/python3
"""A small GTK 4 window for the desktop tests: a list box of rows that behave as GTK 4's places
sidebar does (a click gesture for every button on each row, the row's menu on the release of a
secondary click, the row activated by a primary click).

It speaks the GTK 3 sample's line protocol on standard output:
  ready window=X,Y,W,H row0=X,Y row1=X,Y row2=X,Y
  press button=N widget=NAME
  release button=N widget=NAME
  menu-opened widget=NAME
  activated widget=NAME
Points are screen coordinates of each row's centre, so tests know where to press.
"""

import ctypes
import ctypes.util
import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("GdkX11", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402

ROWS = ["Alpha", "Beta", "Gamma"]


def say(line):
    print(line, flush=True)


class Gtk4SampleApp:
    def __init__(self, loop):
        self.window = Gtk.Window(title="Tandrel GTK 4 sample")
        self.window.set_default_size(320, 240)
        self.window.connect("close-request", lambda *_: loop.quit() or False)
        self.list = Gtk.ListBox()
        self.list.connect("row-activated",
                          lambda _l, row: say("activated widget=row%d" % row.get_index()))
        self.rows = []
        for index, name in enumerate(ROWS):
            row = Gtk.ListBoxRow()
            row.set_child(Gtk.Label(label=name))
            gesture = Gtk.GestureClick()
            gesture.set_button(0)
            gesture.connect("pressed", self.on_button, "press", "row%d" % index)
            gesture.connect("released", self.on_button, "release", "row%d" % index)
            row.add_controller(gesture)
            self.list.append(row)
            self.rows.append(row)
        self.window.set_child(self.list)
        self.window.connect("map", lambda *_: GLib.timeout_add(200, self.report_ready) and None)
        self.window.present()

    def on_button(self, gesture, _n_press, _x, _y, kind, name):
        button = gesture.get_current_button()
        say("%s button=%d widget=%s" % (kind, button, name))
        if kind == "release" and button == 3:
            say("menu-opened widget=" + name)

    def report_ready(self):
        # GTK 4 places nothing on the screen itself: the X window's origin, from the server.
        surface = self.window.get_surface()
        xid = GdkX11.X11Surface.get_xid(surface)
        ox, oy = self.origin(xid)
        sx, sy = self.window.get_surface_transform()
        parts = ["window=%d,%d,%d,%d" % (ox, oy, surface.get_width(), surface.get_height())]
        for index, row in enumerate(self.rows):
            _ok, bounds = row.compute_bounds(self.window)
            x = ox + sx + bounds.origin.x + bounds.size.width / 2
            y = oy + sy + bounds.origin.y + bounds.size.height / 2
            parts.append("row%d=%d,%d" % (index, x, y))
        say("ready " + " ".join(parts))
        return GLib.SOURCE_REMOVE

    @staticmethod
    def origin(xid):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(None)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(display, xid, x11.XDefaultRootWindow(display), 0, 0,
                                  ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        x11.XCloseDisplay(display)
        return x.value, y.value


def main():
    loop = GLib.MainLoop()
    Gtk4SampleApp(loop)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
