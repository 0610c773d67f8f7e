#!/usr/bin/python3
"""The preferences window, the Tandrel pane and the daemon together on a private headless desktop.

Run one test per private desktop (tools/headless-desktop), with the build folder in
TANDREL_BUILD. The pane is driven like a user drives it (xdotool on the widgets' places from the
pane's layout file); what it shows is read through AT-SPI; the daemon is asked with the session
bus's Ping; the shared domains are read from their property-list files.
"""
import ctypes
import os
import plistlib
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

BUILD = os.environ["TANDREL_BUILD"]
PANE = os.path.join(BUILD, "Tandrel_Preference_Pane.prefPane")
HOST = os.path.join(BUILD, "host", "tandrel-preferences")
LOGIN_ITEMS = os.path.join(BUILD, "host", "tandrel-login-items")
LAYOUT = os.path.join(PANE, "Contents", "Resources", "TandrelPref.ui")
DAEMON_SUFFIX = "/Tandrel.app/Contents/Linux/Tandrel"

BUS_PATH = "/org/corvantix/Tandrel"
BUS_INTERFACE = "org.corvantix.Tandrel.Notifications"
PING = "com.corvantix.tandrel.Ping"
PONG = "com.corvantix.tandrel.Pong"
UPDATE = "com.corvantix.tandrel.UpdatePreferences"

WAIT = 10.0  # seconds any awaited state may take on a slow machine


def config_folder():
    return os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config")


def read_domain(name):
    path = os.path.join(config_folder(), "tandrel", "preferences", name + ".plist")
    try:
        with open(path, "rb") as file:
            return plistlib.load(file)
    except FileNotFoundError:
        return None


def write_domain(name, contents):
    folder = os.path.join(config_folder(), "tandrel", "preferences")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".plist"), "wb") as file:
        plistlib.dump(contents, file, fmt=plistlib.FMT_XML)


def write_program(path, script):
    """An executable shell script at `path`, standing in for a program the window starts."""
    with open(path, "w") as file:
        file.write("#!/bin/sh\n" + script)
    os.chmod(path, 0o755)


def login_paths():
    domain = read_domain("loginwindow") or {}
    return [item.get("Path") for item in domain.get("AutoLaunchedApplicationDictionary", [])]


def daemons():
    """Daemons of this desktop: process id and executable."""
    found = []
    display = ("DISPLAY=" + os.environ["DISPLAY"]).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            with open(f"/proc/{pid}/environ", "rb") as file:
                environment = file.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as file:
                state = file.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if exe.endswith(DAEMON_SUFFIX) and display in environment and state != "Z":
            found.append((int(pid), exe))
    return found


def xtest_move(x, y):
    """Moves the pointer as a device does, through XTest (xdotool warps it instead)."""
    xlib = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise OSError("no X display")
    try:
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    finally:
        xlib.XCloseDisplay(display)


def widget_places():
    """Each named widget's rectangle in the window, from the layout's absolute geometry."""
    places = {}

    def walk(node, x, y):
        for child in node.findall("widget"):
            rect = child.find("./property[@name='geometry']/rect")
            if rect is None:
                continue
            cx = x + int(rect.find("x").text)
            cy = y + int(rect.find("y").text)
            places[child.get("name")] = (cx, cy, int(rect.find("width").text),
                                         int(rect.find("height").text))
            walk(child, cx, cy)

    walk(ElementTree.parse(LAYOUT).getroot().find("widget"), 0, 0)
    return places


