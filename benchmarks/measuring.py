"""What the measuring scripts of this folder share: a stand-in desktop to run programs on,
and what a running process costs (its CPU time, resident memory, helper processes).

The desktop is the journeys' (tests/journeys/desktop.py): a virtual X display, a private
session bus with a tray watcher, the settings portal and a notification server, a window
manager and a keyring, in a fresh home folder. Runs with the system Python (python3-dbus).
"""

import os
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


def start_desktop(run_dir, app_path):
    from desktop import Desktop
    desktop = Desktop(run_dir, app_path)
    desktop.start()
    return desktop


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


def descendants(pid):
    """(pid, command name) of every process below pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found = []
    stack = [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child[0])
    return found


class Watched:
    """A started program whose standard error is read as it comes, line by line."""

    def __init__(self, argv, env, cwd, log_path, marker=None):
        self.lines = []
        # The process's CPU time when the first line with the marker arrived, read by the
        # reader at once, before the program goes on much further.
        self.marker = marker
        self.cpu_at_marker = None
        self._seen = threading.Condition()
        self._log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.started = time.perf_counter()
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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
