"""What the measuring scripts of this folder share: a stand-in desktop to run programs on,
and what a running process costs (its CPU time, resident memory, helper processes).

The desktop is the journeys' (tests/journeys/desktop.py): a virtual X display, a private
session bus with a tray watcher, the settings portal and a notification server, a window
manager and a keyring, in a fresh home folder. Runs with the system Python (python3-dbus).
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
JOURNEYS = os.path.join(os.path.dirname(HERE), "tests", "journeys")
sys.path.insert(0, JOURNEYS)

INSIDE = "WENDELBROOK_MEASURE_INSIDE"
SCREEN = "1280x800x24"
# Cores 0 and 1 are left to whatever else the machine runs; every program measured here,
# ours and the bare one alike, runs on the same others.
DEFAULT_CORES = "2-7"


def parse_cores(text):
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def add_app_options(parser, out):
    """The options every script that runs the application takes."""
    parser.add_argument("--app", required=True)
    parser.add_argument("--origin", default=os.environ.get("WENDELBROOK_SERVICE_ORIGIN", "http://127.0.0.1:27801"),
                        help="the service origin the application was built with")
    parser.add_argument("--cores", default=DEFAULT_CORES)
    parser.add_argument("--out", default=out)


def service_port(parser, options):
    """The port of the scripted service on the application's origin; a parser error for any
    other origin."""
    match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)", options.origin)
    if not match:
        parser.error("the application's service origin must be http://127.0.0.1:<port> (see tests/journeys/)")
    return int(match.group(1))


def add_program_options(parser, out):
    """The options every script that runs the application against the bare program takes."""
    add_app_options(parser, out)
    parser.add_argument("--bare")


def check_program_options(parser, options, chosen, known, noun):
    """Checks what add_program_options() read and the runs chosen (`known` names them, "bare"
    among them needing --bare)."""
    unknown = set(chosen) - set(known)
    if unknown:
        parser.error("no %s %s; the %ss are %s" % (noun, ", ".join(sorted(unknown)), noun, ", ".join(known)))
    if "bare" in chosen and not options.bare:
        parser.error("the bare %s needs --bare" % noun)
    service_port(parser, options)


def run_inside_desktop(script, argv, run_dir):
    """Runs the script again on a display and session bus of its own, unless it already does.
    Returns the exit status of that run, or None when this is the run inside."""
    if os.environ.get(INSIDE) == run_dir:
        return None
    missing = [tool for tool in ("xvfb-run", "dbus-run-session", "openbox", "xprop", "gnome-keyring-daemon")
               if not shutil.which(tool)]
    if missing:
        print("the stand-in desktop needs %s (scripts/install-deps.sh installs them)" % ", ".join(missing))
        return 2
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    env = dict(os.environ, **{INSIDE: run_dir})
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
        env.pop(name, None)
    command = ["xvfb-run", "-a", "-s", "-screen 0 %s" % SCREEN, "dbus-run-session", "--",
               "/usr/bin/python3", os.path.abspath(script), *argv]
    return subprocess.run(command, env=env).returncode


def run_rounds(script, options, names, run_one, with_tray_host=False):
    """Runs the script again on a desktop of its own and answers (its exit status, None);
    there, runs run_one(name, desktop, service, options, round) for each of `names`,
    options.runs rounds in turn, against the journeys' service on the application's origin,
    printing each result as a JSON line, and answers (None, the results)."""
    run_dir = os.path.abspath(options.out)
    status = run_inside_desktop(script, sys.argv[1:], run_dir)
    if status is not None:
        return status, None

    import json
    from service import Service
    os.sched_setaffinity(0, parse_cores(options.cores))
    service = Service(int(options.origin.rsplit(":", 1)[1]), lambda line: None)
    service.start()
    desktop = None
    host = None
    results = []
    try:
        desktop = start_desktop(run_dir, options.app)
        if with_tray_host:
            host = start_tray_host(desktop)
        desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True})
        for round_number in range(options.runs):
            for name in names:
                result = run_one(name, desktop, service, options, round_number)
                print(json.dumps(result), flush=True)
                results.append(result)
    finally:
        if host:
            host.terminate()
            host.wait(10)
        if desktop:
            desktop.stop()
        service.stop()
    return None, results


def start_desktop(run_dir, app_path):
    from desktop import Desktop
    desktop = Desktop(run_dir, app_path)
    desktop.start()
    return desktop


def start_tray_host(desktop):
    """A panel's tray host beside the desktop's watcher: it reads an item's picture and
    tooltip again whenever the item says they changed (NewIcon, NewToolTip), as the
    panels people run do. The watcher alone reads nothing, so a program that sends a new
    picture every second was never asked for it. Stop it with .terminate()."""
    return subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "tray-host"], env=desktop.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_tray_host():
    import dbus
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    item_interface = "org.kde.StatusNotifierItem"

    def read(name, sender, path):
        bus.get_object(sender, path, introspect=False).Get(
            item_interface, name, dbus_interface="org.freedesktop.DBus.Properties",
            reply_handler=lambda value: None, error_handler=lambda error: None)

    for signal_name, prop in (("NewIcon", "IconPixmap"), ("NewToolTip", "ToolTip")):
        bus.add_signal_receiver(lambda *args, sender=None, path=None, prop=prop: read(prop, sender, path),
                                signal_name=signal_name, dbus_interface=item_interface,
                                sender_keyword="sender", path_keyword="path")
    GLib.MainLoop().run()


def process_cpu_seconds(pid):
    """CPU time of the whole process so far, threads that ended included, to the nanosecond:
    the process's CPU-time clock (clock_getcpuclockid), read from outside."""
    return time.clock_gettime(((~pid) << 3) | 2)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def visible_windows(desktop, pid):
    """The ids of the program's windows on screen."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=desktop.env,
                            capture_output=True, text=True)
    return set(result.stdout.split())


def open_dropdown(desktop, tray, pid):
    """Opens the dropdown with the tray item; the program's windows on screen before."""
    from desktop import wait_until
    before = visible_windows(desktop, pid)
    tray.activate()
    wait_until(lambda: visible_windows(desktop, pid) - before, 10, "the dropdown to show")
    return before


