#!/usr/bin/python3
"""Tandrel.app with real applications from Debian, on a private headless desktop (run it
inside tools/headless-desktop). The emulated user holds the primary button on each target of
one application and the test counts the context menus that open while the button is held.

  app_matrix.py BUILD_DIR APP [--holds N] [--target NAME]
  app_matrix.py BUILD_DIR APP --lookups N    time N lookups at each target, no holds

  app_matrix.py BUILD_DIR APP --menu-items   list the items of the menu at each target
  app_matrix.py BUILD_DIR APP --secondary    the user holds the secondary button instead, as
                                             long, and lets go: what the application itself
                                             does with a menu when the user lets go unmoved

For every hold: the menu must open while the button is held (a new override-redirect window),
or stay shut where the element is a control; after the user lets go without moving, no button
may be left down on any device (`xinput query-state`: keys too) and no window may have opened,
closed or changed its title. At the end the daemon's log must be empty. The menu's state after
the release (open or closed) and the time from the hold's deadline to the menu are printed per
target: applications differ there. Then, where the application's menus are on AT-SPI, the user
holds once more, drags onto a harmless item and lets go: its effect must come, and still hold a
second later (nothing undoes it).
Exit status 0 when at least 95 % of the holds on every target gave what was expected and every
check passed.
"""

import argparse
import ctypes
import ctypes.util
import faulthandler
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE = "file://" + os.path.join(SOURCE, "tests", "apps", "page.html")
ASSISTIVE_ACCESS_ON = ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                       "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                       "org.a11y.Status", "IsEnabled", "<true>"]


# --- X: which top-level windows are mapped (a context menu is a new override-redirect one) ---

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    IS_VIEWABLE = 2

    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(XWindowAttributes)]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")
        # Windows vanish between XQueryTree and the next request (a menu going away): ignore
        # those errors. The handler is kept, or Xlib would call a freed callback.
        self._quiet = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda display, event: 0)
        self.lib.XSetErrorHandler(self._quiet)

    def origin(self, window):
        """Where a top-level window stands on the screen."""
        a = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(a)):
            return None
        return a.x, a.y

    def selection_owned(self, name):
        """Whether anyone owns the selection (CLIPBOARD, PRIMARY)."""
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        atom = self.lib.XInternAtom(self.display, name.encode(), 0)
        return self.lib.XGetSelectionOwner(self.display, atom) != 0

    def top_levels(self):
        """Each top-level window with its attributes, bottom to top."""
        root = self.lib.XDefaultRootWindow(self.display)
        r, p = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, root, ctypes.byref(r), ctypes.byref(p),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        found = []
        for i in range(count.value):
            a = XWindowAttributes()
            if self.lib.XGetWindowAttributes(self.display, children[i], ctypes.byref(a)):
                found.append((children[i], a))
        if children:
            self.lib.XFree(children)
        return found

    def titles(self):
        """The names of the viewable top-level windows that are no menus, sorted."""
        self.lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                        ctypes.POINTER(ctypes.c_char_p)]
        names = []
        for window, a in self.top_levels():
            if a.map_state != self.IS_VIEWABLE or a.override_redirect:
                continue
            name = ctypes.c_char_p()
            if self.lib.XFetchName(self.display, window, ctypes.byref(name)) and name.value:
                names.append(name.value.decode(errors="replace"))
        return sorted(names)

    def popups(self):
        """Viewable override-redirect top-level windows bigger than a tooltip's corner."""
        return {window for window, a in self.top_levels()
                if a.map_state == self.IS_VIEWABLE and a.override_redirect and
                a.width >= 40 and a.height >= 40}


# --- AT-SPI: where the targets are ---

def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def applications_named(name):
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "").lower() == name:
            found.append(app)
    return found


def showing(element):
    try:
        return element.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:  # noqa: BLE001 - an element going away is no match
        return False


