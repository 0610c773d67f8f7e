#!/usr/bin/python3
"""One figure of Tandrel on the private headless desktop it runs in; tools/measure starts a
desktop for each and prints them all. Not tests: the numbers go into the README.

  measure-figures.py BUILD latency APPS HOLDS [busy]   hold deadline -> the application's press
  measure-figures.py BUILD hover MOTIONS               daemon CPU per motion, no button down
  measure-figures.py BUILD drag MOTIONS                daemon CPU per drag event
  measure-figures.py BUILD idle SECONDS                wake-ups of an idle daemon
  measure-figures.py BUILD rss HOLDS keep|forget       memory after start and over many holds

Each prints one line: figure <TAB> measured <TAB> goal. Latency comes from the X server's times:
the application's own press times, in ms. CPU comes from /proc/PID/stat, wake-ups from the
context switches of all the daemon's threads.
"""

import os
import queue
import statistics
import subprocess
import sys
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE_APP = os.path.join(SOURCE, "tests", "integration", "apps", "sample_app.py")
# gdbus rather than busctl: a machine without systemd has no busctl.
ASSISTIVE_ACCESS_ON = ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                       "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                       "org.a11y.Status", "IsEnabled", "<true>"]
NOTIFY = ["gdbus", "emit", "--session", "--object-path", "/org/corvantix/Tandrel", "--signal",
          "org.corvantix.Tandrel.Notifications.Notification"]


class Desktop:
    def __init__(self, build, apps=1, delay=None, app_args=()):
        self.build = build
        self.xuser_path = os.path.join(build, "tools", "xuser", "xuser")
        self.lines = queue.Queue()
        if delay is not None:
            folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "tandrel", "preferences")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "com.corvantix.tandrel.plist"), "w") as out:
                out.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
                          "\t<key>Tandrel_PopupDelay</key>\n\t<real>%g</real>\n</dict>\n</plist>\n"
                          % delay)
        env = dict(os.environ, GDK_BACKEND="x11")
        env.pop("NO_AT_BRIDGE", None)
        self.apps = []
        for index in range(apps):
            # Every window opens at the same place: the last one started is on top, and the
            # daemon's hit test has to find it among the others.
            app = subprocess.Popen(["/usr/bin/python3", SAMPLE_APP, *app_args], stdout=subprocess.PIPE,
                                   text=True, env=env)
            self.apps.append(app)
            threading.Thread(target=self._read, args=(app.stdout,), daemon=True).start()
            self.ready = self.wait_for("ready", 20)
        subprocess.run(ASSISTIVE_ACCESS_ON, check=True, stdout=subprocess.DEVNULL)
        # TANDREL_DAEMON_WRAPPER runs the daemon under a tool, e.g. "valgrind --leak-check=full".
        wrapper = os.environ.get("TANDREL_DAEMON_WRAPPER", "").split()
        self.daemon = subprocess.Popen(
            wrapper + [os.path.join(build, "Tandrel.app", "Contents", "Linux", "Tandrel")])
        time.sleep(10 if wrapper else 1.5)  # launched, subscribed, watching, and the apps on the AT-SPI bus
        self.targets = dict(w.split("=", 1) for w in self.ready.split()[1:])

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, prefix, limit=5.0):
        deadline = time.time() + limit
        while True:
            left = deadline - time.time()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line.startswith(prefix):
                return line

    def drain(self):
        while not self.lines.empty():
            self.lines.get()

    def point(self, name):
        return self.targets[name].split(",")

    def user(self, *steps):
        subprocess.run([self.xuser_path, *[str(s) for s in steps]], check=True)

    def close(self):
        self.daemon.send_signal(2)  # SIGINT ends it cleanly, so that a wrapper can report
        self.daemon.wait()
        for app in self.apps:
            app.terminate()
            app.wait()


def fields(line):
    return dict(w.split("=", 1) for w in line.split()[1:] if "=" in w)


def hold(desktop, row, menu_due=True):
    """One hold on a row: press, the contextual click, release, the release sequence. The
    (primary press, secondary press) X times, or None when no contextual click came."""
    x, y = desktop.point(row)
    desktop.user("move", x, y, "press", "sync")
    primary = desktop.wait_for("press button=1")
    secondary = desktop.wait_for("press button=3", 5.0 if menu_due else 0.4)
    desktop.user("release", "sync")
    # The release sequence: the window sees the release, or the menu that holds the pointer
    # closes on it (GTK 3).
    desktop.wait_for(("release button=1", "menu-closed"), 5.0 if menu_due else 0.4)
    # A user's next hold comes after the window has redrawn what the menu covered.
    time.sleep(0.5)
    desktop.drain()
    if primary is None or secondary is None:
        return None
    return int(fields(primary)["time"]), int(fields(secondary)["time"])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def report(figure, measured, goal):
    print("%s\t%s\t%s" % (figure, measured, goal), flush=True)