def processes():
    """(pid, command name, state letter, parent pid) of every process on the machine."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                text = stat.read()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        yield int(entry), text[text.index("(") + 1:text.rindex(")")], fields[0], int(fields[1])


def descendants(pid):
    """(pid, command name) of every process below pid."""
    children = {}
    for child, name, _, parent in processes():
        children.setdefault(parent, []).append((child, name))
    found = []
    stack = [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child[0])
    return found


class Watched:
    """A started program whose standard error is read as it comes, line by line."""

    def __init__(self, argv, env, cwd, log_path, marker=None, cores=None):
        """cores: the set of cores the program runs on; those of this process when None."""
        self.lines = []
        # The process's CPU time when the first line with the marker arrived, read by the
        # reader at once, before the program goes on much further.
        self.marker = marker
        self.cpu_at_marker = None
        self._seen = threading.Condition()
        self._log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.started = time.perf_counter()
        pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        preexec_fn=pin)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace")
            at = time.perf_counter()
            if self.marker and self.cpu_at_marker is None and self.marker in line:
                self.cpu_at_marker = process_cpu_seconds(self.process.pid)
            self._log.write(line)
            with self._seen:
                self.lines.append((at, line))
                self._seen.notify_all()
        with self._seen:
            self._seen.notify_all()

    def wait_for_line(self, text, timeout):
        """Seconds from the start to the first line containing text; None on time-out or exit."""
        deadline = time.monotonic() + timeout
        with self._seen:
            while True:
                for at, line in self.lines:
                    if text in line:
                        return at - self.started
                if self.process.poll() is not None or time.monotonic() >= deadline:
                    return None
                self._seen.wait(min(0.05, max(0.0, deadline - time.monotonic())))

    def stop(self, timeout=20):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self._reader.join(5)
        self._log.close()


def median(values):
    return statistics.median(values) if values else float("nan")


def summary(values):
    if not values:
        return "-"
    return "%.1f (%.1f-%.1f)" % (statistics.median(values), min(values), max(values))


def run_probe(item_service):
    """Reads the tray item's tooltip back to back, printing when each call started and how
    long it took (seconds, monotonic clock): the item's properties are answered by the
    program's main thread, so a long call is a main thread that was busy."""
    import dbus
    item = dbus.SessionBus().get_object(item_service, "/StatusNotifierItem", introspect=False)
    while True:
        started = time.monotonic()
        try:
            item.Get("org.kde.StatusNotifierItem", "ToolTip", dbus_interface="org.freedesktop.DBus.Properties",
                     timeout=30)
        except dbus.DBusException:
            return
        print("%.6f %.6f" % (started, time.monotonic() - started), flush=True)


if __name__ == "__main__" and sys.argv[1:] == ["tray-host"]:
    run_tray_host()
elif __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "probe":
    run_probe(sys.argv[2])