def on_screen(element):
    """Showing, or placed on the screen: GTK 2 icon views call their icons hidden."""
    if showing(element):
        return True
    try:
        x, y, w, h = extents(element)
    except Exception:  # noqa: BLE001
        return False
    return w > 0 and h > 0 and x >= 0 and y >= 0


def find(root, accept, limit=4000):
    """The first showing element (depth first) that `accept` takes."""
    stack, seen = [root], 0
    while stack and seen < limit:
        element = stack.pop()
        seen += 1
        try:
            if element is not root and accept(element) and on_screen(element):
                return element
        except Exception:  # noqa: BLE001 - an element without text or gone: look further
            pass
        try:
            count = min(element.get_child_count(), 400)
            stack.extend(element.get_child_at_index(i) for i in reversed(range(count)))
        except Exception:  # noqa: BLE001
            continue
        stack = [e for e in stack if e is not None]
    return None


def extents(element):
    try:
        e = element.get_extents(Atspi.CoordType.SCREEN)
    except Exception:  # noqa: BLE001 - GTK 4 knows no screen coordinates
        # Its windows are the only ones here and stand at the screen's corner (no window
        # manager moves them), so window coordinates are screen coordinates.
        e = element.get_extents(Atspi.CoordType.WINDOW)
    return e.x, e.y, e.width, e.height


def text_of(element):
    """The element's name, or else the start of its text (a web paragraph has no name)."""
    name = element.get_name() or ""
    if name or "Text" not in (element.get_interfaces() or []):
        return name
    return Atspi.Text.get_text(element, 0, 60) or ""


def role_is(*roles, name=None, prefix=None):
    def accept(element):
        if element.get_role_name() not in roles:
            return False
        if name is not None and (element.get_name() or "") != name:
            return False
        return prefix is None or text_of(element).startswith(prefix)
    return accept


def menu_items(root):
    """The names and centres of the menu items the application shows now."""
    found, stack, seen = [], [root], 0
    while stack and seen < 6000:
        element = stack.pop()
        seen += 1
        try:
            role = element.get_role_name()
            if role in ("menu item", "check menu item", "radio menu item") and showing(element):
                point = centre(element)
                if point is not None:
                    found.append((element.get_name() or "", point))
                continue
            count = min(element.get_child_count(), 400)
            stack.extend(element.get_child_at_index(i) for i in range(count))
        except Exception:  # noqa: BLE001 - a menu closing while we look
            continue
        stack = [e for e in stack if e is not None]
    return found