class Bus:
    """The session bus: the pane's and the daemon's broadcasts, and the accessibility switch."""

    def __init__(self):
        self.connection = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.heard = []
        self.connection.signal_subscribe(None, BUS_INTERFACE, "Notification", BUS_PATH, None,
                                         Gio.DBusSignalFlags.NONE, self._heard)
        # The subscription counts once the bus has answered a call after it.
        self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetId", None, None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def _heard(self, connection, sender, path, interface, member, parameters):
        self.heard.append(parameters.unpack()[0])

    def pump(self, seconds):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.01)

    def wait_for(self, condition, seconds=WAIT):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            if condition():
                return True
            time.sleep(0.02)
        return condition()

    def post(self, name):
        self.connection.emit_signal(None, BUS_PATH, BUS_INTERFACE, "Notification",
                                    GLib.Variant("(s)", (name,)))
        self.connection.flush_sync(None)

    def ping_answered(self, seconds=3.0):
        before = self.heard.count(PONG)
        self.post(PING)
        return self.wait_for(lambda: self.heard.count(PONG) > before, seconds)

    def set_accessibility(self, enabled):
        self.connection.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
            GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", enabled))),
            None, Gio.DBusCallFlags.NONE, 5000, None)


class Host:
    """tandrel-preferences with a pane, and the user's hands on it."""

    def __init__(self, bus, pane=PANE, **environment_changes):
        self.bus = bus
        # English unless a test asks for another language.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
        environment.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="C.UTF-8")
        environment.update(environment_changes)
        # Not a pipe: the daemon it launches inherits its standard error.
        self.log = open(os.path.join(os.environ["HOME"], "host.log"), "a")
        self.process = subprocess.Popen([HOST, pane], env=environment, stderr=self.log)
        self.places = widget_places()
        self.origin = None

    def window_origin(self):
        if self.origin is None:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                    str(self.process.pid)], capture_output=True, text=True,
                                   timeout=WAIT, check=True).stdout.split()
            shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                                   capture_output=True, text=True, check=True).stdout
            values = dict(line.split("=", 1) for line in shell.split())
            self.origin = (int(values["X"]), int(values["Y"]))
        return self.origin

    def point(self, name, fx=0.5, fy=0.5):
        x, y, width, height = self.places[name]
        ox, oy = self.window_origin()
        return ox + int(x + width * fx), oy + int(y + height * fy)

    def click(self, name, fx=0.5, fy=0.5):
        x, y = self.point(name, fx, fy)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

    def press(self, name, fx, fy=0.5):
        x, y = self.point(name, fx, fy)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)

    def drag_by(self, dx):
        for _ in range(abs(dx) // 4):
            subprocess.run(["xdotool", "mousemove_relative", "--", str(4 if dx > 0 else -4), "0"],
                           check=True)
            time.sleep(0.02)

    def release(self):
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], check=True)

    def close(self):
        """Closes the window the way the desktop does; the host leaves the pane and exits."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.returncode

    # --- what the pane shows, through AT-SPI

    def accessible(self, role, name):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application is None or application.get_process_id() != self.process.pid:
                continue
            found = self._find(application, role, name, 0)
            if found is not None:
                return found
        return None

    def _find(self, node, role, name, depth):
        if depth > 12 or node is None:
            return None
        if node.get_role() == role and (name is None or node.get_name() == name):
            return node
        for index in range(node.get_child_count()):
            found = self._find(node.get_child_at_index(index), role, name, depth + 1)
            if found is not None:
                return found
        return None

    def switch(self):
        """("on" | "off" | "none", enabled)"""
        on = self.accessible(Atspi.Role.RADIO_BUTTON, "On")
        off = self.accessible(Atspi.Role.RADIO_BUTTON, "Off")
        if on is None or off is None:
            return None
        checked = Atspi.StateType.CHECKED
        selected = "on" if on.get_state_set().contains(checked) else (
            "off" if off.get_state_set().contains(checked) else "none")
        return selected, on.get_state_set().contains(Atspi.StateType.ENABLED)

    def accessibles(self):
        """Every accessible object of the host's windows."""
        found = []

        def walk(node, depth):
            if node is None or depth > 12:
                return
            found.append(node)
            for index in range(node.get_child_count()):
                walk(node.get_child_at_index(index), depth + 1)

        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application is not None and application.get_process_id() == self.process.pid:
                walk(application, 0)
        return found

    def focused(self):
        """The name of the object with the keyboard focus, or None."""
        for node in self.accessibles():
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                return node.get_name()
        return None

    def focus_window(self):
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.process.pid)], capture_output=True, text=True,
                                check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)

    def picture_extents(self, name):
        """The screen rectangle of the picture the layout calls `name`, found by its size."""
        size = self.places[name][2:]
        for node in self.accessibles():
            if node.get_role() in (Atspi.Role.IMAGE, Atspi.Role.ICON):
                box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
                if (box.width, box.height) == size:
                    return box.x, box.y, box.width, box.height
        return None

    def eye_offset(self):
        """Where the eye's centre lies from its box's centre, in pixels (right and down)."""
        eye, box = self.picture_extents("eyeImage"), self.picture_extents("boundaryBox")
        if eye is None or box is None:
            return None
        return (eye[0] + eye[2] / 2 - box[0] - box[2] / 2,
                eye[1] + eye[3] / 2 - box[1] - box[3] / 2)

    def warning_shown(self):
        warning = self.accessible(Atspi.Role.PUSH_BUTTON, "Accessibility Settings…")
        return warning is not None and warning.get_state_set().contains(Atspi.StateType.SHOWING)