class BusyCore:
    """A CPU-bound process pinned to the first core, as another program busy beside the desktop."""

    def __init__(self):
        self.process = subprocess.Popen(["taskset", "-c", "0", "/usr/bin/python3", "-c",
                                         "while True: pass"])

    def close(self):
        self.process.kill()
        self.process.wait()


def latency(build, apps, holds, busy=None):
    delay_ms = 200
    hog = BusyCore() if busy == "busy" else None
    desktop = Desktop(build, apps=int(apps), delay=delay_ms / 1000.0)
    lateness = []
    missed = 0
    rows = ["row0", "row1", "row2", "row3"]
    for n in range(int(holds)):
        # A different row each time: the next press is never the second of a double click.
        times = hold(desktop, rows[n % len(rows)])
        if times is None:
            missed += 1
            continue
        lateness.append(times[1] - times[0] - delay_ms)
    desktop.close()
    if hog:
        hog.close()
    what = "%s application%s%s" % (apps, "" if int(apps) == 1 else "s stacked",
                                   ", one core busy" if hog else "")
    measured = ("p50 %d / p95 %d / p99 %d / max %d ms (%d holds, %d missed)" % (
        percentile(lateness, 0.5), percentile(lateness, 0.95), percentile(lateness, 0.99),
        max(lateness), len(lateness), missed)) if lateness else "no contextual click at all"
    report("deadline -> secondary press, " + what, measured, "p50 <= 2 ms, p99 <= 8 ms")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        parts = stat.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as status:
            for line in status:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def rss_kb(pid, field="VmRSS"):
    # VmRSS counts the shared libraries' pages too; RssAnon is the daemon's own heap and stacks.
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def motions(build, count, button_down):
    """The daemon's CPU and wake-ups over COUNT pointer motions, back and forth by one pixel."""
    desktop = Desktop(build)
    x, y = desktop.point("row1")
    count = int(count)
    steps = ["move", x, y] + (["press"] if button_down else [])
    steps += ["moverel", "1", "0", "500", "moverel", "-1", "0", "500"] * (count // 1000)
    steps += (["release"] if button_down else []) + ["sync"]
    pid = desktop.daemon.pid
    time.sleep(0.5)
    before = cpu_seconds(pid), context_switches(pid)
    desktop.user(*steps)
    time.sleep(1.0)  # the daemon catches up with the last of the stream
    after = cpu_seconds(pid), context_switches(pid)
    desktop.close()
    return (after[0] - before[0]) * 1e6 / count, after[1] - before[1]


def hover(build, count):
    per_motion, wakeups = motions(build, count, button_down=False)
    report("daemon CPU per pointer motion, no button down", "%.2f us, %d wake-ups over %d motions"
           % (per_motion, wakeups, int(count)), "0: no wake-up while no button is down")


def drag(build, count):
    per_motion, wakeups = motions(build, count, button_down=True)
    report("daemon CPU per drag event", "%.2f us (%d wake-ups over %d events)"
           % (per_motion, wakeups, int(count)), "<= 1.5 us")


def idle(build, seconds):
    desktop = Desktop(build)
    pid = desktop.daemon.pid
    before = context_switches(pid), cpu_seconds(pid)
    time.sleep(float(seconds))
    after = context_switches(pid), cpu_seconds(pid)
    threads = len(os.listdir("/proc/%d/task" % pid))
    desktop.close()
    report("idle daemon, %s s without input" % seconds, "%d wake-ups (%d threads), %.2f s CPU"
           % (after[0] - before[0], threads, after[1] - before[1]), "0 / 0")


def rss(build, holds, menus):
    """Holds on the rows, each opening a context menu, against the sample application as it is
    (it keeps every menu it opened) or with --forget-menus (it destroys each once closed)."""
    desktop = Desktop(build, delay=0.1, app_args=["--forget-menus"] if menus == "forget" else [])
    pid = desktop.daemon.pid
    start = rss_kb(pid)
    rows = ["row0", "row1", "row2", "row3"]
    holds = int(holds)
    missed = 0
    for n in range(holds):
        missed += hold(desktop, rows[n % len(rows)]) is None
        if n + 1 == min(100, holds):
            after_first = rss_kb(pid)  # libraries and caches that the first holds bring in
    end = rss_kb(pid)
    desktop.close()
    app = "keeps its menus" if menus == "keep" else "destroys its menus"
    if menus == "keep":
        report("daemon RSS after start", "%.2f MB" % (start / 1024.0), "<= 6 MB")
    report("daemon RSS over %d holds, application %s" % (holds, app),
           "%.2f MB after %d holds, %.2f MB after %d: %+d kB (%d without a menu)" % (
               after_first / 1024.0, min(100, holds), end / 1024.0, holds, end - after_first,
               missed), "flat: +-64 kB over 10,000 holds")


def main():
    build, what, *args = sys.argv[1:]
    {"latency": latency, "hover": hover, "drag": drag, "idle": idle, "rss": rss}[what](build, *args)


if __name__ == "__main__":
    main()