def centre(element, dx=None, dy=None):
    x, y, w, h = extents(element)
    if w <= 0 or h <= 0:
        return None
    return (x + (w // 2 if dx is None else dx), y + (h // 2 if dy is None else dy))


def inside(element, fx, fy):
    """A point at a fraction of the element's extents: (0.5, 0.5) is its centre."""
    x, y, w, h = extents(element)
    if w <= 0 or h <= 0:
        return None
    return (x + int(w * fx), y + int(h * fy))


def first_point(root, accept, where=lambda e: centre(e)):
    element = find(root, accept)
    return where(element) if element is not None else None


# --- The applications: how each starts and where its targets are ---
# A target: (name, locate(app) -> (x, y) or None, menu expected).

def files_folder(home):
    folder = os.path.join(home, "files")
    os.makedirs(os.path.join(folder, "folder1"), exist_ok=True)
    for name in ("alpha.txt", "beta.txt", "gamma.txt"):
        with open(os.path.join(folder, name), "w") as out:
            out.write("hello\n")
    return folder


def thunar_targets():
    view = role_is("directory pane")
    return [
        # The icon view has no element per file: the first icon sits at its top left.
        ("file icon", lambda app: first_point(app, view, lambda e: centre(e, 40, 40)), True),
        ("background", lambda app: first_point(app, view, lambda e: inside(e, 0.8, 0.8)), True),
        ("sidebar row", lambda app: first_point(app, role_is("table cell", name="home")), True),
        ("location entry", lambda app: first_point(app, role_is("text")), False),
    ]


def pcmanfm_targets():
    return [
        # The first icon sits at the top left of the icon view.
        ("file icon", lambda app: first_point(app, role_is("layered pane"),
                                               lambda e: centre(e, 50, 35)), True),
        ("background", lambda app: first_point(app, role_is("layered pane"),
                                                lambda e: inside(e, 0.8, 0.8)), True),
        ("places row", lambda app: first_point(app, role_is("table cell", name="Home Folder")),
         True),
    ]


def detailed_list_targets(view_key):
    """A file manager's detailed list view, which Control and `view_key` show: a file's row and
    the list's empty space below the rows. That space answers as the list itself, a plain table
    (AXTable), which is not among the roles that get a contextual click: no menu there."""
    shown = []

    def file_cell(app):
        if not shown:
            shown.append(True)
            # No window manager: keys go to the window under the pointer.
            frame = find(app, role_is("frame"))
            if frame is not None:
                x, y, w, h = extents(frame)
                SESSION.user("move", x + w // 2, y + h // 2, "sleep", 100,
                             "keydown", "Control_L", "keydown", view_key, "keyup", view_key,
                             "keyup", "Control_L", "sleep", 1000)
        return find(app, role_is("table cell", name="alpha.txt"))

    def row(app):
        cell = file_cell(app)
        return centre(cell) if cell is not None else None

    def background(app):
        view = file_cell(app)
        # Up from the cell (a name cell holds an icon and a text cell) to its table.
        while view is not None and view.get_role_name() not in ("table", "tree table"):
            view = view.get_parent()
        return inside(view, 0.6, 0.85) if view is not None else None

    return lambda: [("file row", row, True), ("background", background, False)]


def pcmanfm_desktop_targets():
    return [
        ("desktop icon", lambda app: first_point(app, role_is("unknown", name="folder1")), True),
        ("desktop background", lambda app: (700, 700), True),
    ]


def browser_targets():
    document = role_is("document web")
    return [
        ("paragraph", lambda app: first_point(
            app, role_is("static", "paragraph", prefix="A paragraph"), lambda e: centre(e, 40)),
         True),
        ("link text", lambda app: first_point(
            app, role_is("static", "link", name="text inside a link"), lambda e: centre(e, 30)),
         True),
        ("image", lambda app: first_point(app, role_is("image", name="A green square")), True),
        ("page background", lambda app: first_point(app, document,
                                                    lambda e: inside(e, 0.7, 0.55)), True),
    ]


def click_on(app, accept):
    point = first_point(app, accept)
    if point is not None:
        SESSION.user("move", point[0], point[1], "click", "sleep", 600)


def style_sheet_item(app):
    # Qt calls the lists of every tab showing: open the tab whose list is wanted first.
    click_on(app, role_is("page tab", name="Style Sheets"))
    return first_point(app, role_is("list item", name="fusion-fixes.qss"))


def qt6ct_targets():
    return [
        ("list item", style_sheet_item, True),
        # A tab is a control: no menu (and letting go only shows its page).
        ("page tab", lambda app: first_point(app, role_is("page tab", name="Interface")), False),
    ]


def focuswriter_targets():
    # Its page is a text editor: a text field, which gets no contextual click.
    return [("text", lambda app: first_point(app, role_is("text"), lambda e: centre(e)), False)]


def writer_paragraph(app):
    # Writer places its paragraphs right only once the document has had a click.
    click_on(app, role_is("document text"))
    return first_point(app, role_is("paragraph", prefix="A paragraph"), lambda e: centre(e, 30))


def writer_targets():
    return [("paragraph", writer_paragraph, True)]


def nautilus_targets():
    grid = role_is("table", name="GtkGridView")
    return [
        ("file icon", lambda app: first_point(app, role_is("table cell", name="alpha.txt")), True),
        ("folder icon", lambda app: first_point(app, role_is("table cell", name="folder1")), True),
        ("background", lambda app: first_point(app, grid, lambda e: inside(e, 0.7, 0.8)), True),
        ("sidebar row", lambda app: first_point(app, role_is("label", name="Desktop")), True),
    ]


def nautilus_list_targets():
    return [
        ("file row", lambda app: first_point(app, role_is("label", name="beta.txt")), True),
        ("background", lambda app: first_point(app, role_is("table", "tree table"),
                                                lambda e: inside(e, 0.6, 0.85)), True),
    ]


def nautilus_command(folder, view):
    # Its view for every folder; dconf keeps it in the desktop's private home.
    subprocess.run(["gsettings", "set", "org.gnome.nautilus.preferences",
                    "default-folder-viewer", view], check=True)
    return ["nautilus", "--new-window", folder]


def writer_document(scratch):
    # A copy: Writer leaves a lock file beside the document it opens.
    copy = os.path.join(scratch, "letter.fodt")
    shutil.copy(os.path.join(SOURCE, "tests", "apps", "letter.fodt"), copy)
    return copy


def chromium_command(scratch):
    return ["chromium", "--no-sandbox", "--disable-gpu", "--force-renderer-accessibility",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-infobars", "--user-data-dir=" + os.path.join(scratch, "c"),
            "--window-position=0,0", "--window-size=900,700", PAGE]


def firefox_command(scratch):
    profile = os.path.join(scratch, "ff")
    os.makedirs(profile, exist_ok=True)
    # A minute after the first start Firefox opens a bar about data reporting above the page,
    # which moves the page down under the targets found before the holds.
    with open(os.path.join(profile, "user.js"), "w") as prefs:
        prefs.write('user_pref("datareporting.policy.dataSubmissionEnabled", false);\n'
                    'user_pref("datareporting.policy.firstRunURL", "");\n'
                    'user_pref("browser.shell.checkDefaultBrowser", false);\n')
    return ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, PAGE]


APPS = {
    # name: (command(scratch, folder), environment, AT-SPI name, targets, settle seconds)
    "thunar": (lambda s, f: ["thunar", f], {}, "thunar", thunar_targets, 3),
    "pcmanfm": (lambda s, f: ["pcmanfm", f], {"GTK_MODULES": "gail:atk-bridge"}, "pcmanfm",
                pcmanfm_targets, 3),
    "thunar-list": (lambda s, f: ["thunar", f], {}, "thunar", detailed_list_targets("2"), 3),
    "pcmanfm-list": (lambda s, f: ["pcmanfm", f], {"GTK_MODULES": "gail:atk-bridge"}, "pcmanfm",
                     detailed_list_targets("4"), 3),
    "pcmanfm-desktop": (lambda s, f: ["pcmanfm", "--desktop"], {"GTK_MODULES": "gail:atk-bridge"},
                        "pcmanfm", pcmanfm_desktop_targets, 3),
    # GTK 4 draws with OpenGL by default, which takes seconds per frame on a software
    # renderer: the folder stays at "Loading..." for a minute. Cairo draws at once.
    "nautilus": (lambda s, f: nautilus_command(f, "icon-view"), {"GSK_RENDERER": "cairo"},
                 "org.gnome.nautilus", nautilus_targets, 4),
    "nautilus-list": (lambda s, f: nautilus_command(f, "list-view"), {"GSK_RENDERER": "cairo"},
                      "org.gnome.nautilus", nautilus_list_targets, 4),
    "chromium": (lambda s, f: chromium_command(s), {}, "chromium", browser_targets, 6),
    "firefox": (lambda s, f: firefox_command(s), {"GNOME_ACCESSIBILITY": "1",
                                                  "MOZ_ENABLE_WAYLAND": "0"},
                "firefox", browser_targets, 12),
    "qt6ct": (lambda s, f: ["qt6ct"], {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}, "qt6ct",
              qt6ct_targets, 3),
    "focuswriter": (lambda s, f: ["focuswriter"], {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
                    "focuswriter", focuswriter_targets, 4),
    "writer": (lambda s, f: ["lowriter", "--norestore", "--nologo", writer_document(s)],
               {"SAL_USE_VCLPLUGIN": "gtk3"}, "soffice", writer_targets, 15),
}


# --- Choosing a harmless item: the user drags onto it and lets go ---

def find_menu_item(root, name):
    """The menu item called `name` (its start: Chromium adds the shortcut) that is on screen."""
    def accept(element):
        return element.get_role_name() == "menu item" and \
            (element.get_name() or "").startswith(name)
    return find(root, accept, limit=8000)


def menu_item_point(session, root, name, popup):
    """The middle of the menu item on the screen, or None."""
    item = find_menu_item(root, name)
    if item is None:
        return None
    try:
        e = item.get_extents(Atspi.CoordType.SCREEN)
        return e.x + e.width // 2, e.y + e.height // 2
    except Exception:  # noqa: BLE001 - GTK 4: window coordinates, in the menu's own window
        pass
    menu = item
    while menu is not None and menu.get_role_name() != "menu":
        menu = menu.get_parent()
    origin = session.x.origin(popup)
    if menu is None or origin is None:
        return None
    e = item.get_extents(Atspi.CoordType.WINDOW)
    m = menu.get_extents(Atspi.CoordType.WINDOW)
    return origin[0] + e.x - m.x + e.width // 2, origin[1] + e.y - m.y + e.height // 2


def clipboard_owned(session, root):
    return session.x.selection_owned("CLIPBOARD")


def page_text_selected(session, root):
    paragraph = find(root, role_is("paragraph", prefix="A paragraph"))
    return paragraph is not None and Atspi.Text.get_n_selections(paragraph) > 0


def files_selected(session, root):
    """Whether every entry of the folder (three files and a folder) is selected."""
    names = {"alpha.txt", "beta.txt", "gamma.txt", "folder1"}
    selected = set()
    stack, seen = [root], 0
    while stack and seen < 6000:
        element = stack.pop()
        seen += 1
        try:
            name = element.get_name() or ""
            if name in names and name not in selected:
                # The selected state sits on the cell or row that holds the name.
                holder = element
                for _ in range(6):
                    if holder is None:
                        break
                    if holder.get_state_set().contains(Atspi.StateType.SELECTED):
                        selected.add(name)
                        break
                    holder = holder.get_parent()
            count = min(element.get_child_count(), 400)
            stack.extend(element.get_child_at_index(i) for i in range(count))
        except Exception:  # noqa: BLE001
            continue
        stack = [e for e in stack if e is not None]
    return selected == names


def window_named(prefix):
    def check(session, root):
        return any(title.startswith(prefix) for title in session.x.titles())
    return check


# app: (target, item, what it does, check). The check must be false before and true after.
ACTIVATIONS = {
    "thunar": ("file icon", "Copy", "copies the file", clipboard_owned),
    "pcmanfm": ("file icon", "Copy", "copies the file", clipboard_owned),
    "pcmanfm-desktop": ("desktop icon", "Copy", "copies the file", clipboard_owned),
    "thunar-list": ("file row", "Copy", "copies the file", clipboard_owned),
    "pcmanfm-list": ("file row", "Copy", "copies the file", clipboard_owned),
    "chromium": ("link text", "Copy link address", "copies the link", clipboard_owned),
    "firefox": ("paragraph", "Select All", "selects the page's text", page_text_selected),
    "writer": ("paragraph", "Page Style", "opens the page style dialog",
               window_named("Page Style")),
    # Qt 6 puts no menu on AT-SPI (its items cannot be found): qt6ct and FocusWriter stay out.
    "nautilus": ("background", "Select All", "selects every file", files_selected),
    "nautilus-list": ("background", "Select All", "selects every file", files_selected),
}


def activate_once(session, root, app_name, point):
    """Hold on the target, drag onto the harmless item, let go. Returns failures (strings)."""
    target, item, effect, check = ACTIVATIONS[app_name]
    x = session.x
    if check(session, root):
        return [f"activation: '{effect}' held before the item was chosen"]
    before = x.popups()
    session.user(*onto(point), "press")
    opened = wait_for_popup(x, before, 1.6)
    if not opened:
        session.user("release")
        return ["activation: no menu opened"]
    time.sleep(0.3)
    goal = menu_item_point(session, root, item, next(iter(opened)))
    if goal is None:
        session.user("release", "keydown", "Escape", "keyup", "Escape")
        return [f"activation: no item '{item}' in the menu"]
    # Drag there in steps, as a hand does, still holding the button.
    steps = 10
    dx, dy = (goal[0] - point[0]) / steps, (goal[1] - point[1]) / steps
    session.user("moverel", round(dx), round(dy), steps - 1)
    session.user("move", goal[0], goal[1], "sleep", 150, "release")
    failures = []
    # A dialog can take seconds to come (Writer's).
    deadline = time.time() + 8
    while not check(session, root) and time.time() < deadline:
        time.sleep(0.25)
    if not check(session, root):
        failures.append(f"activation: letting go on '{item}' did not take effect ({effect})")
    time.sleep(1.0)
    if not check(session, root):
        failures.append(f"activation: '{effect}' was undone after letting go")
    if x.popups() - before:
        failures.append("activation: the menu stayed open after the item was chosen")
        session.user("keydown", "Escape", "keyup", "Escape")
    stuck = session.buttons_down()
    if stuck:
        failures.append(f"activation: left down on {stuck}")
    # Close what the item opened (a dialog), for the end of the run.
    session.user("keydown", "Escape", "keyup", "Escape", "sleep", 300)
    verdict = "ok" if not failures else "FAILED"
    print(f"{app_name} {target}: dragged onto '{item}' and let go: {effect}, "
          f"still so a second later: {verdict}")
    return failures


SESSION = None


class Session:
    def __init__(self, build, app_name):
        self.build = build
        self.xuser_path = os.path.join(build, "tools", "xuser", "xuser")
        self.scratch = tempfile.mkdtemp(prefix="tandrel-apps.")
        self.x = X()
        subprocess.run(ASSISTIVE_ACCESS_ON, check=True, stdout=subprocess.DEVNULL)
        command, extra_env, self.atspi_name, self.targets, settle = APPS[app_name]
        env = dict(os.environ, GDK_BACKEND="x11", **extra_env)
        env.pop("NO_AT_BRIDGE", None)
        folder = files_folder(self.scratch)
        os.makedirs(os.path.join(os.environ["HOME"], "Desktop"), exist_ok=True)
        for name in os.listdir(folder):
            target = os.path.join(os.environ["HOME"], "Desktop", name)
            if not os.path.exists(target):
                os.symlink(os.path.join(folder, name), target)
        self.app_log = open(os.path.join(self.scratch, "app.log"), "w")
        self.app = subprocess.Popen(command(self.scratch, folder), env=env, stdout=self.app_log,
                                    stderr=subprocess.STDOUT)
        self.daemon_log_path = os.path.join(self.scratch, "daemon.log")
        self.daemon_log = open(self.daemon_log_path, "w")
        self.daemon = subprocess.Popen(
            [os.path.join(build, "Tandrel.app", "Contents", "Linux", "Tandrel")],
            stderr=self.daemon_log)
        self.settle = settle

    def accessible(self, limit=60.0):
        """The application's AT-SPI root, once it shows a window."""
        deadline = time.time() + limit
        while time.time() < deadline:
            for app in applications_named(self.atspi_name):
                for i in range(app.get_child_count()):
                    frame = app.get_child_at_index(i)
                    if frame is not None and showing(frame):
                        return app
            time.sleep(0.5)
        return None

    def user(self, *steps):
        subprocess.run([self.xuser_path, *[str(s) for s in steps]], check=True)

    def buttons_down(self):
        """Pointer devices with a button still down, from xinput."""
        listing = subprocess.run(["xinput", "list", "--name-only"], capture_output=True,
                                 text=True, check=True).stdout.splitlines()
        stuck = []
        for device in listing:
            state = subprocess.run(["xinput", "query-state", device], capture_output=True,
                                   text=True).stdout
            if "=down" in state:
                stuck.append(device)
        return stuck

    def close(self):
        self.daemon.terminate()
        self.daemon.wait()
        self.app.terminate()
        try:
            self.app.wait(10)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
        self.daemon_log.close()
        self.app_log.close()


# The hold's delay on this desktop: 1.2 x the 400 ms double-click interval (no settings manager).
HOLD_DELAY = 0.48


def wait_for_popup(x, before, limit):
    deadline = time.time() + limit
    while time.time() < deadline:
        new = x.popups() - before
        if new:
            return new
        time.sleep(0.005)
    return set()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


# Whether the user comes onto the target before each press, as a hand does; with --still the
# pointer stays where the last hold left it.
MOVES_ONTO_TARGET = True


def onto(point):
    """xuser steps that bring the pointer onto `point` from a few pixels beside it."""
    steps = ["move", point[0], point[1], "sleep", 50]
    if MOVES_ONTO_TARGET:
        steps = ["move", point[0] - 12, point[1], "sleep", 30] + steps
    return steps


def hold_once(session, point, expect_menu, button=1):
    """One hold without moving, then let go. Returns (menu opened, open after release, stuck)."""
    x = session.x
    before = x.popups()
    session.user(*onto(point), "press", button)
    pressed = time.monotonic()
    # A menu comes soon after the delay or not at all.
    opened = wait_for_popup(x, before, 1.6 if expect_menu else 1.2)
    # From the hold's deadline to the menu on the screen, as this test sees it (it polls every
    # 5 ms, and the press is taken as done when xuser returns).
    latency = time.monotonic() - pressed - HOLD_DELAY if opened and button == 1 else None
    if button != 1:
        # As long as a hold of the primary: the menu has been up a while when the user lets go.
        time.sleep(max(0.0, pressed + HOLD_DELAY + 0.1 - time.monotonic()))
    titles = x.titles()
    session.user("release", button)
    time.sleep(0.4)
    still_open = bool(opened & x.popups())
    # Letting go without moving opens, closes and renames nothing (no folder opened under the
    # press point, no file launched).
    changed = bool(opened) and x.titles() != titles
    stuck = session.buttons_down()
    # Close whatever stayed open before the next hold.
    if x.popups() - before:
        session.user("keydown", "Escape", "keyup", "Escape")
    # The next hold starts on the application, not on a menu that is still going away.
    deadline = time.time() + 3
    while x.popups() - before and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)
    return bool(opened), still_open, stuck, changed, latency


def main():
    faulthandler.enable()
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("app", choices=sorted(APPS))
    parser.add_argument("--holds", type=int, default=5)
    parser.add_argument("--target")
    parser.add_argument("--lookups", type=int, default=0)
    parser.add_argument("--menu-items", action="store_true",
                        help="list the items of the menu each target opens, no counting")
    parser.add_argument("--still", action="store_true",
                        help="press where the last hold left the pointer, without coming onto it")
    parser.add_argument("--secondary", action="store_true",
                        help="hold the secondary button instead of the primary, no activation")
    args = parser.parse_args()

    missing = [tool for tool in ("xinput", "gdbus") if shutil.which(tool) is None]
    if missing:
        print("missing: " + " ".join(missing) + " (tools/test installs them)")
        return 1
    global SESSION, MOVES_ONTO_TARGET
    MOVES_ONTO_TARGET = not args.still
    session = SESSION = Session(args.build, args.app)
    failures = []
    try:
        root = session.accessible()
        if root is None:
            print(f"{args.app}: no window on the AT-SPI bus within a minute")
            return 1
        time.sleep(session.settle)
        # Every target is found before the first hold: the clicks some need to show their
        # element (a tab, a document) come before any hold is counted.
        located = []
        for name, locate, expect_menu in session.targets():
            if args.target and name != args.target:
                continue
            # Pages and documents fill in their tree a while after the window shows.
            point = None
            for _ in range(20):
                point = locate(root)
                if point is not None:
                    break
                time.sleep(0.5)
            located.append((name, point, expect_menu))
        for name, point, expect_menu in located:
            # The secondary button opens the application's own menu on every target, controls too.
            expect_menu = expect_menu or args.secondary
            if point is None:
                failures.append(f"{name}: not found on the screen")
                print(f"{args.app} {name}: not found")
                continue
            if args.menu_items:
                before = session.x.popups()
                session.user(*onto(point), "press")
                wait_for_popup(session.x, before, 1.6)
                time.sleep(0.5)
                print(f"{args.app} {name}: {menu_items(root)}")
                session.user("release", "keydown", "Escape", "keyup", "Escape", "sleep", 500)
                continue
            if args.lookups:
                timed = subprocess.run(
                    [os.path.join(args.build, "tools", "apps", "tandrel-hit-test"),
                     str(point[0]), str(point[1]), str(args.lookups)],
                    capture_output=True, text=True)
                lines = timed.stdout.splitlines()
                print(f"{args.app} {name}: {lines[0].split(' ', 1)[1] if lines else '?'}; "
                      f"{lines[-1] if lines else timed.stderr}")
                continue
            menus, open_after, changes, stuck_holds, latencies = 0, 0, 0, [], []
            for _ in range(args.holds):
                opened, still_open, stuck, changed, latency = hold_once(
                    session, point, expect_menu, 3 if args.secondary else 1)
                if latency is not None:
                    latencies.append(latency * 1000)
                menus += opened
                open_after += still_open
                changes += changed
                if stuck:
                    stuck_holds.append(stuck)
            wanted = math.floor(args.holds * 0.95) if expect_menu else args.holds
            got = menus if expect_menu else args.holds - menus
            verdict = "ok" if got >= wanted and not stuck_holds and not changes else "FAILED"
            print(f"{args.app} {name} at {point[0]},{point[1]}: "
                  f"menu {menus}/{args.holds} (expected {'a menu' if expect_menu else 'none'}), "
                  f"still open after letting go {open_after}/{max(menus, 1) if menus else 0}, "
                  f"windows changed by letting go {changes}, "
                  f"buttons left down {len(stuck_holds)}: {verdict}")
            if latencies:
                print(f"{args.app} {name}: deadline to menu p50 {percentile(latencies, 0.5):.0f} ms,"
                      f" p99 {percentile(latencies, 0.99):.0f} ms, max {max(latencies):.0f} ms")
            if verdict != "ok":
                failures.append(f"{name}: {menus}/{args.holds} menus, {changes} changed, "
                                f"stuck {stuck_holds}")
        activation = ACTIVATIONS.get(args.app)
        if activation and not args.lookups and not args.menu_items and not args.secondary:
            points = {name: point for name, point, _ in located}
            if points.get(activation[0]) is not None:
                failures += activate_once(session, root, args.app, points[activation[0]])
    finally:
        session.close()
        with open(session.daemon_log_path) as log:
            daemon_log = log.read()
        if daemon_log.strip():
            failures.append("the daemon logged:\n" + daemon_log)
        shutil.rmtree(session.scratch, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