def wait(condition, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class PaneDesktopTest(unittest.TestCase):
    def setUp(self):
        self.bus = Bus()
        self.bus.set_accessibility(True)
        self.hosts = []

    def tearDown(self):
        for host in self.hosts:
            host.close()
        for pid, _ in daemons():
            os.kill(pid, signal.SIGTERM)
        wait(lambda: not daemons())

    def open(self, pane=PANE, **environment_changes):
        host = Host(self.bus, pane, **environment_changes)
        self.hosts.append(host)
        host.window_origin()
        return host

    def open_running(self, **environment_changes):
        """The pane open over a daemon it has launched and pinged since."""
        first = self.open()
        self.assertTrue(wait(lambda: len(daemons()) == 1), "the first showing launches the daemon")
        first.close()
        host = self.open(**environment_changes)
        self.assertTrue(wait(lambda: host.switch() == ("on", True)), host.switch())
        return host

    def test_first_showing_launches_the_daemon_from_inside_the_pane(self):
        self.open()
        self.assertTrue(wait(lambda: len(daemons()) == 1))
        (pid, exe), = daemons()
        self.assertEqual(exe, os.path.realpath(PANE) + "/Contents/Resources" + DAEMON_SUFFIX)
        self.assertTrue(self.bus.ping_answered())
        self.assertEqual(login_paths(), [os.path.join(PANE, "Contents/Resources/Tandrel.app")])
        stamp = read_domain("com.corvantix.tandrel")["Tandrel_FirstRun"]
        self.assertEqual(stamp, "1.0.0")

    def test_pictures_go_over_the_connection_and_the_switch_for_it_stays_in_the_window(self):
        # Shared-memory pictures cost the preview a round trip at every step. The window asks Qt
        # for none, and the programs it starts (here the daemon) do not inherit that choice.
        host = self.open()
        self.assertTrue(wait(lambda: len(daemons()) == 1), "the daemon is launched")
        with open(f"/proc/{host.process.pid}/maps") as maps:
            shared = [line for line in maps if "memfd:xorg" in line or "SYSV" in line]
        self.assertEqual(shared, [], "a shared-memory picture")
        (pid, _), = daemons()
        with open(f"/proc/{pid}/environ", "rb") as file:
            environment = file.read().split(b"\0")
        self.assertFalse([entry for entry in environment if entry.startswith(b"QT_XCB_NO_MITSHM")])

    def test_showing_again_finds_the_running_daemon_and_shows_on(self):
        self.open_running()
        self.assertEqual(len(daemons()), 1, "no second daemon")

    def settle(self):
        """Lets the notices of earlier saves (each showing saves) arrive before counting anew."""
        while True:
            heard = self.bus.heard.count(UPDATE)
            self.bus.pump(1.0)
            if self.bus.heard.count(UPDATE) == heard:
                return

    def test_slider_saves_when_let_go_and_the_daemon_hears_of_it(self):
        host = self.open_running()
        self.settle()
        before = read_domain("com.corvantix.tandrel")["Tandrel_PopupDelay"]
        updates = self.bus.heard.count(UPDATE)
        x, y, width, height = host.places["clickAndHoldTimeSlider"]
        # The handle of 0.48 s on 0.1 to 2.0 s lies a fifth of the way along.
        host.press("clickAndHoldTimeSlider", 0.2 + 6 / width)
        host.drag_by(60)
        self.bus.pump(0.8)
        self.assertEqual(read_domain("com.corvantix.tandrel")["Tandrel_PopupDelay"], before,
                         "nothing is saved while the slider is dragged")
        host.release()
        self.assertTrue(wait(lambda: read_domain("com.corvantix.tandrel")["Tandrel_PopupDelay"]
                             > before + 0.3))
        self.assertTrue(self.bus.wait_for(lambda: self.bus.heard.count(UPDATE) == updates + 1))
        self.bus.pump(1.0)
        self.assertEqual(self.bus.heard.count(UPDATE), updates + 1, "one notice per release")

    def test_off_stops_the_daemon_and_takes_it_off_the_login_list_and_on_brings_both_back(self):
        host = self.open_running()
        host.click("switchOffRadio", 0.2)
        self.assertTrue(wait(lambda: not daemons()), "the daemon ends on the shutdown request")
        self.assertTrue(wait(lambda: login_paths() == []), login_paths())
        host.click("switchOnRadio", 0.2)
        self.assertTrue(wait(lambda: len(daemons()) == 1))
        self.assertTrue(self.bus.ping_answered())
        self.assertEqual(login_paths(), [os.path.join(PANE, "Contents/Resources/Tandrel.app")])
        self.assertEqual(host.switch(), ("on", True))

    def test_assistive_access_off_locks_the_switch_and_on_again_pings_once(self):
        host = self.open_running()
        self.bus.set_accessibility(False)
        self.assertTrue(wait(lambda: host.switch() == ("off", False)), host.switch())
        self.assertTrue(wait(host.warning_shown))
        self.assertEqual(len(daemons()), 1, "the daemon keeps running")
        self.bus.pump(0.5)
        pings = self.bus.heard.count(PING)
        self.bus.set_accessibility(True)
        self.assertTrue(self.bus.wait_for(lambda: host.switch() == ("on", True)), host.switch())
        self.bus.pump(1.5)
        self.assertEqual(self.bus.heard.count(PING), pings + 1)
        self.assertFalse(host.warning_shown())

    def test_a_newer_pane_over_an_older_daemon_takes_over_after_its_alert(self):
        older = os.path.join(os.environ["HOME"], "older", "Tandrel.app")
        shutil.copytree(os.path.join(PANE, "Contents/Resources/Tandrel.app"), older, symlinks=True)
        subprocess.Popen([older + "/Contents/Linux/Tandrel"], start_new_session=True)
        self.assertTrue(wait(lambda: len(daemons()) == 1))
        write_domain("com.corvantix.tandrel", {"Tandrel_FirstRun": "0.9", "Tandrel_PopupDelay": 0.7})
        host = self.open()
        self.assertTrue(wait(lambda: host.accessible(Atspi.Role.DIALOG, None) is not None
                             or host.accessible(Atspi.Role.ALERT, None) is not None),
                        "the takeover alert")
        self.assertTrue(wait(lambda: not daemons()), "the older daemon has been asked to quit")
        host.key("Return")
        self.assertTrue(wait(lambda: len(daemons()) == 1))
        (pid, exe), = daemons()
        self.assertTrue(exe.startswith(os.path.realpath(PANE)), exe)
        self.assertEqual(read_domain("com.corvantix.tandrel")["Tandrel_FirstRun"], "1.0.0")

    # --- the window for keyboard and screen-reader users

    def test_every_control_has_a_name_role_description_and_action_and_pictures_stay_silent(self):
        host = self.open_running()
        delay = read_domain("com.corvantix.tandrel")["Tandrel_PopupDelay"]
        State = Atspi.StateType
        controls = [  # role, name, description, states it must have, whether it has an action
            (Atspi.Role.RADIO_BUTTON, "On", "Starts Tandrel now and whenever you log in.",
             {State.CHECKED, State.ENABLED, State.FOCUSABLE}, True),
            (Atspi.Role.RADIO_BUTTON, "Off", "Stops Tandrel and no longer starts it when you log in.",
             {State.ENABLED, State.FOCUSABLE}, True),
            (Atspi.Role.SLIDER, "Hold for",
             "How long to hold the button still before the context menu opens, in seconds.",
             {State.ENABLED, State.FOCUSABLE}, False),
            (Atspi.Role.PUSH_BUTTON, "Accessibility Settings…",
             "Opens the desktop's settings where assistive technologies are turned on.",
             {State.FOCUSABLE}, True),
            (Atspi.Role.PUSH_BUTTON, "www.corvantix.com",
             "Opens the Corvantix web site in your web browser.",
             {State.ENABLED, State.FOCUSABLE, State.SHOWING}, True),
            (Atspi.Role.LABEL, "1.0.0", "The version of Tandrel", {State.SHOWING}, False),
        ]
        for role, name, description, states, acts in controls:
            with self.subTest(name):
                node = host.accessible(role, name)
                self.assertIsNotNone(node, "no %s named %r" % (role.value_nick, name))
                self.assertEqual(node.get_description(), description)
                have = node.get_state_set()
                self.assertEqual([s.value_nick for s in states if not have.contains(s)], [])
                if acts:
                    actions = [Atspi.Action.get_action_name(node, i).lower()
                               for i in range(Atspi.Action.get_n_actions(node))]
                    self.assertTrue({"press", "toggle", "click"} & set(actions), actions)
        self.assertIsNotNone(host.accessible(Atspi.Role.FILLER, "Tandrel on or off")
                             or host.accessible(Atspi.Role.PANEL, "Tandrel on or off"))

        slider = host.accessible(Atspi.Role.SLIDER, "Hold for")
        self.assertAlmostEqual(Atspi.Value.get_current_value(slider), delay, places=2,
                               msg="the slider counts in seconds")
        self.assertAlmostEqual(Atspi.Value.get_minimum_value(slider), 0.1, places=3)
        self.assertAlmostEqual(Atspi.Value.get_maximum_value(slider), 2.0, places=3)
        self.assertAlmostEqual(Atspi.Value.get_minimum_increment(slider), 0.01, places=3)

        everything = host.accessibles()
        unnamed_focusable = [(n.get_role_name(), n.get_description()) for n in everything
                             if n.get_state_set().contains(State.FOCUSABLE) and not n.get_name()]
        self.assertEqual(unnamed_focusable, [], "a control a screen reader cannot name")
        pictures = [n for n in everything if n.get_role() in (Atspi.Role.IMAGE, Atspi.Role.ICON)]
        decorations = [n for n in pictures if not n.get_name()]
        # the pane's icon, the eye and its box, the preview and the warning's icon
        self.assertEqual(len(decorations), 5, [n.get_role_name() for n in pictures])
        for node in decorations:
            states = node.get_state_set()
            self.assertFalse(states.contains(State.VISIBLE) or states.contains(State.SHOWING)
                             or states.contains(State.FOCUSABLE),
                             "a screen reader passes over decoration")

    def test_the_window_works_with_the_keyboard_alone(self):
        bin_folder = os.path.join(os.environ["HOME"], "bin")
        opened = os.path.join(os.environ["HOME"], "accessibility-settings-opened")
        os.makedirs(bin_folder)
        settings = os.path.join(bin_folder, "xfce4-accessibility-settings")
        write_program(settings, "touch '%s'\n" % opened)
        host = self.open_running(PATH=bin_folder + ":" + os.environ["PATH"],
                                 XDG_CURRENT_DESKTOP="XFCE")
        host.focus_window()

        # Tab goes through the controls in the order of the layout, and round again.
        layout_order = ["On", "Off", "Hold for", "www.corvantix.com"]
        seen = []
        for _ in range(8):
            before = host.focused()
            host.key("Tab")
            self.assertTrue(wait(lambda: host.focused() not in (None, before)), seen)
            seen.append(host.focused())
        first_round = seen[:seen.index(seen[0], 1)] if seen.count(seen[0]) > 1 else seen
        # A round may start anywhere; the radio cells are one stop (the arrow keys choose).
        start = min(range(len(first_round)), key=lambda i: layout_order.index(first_round[i]))
        first_round = first_round[start:] + first_round[:start]
        self.assertEqual([n for n in layout_order if n in first_round], first_round, seen)
        self.assertIn("Hold for", first_round)
        self.assertIn("www.corvantix.com", first_round)

        # Off and on again by their mnemonics.
        host.key("alt+f")
        self.assertTrue(wait(lambda: not daemons()), "Alt+F switches Tandrel off")
        self.assertTrue(wait(lambda: host.switch() == ("off", True)), host.switch())
        host.key("alt+o")
        self.assertTrue(wait(lambda: len(daemons()) == 1), "Alt+O switches Tandrel on")
        self.assertTrue(self.bus.wait_for(lambda: host.switch() == ("on", True)), host.switch())
        # The arrow keys move between the two cells and choose the one they reach.
        host.key("Right")
        self.assertTrue(wait(lambda: not daemons()), "Right from On chooses Off")
        self.assertTrue(self.bus.wait_for(lambda: host.switch() == ("off", True)), host.switch())
        host.key("Left")
        self.assertTrue(wait(lambda: len(daemons()) == 1), "Left from Off chooses On")
        self.assertTrue(self.bus.wait_for(lambda: host.switch() == ("on", True)), host.switch())

        # The delay: Alt+H to the slider, then the arrow keys (0.01 s) and Page Up (0.1 s).
        host.key("alt+h")
        self.assertTrue(wait(lambda: host.focused() == "Hold for"), host.focused())
        slider = host.accessible(Atspi.Role.SLIDER, "Hold for")
        before = Atspi.Value.get_current_value(slider)
        for key in ["Right"] * 5 + ["Prior"]:
            host.key(key)
        expected = round(before + 0.15, 2)
        self.assertTrue(wait(lambda: abs(read_domain("com.corvantix.tandrel")["Tandrel_PopupDelay"]
                                         - expected) < 0.001),
                        read_domain("com.corvantix.tandrel"))
        self.assertAlmostEqual(Atspi.Value.get_current_value(slider), expected, places=3)

        # With assistive technologies off, Alt+A opens the desktop's accessibility settings.
        self.bus.set_accessibility(False)
        self.assertTrue(wait(host.warning_shown))
        host.key("alt+a")
        self.assertTrue(wait(lambda: os.path.exists(opened)), "the settings program ran")

    def test_the_eye_looks_where_the_pointer_went_after_resting(self):
        host = self.open()
        # Each move comes after the pointer has rested for several of the eye's ticks, and turns
        # the eye to the other side of the axis it is checked on. A device's motion (XTest) and a
        # warp (xdotool) reach the server differently.
        moves = [  # how, where as fractions of the box; the eye's side: axis, sign
            ("xtest", (-1.5, 0.5), 0, -1),
            ("warp", (1.25, 0.5), 0, 1),
            ("xtest", (-1.5, 0.5), 0, -1),
            ("xtest", (0.5, 3.0), 1, 1),
            ("warp", (0.5, -0.15), 1, -1),
        ]
        for how, (fx, fy), axis, sign in moves:
            with self.subTest(how=how, to=(fx, fy)):
                time.sleep(1.0)
                x, y = host.point("boundaryBox", fx, fy)
                if how == "xtest":
                    xtest_move(x, y)
                else:
                    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
                self.assertTrue(wait(lambda: (host.eye_offset() or (0, 0))[axis] * sign > 1),
                                host.eye_offset())

    def test_the_web_link_opens_the_default_browser_and_gio_comes_in_only_then(self):
        # A browser of this desktop's own: the default handler of https addresses.
        home = os.environ["HOME"]
        opened = os.path.join(home, "browser-opened")
        applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        browser = os.path.join(home, "browser")
        write_program(browser, "printf '%%s' \"$1\" > '%s'\n" % opened)
        with open(os.path.join(applications, "test-browser.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
                       "MimeType=x-scheme-handler/https;\n" % browser)
        os.makedirs(os.environ["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n")

        host = self.open_running()

        def gio_mapped():
            with open(f"/proc/{host.process.pid}/maps") as maps:
                return "libgio-2.0.so" in maps.read()

        # The shown window has no use for GIO (and the libraries it links) until it opens one.
        self.assertFalse(gio_mapped(), "GIO is loaded before anything was opened")
        host.click("corvantixWebLink")
        self.assertTrue(wait(lambda: os.path.exists(opened) and os.path.getsize(opened) > 0),
                        "the default browser ran")
        with open(opened) as file:
            self.assertTrue(file.read().startswith("https://"), "it got the address")
        self.assertTrue(gio_mapped())

    def test_the_window_speaks_the_desktops_language(self):
        cases = [  # environment, the on cell, the slider, the settings button
            ({"LANG": "de_DE.UTF-8"}, "Ein", "Halten für", "Barrierefreiheit …"),
            ({"LANG": "fr_FR.UTF-8"}, "Activé", "Maintenir", "Paramètres d’accessibilité…"),
            ({"LANG": "es_ES.UTF-8"}, "Activado", "Mantener", "Ajustes de accesibilidad…"),
            ({"LANG": "de_DE.UTF-8", "LANGUAGE": "es:de"}, "Activado", "Mantener",
             "Ajustes de accesibilidad…"),
            ({"LANG": "pt_BR.UTF-8"}, "On", "Hold for", "Accessibility Settings…"),
        ]
        for environment, on, slider, settings in cases:
            with self.subTest(**environment):
                host = self.open(**environment)
                self.assertTrue(wait(lambda: host.accessible(Atspi.Role.RADIO_BUTTON, on)
                                     is not None), on)
                self.assertIsNotNone(host.accessible(Atspi.Role.SLIDER, slider))
                self.assertIsNotNone(host.accessible(Atspi.Role.PUSH_BUTTON, settings))
                host.close()

    def test_unreadable_domains_are_set_aside_or_left_alone_and_the_user_is_told(self):
        folder = os.path.join(config_folder(), "tandrel", "preferences")
        os.makedirs(folder, exist_ok=True)
        corrupt = b"<?xml version=\"1.0\"?><plist><dict><key>cut off"
        with open(os.path.join(folder, "com.corvantix.tandrel.plist"), "wb") as file:
            file.write(corrupt)
        fifo = os.path.join(folder, "loginwindow.plist")
        os.mkfifo(fifo)
        host = self.open()
        # Neither file blocks the window: the first showing goes on to launch the daemon.
        self.assertTrue(wait(lambda: len(daemons()) == 1), "the first showing launches the daemon")
        self.assertTrue(wait(lambda: host.accessible(Atspi.Role.DIALOG, None) is not None
                             or host.accessible(Atspi.Role.ALERT, None) is not None),
                        "the user is told")
        kept = [name for name in os.listdir(folder)
                if name.startswith("com.corvantix.tandrel.plist.corrupt-")]
        self.assertEqual(len(kept), 1, os.listdir(folder))
        with open(os.path.join(folder, kept[0]), "rb") as file:
            self.assertEqual(file.read(), corrupt)
        self.assertEqual(read_domain("com.corvantix.tandrel")["Tandrel_FirstRun"], "1.0.0")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO is left as it is")

    def test_a_signal_while_the_takeover_alert_is_up_ends_the_window(self):
        # Mended: the alert's own loop took the signal and the window ran on afterwards.
        write_domain("com.corvantix.tandrel", {"Tandrel_FirstRun": "0.9", "Tandrel_PopupDelay": 0.7})
        host = self.open()
        self.assertTrue(wait(lambda: host.accessible(Atspi.Role.DIALOG, None) is not None
                             or host.accessible(Atspi.Role.ALERT, None) is not None),
                        "the takeover alert")
        host.process.send_signal(signal.SIGTERM)
        try:
            host.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the window runs on after SIGTERM")
        self.assertEqual(host.process.returncode, 0)
        self.assertEqual(read_domain("com.corvantix.tandrel")["Tandrel_FirstRun"], "1.0.0")

    def test_login_items_open_the_listed_daemon_once(self):
        app = os.path.join(PANE, "Contents/Resources/Tandrel.app")
        write_domain("loginwindow", {"AutoLaunchedApplicationDictionary": [
            {"Path": app, "Hide": True}, {"Path": "/nowhere/Gone.app", "Hide": False}]})
        # Not pipes: the daemon inherits the launcher's standard output and error.
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "timeout": WAIT}
        self.assertEqual(subprocess.run([LOGIN_ITEMS], **quiet).returncode, 1,
                         "the missing item counts as a failure")
        self.assertEqual(len(daemons()), 1)
        subprocess.run([LOGIN_ITEMS], **quiet)
        self.assertEqual(len(daemons()), 1, "a running daemon is not started twice")
        self.assertTrue(self.bus.ping_answered())


def edit_layout(folder, change):
    path = os.path.join(folder, "Contents/Resources/TandrelPref.ui")
    with open(path) as file:
        text = file.read()
    os.remove(path)  # the copy may be a link into the build
    with open(path, "w") as file:
        file.write(change(text))


class BrokenPaneTest(unittest.TestCase):
    """A pane that cannot be opened gets an error dialog and a message, and no crash."""

    CASES = {
        "missing": lambda folder: None,
        "no_info": lambda folder: os.makedirs(os.path.join(folder, "Contents")),
        "no_plugin": lambda folder: (
            shutil.copytree(PANE, folder, symlinks=True),
            os.remove(os.path.join(folder, "Contents/Linux/Tandrel_Preference_Pane"))),
        "no_layout": lambda folder: (
            shutil.copytree(PANE, folder, symlinks=True),
            os.remove(os.path.join(folder, "Contents/Resources/TandrelPref.ui"))),
        "buddy_names_nothing": lambda folder: (
            shutil.copytree(PANE, folder, symlinks=True),
            edit_layout(folder, lambda text: text.replace(
                "<cstring>clickAndHoldTimeSlider</cstring>", "<cstring>gone</cstring>"))),
        # Mended: these two crashed the window.
        "layout_without_an_outlet": lambda folder: (
            shutil.copytree(PANE, folder, symlinks=True),
            edit_layout(folder, lambda text: text.replace('name="aboutVersion"', 'name="other"'))),
        "layout_nested_25000_deep": lambda folder: (
            shutil.copytree(PANE, folder, symlinks=True),
            edit_layout(folder, lambda text: '<ui version="4.0">' + '<widget class="QWidget">' * 25000
                        + '</widget>' * 25000 + '</ui>')),
    }

    def test_each_broken_pane(self):
        for case, make in self.CASES.items():
            with self.subTest(case):
                folder = os.path.join(os.environ["HOME"], case + ".prefPane")
                make(folder)
                process = subprocess.Popen([HOST, folder], stderr=subprocess.PIPE, text=True)
                found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                        str(process.pid)], capture_output=True, timeout=WAIT)
                self.assertEqual(found.returncode, 0, "the error dialog is shown")
                subprocess.run(["xdotool", "key", "Return"], check=True)
                _, error = process.communicate(timeout=WAIT)
                self.assertEqual(process.returncode, 1)
                self.assertIn("tandrel-preferences: ", error)
                self.assertIn(folder, error)


if __name__ == "__main__":
    unittest.main()
