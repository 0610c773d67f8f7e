#!/usr/bin/python3
"""A GTK 3 window laid out from a scenario's elements, for the scenario runner on the real desktop.

    layout_app.py NAME:X:Y:WIDTH:HEIGHT:ROLE ...

Each element is a box at its screen place whose accessible role stands for ROLE (AXRow,
AXButton, ...). An element with the role AXWindow is the window itself; without one the window
covers every element. The window sits at the screen's origin, so element places are screen
places. It says what it receives on standard output, one line per event:
  ready window=X,Y,W,H
  press button=N root=X,Y time=T state=S widget=NAME
  release button=N root=X,Y time=T state=S widget=NAME
"""

import sys

import gi

gi.require_version("Atk", "1.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atk, Gdk, GLib, Gtk  # noqa: E402

# The accessible role that the daemon's role table reads as each scenario role.
ROLES = {
    "AXRow": Atk.Role.LIST_ITEM,
    "AXButton": Atk.Role.PUSH_BUTTON,
    "AXWindow": Atk.Role.FRAME,
    "AXStaticText": Atk.Role.LABEL,
    "AXImage": Atk.Role.IMAGE,
    "AXGroup": Atk.Role.PANEL,
    "AXOutline": Atk.Role.TREE,
    "AXScrollArea": Atk.Role.SCROLL_PANE,
    "AXWebArea": Atk.Role.DOCUMENT_WEB,
    "AXToolbar": Atk.Role.TOOL_BAR,
    "AXTextField": Atk.Role.ENTRY,
    "AXCheckBox": Atk.Role.CHECK_BOX,
}


def say(line):
    print(line, flush=True)


def parse(argument):
    parts = argument.split(":")
    if len(parts) != 6 or parts[5] not in ROLES:
        raise SystemExit("layout_app: bad element %r (NAME:X:Y:W:H:ROLE, ROLE one of %s)" % (
            argument, ", ".join(sorted(ROLES))))
    name, x, y, width, height, role = parts
    return name, int(float(x)), int(float(y)), max(1, int(float(width))), \
        max(1, int(float(height))), role


class LayoutApp:
    def __init__(self, elements):
        self.seen = set()
        windows = [e for e in elements if e[5] == "AXWindow"]
        boxes = [e for e in elements if e[5] != "AXWindow"]
        if windows:
            _name, _x, _y, width, height, _role = windows[0]
        else:
            width = max([x + w for _n, x, _y, w, _h, _r in boxes] + [1])
            height = max([y + h for _n, _x, y, _w, h, _r in boxes] + [1])

        self.window = Gtk.Window(title="Tandrel layout")
        self.window.set_default_size(width, height)
        self.window.set_resizable(False)
        self.window.move(0, 0)
        self.window.connect("destroy", Gtk.main_quit)
        fixed = Gtk.Fixed()
        # The window's background answers as the window when the layout has one, and as
        # nothing a hold could open a menu on when it has not.
        fixed.get_accessible().set_role(Atk.Role.FILLER if windows else Atk.Role.UNKNOWN)
        self.window.add(fixed)

        for name, x, y, w, h, role in boxes:
            box = Gtk.EventBox()
            box.set_size_request(w, h)
            box.get_accessible().set_role(ROLES[role])
            box.get_accessible().set_name(name)
            self.listen(box, name)
            fixed.put(box, x, y)
        self.listen(self.window, windows[0][0] if windows else "window")

        self.window.connect("map-event", self.on_mapped)
        self.reported = False
        self.window.show_all()

    def listen(self, widget, name):
        widget.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.BUTTON_RELEASE_MASK)
        widget.connect("button-press-event", self.on_button, name)
        widget.connect("button-release-event", self.on_button, name)

    def on_button(self, _widget, event, name):
        kind = "press" if event.type == Gdk.EventType.BUTTON_PRESS else (
            "release" if event.type == Gdk.EventType.BUTTON_RELEASE else None)
        if kind is None:
            return False  # the double and triple press GTK adds after a plain one
        key = (kind, event.button, event.time)
        if key in self.seen:
            return True
        self.seen.add(key)
        say("%s button=%d root=%d,%d time=%d state=0x%x widget=%s" % (
            kind, event.button, event.x_root, event.y_root, event.time, event.state, name))
        return True

    def on_mapped(self, *_args):
        if not self.reported:
            self.reported = True
            GLib.idle_add(self.report_ready)
        return False

    def report_ready(self):
        gdk_window = self.window.get_window()
        ox, oy = gdk_window.get_origin()[1:]
        say("ready window=%d,%d,%d,%d" % (ox, oy, gdk_window.get_width(), gdk_window.get_height()))
        return False


def main():
    LayoutApp([parse(argument) for argument in sys.argv[1:]])
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
