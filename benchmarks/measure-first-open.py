#!/usr/bin/python3
"""The dropdown's first open, seen from outside the application, beside the bare tray program.

    measure-first-open.py --app build/src/wendelbrook --bare build/benchmarks/bare_tray
                          [--floor build/benchmarks/bare_quick_tray] [--runs 11] [--settle 5]
                          [--before other-build/src/wendelbrook]
                          [--program-cores 6] [--cores 7] [--signed-out] [--friends 3] [--keep-maps]

Each program starts afresh on the stand-in desktop (measuring.py), alternately: a round is
one start of each, and the first round only warms the caches. For each start:
  startup_ms       wall time from starting the process to its "initialised" line
  startup_cpu_ms   the process's CPU time at that line
  rest_mib         resident memory --settle seconds later (before any click)
  open_ms          from the tray item's Activate (the D-Bus call sent) to the first change
                   the dropdown draws on the X display (a damage report inside its window)
  open_cpu_ms      the process's CPU time from before the Activate to that change
  open_mib         resident memory --settle seconds after that, the dropdown still open
  after_mib        resident memory --settle seconds after a second Activate closed it
  rest_private_mib, rest_clean_mib, rest_dirty_mib, rest_anon_mib
                   at rest: the pages only the process maps (smaps' Private_Clean plus
                   Private_Dirty), those two apart, and the anonymous ones (heaps, stacks):
                   clean private pages are library and data files' pages nothing else maps,
                   which the kernel may drop and read again, the dirty ones it can only swap
The bare program shows no window, so it has no open_ms; its memory after the clicks is its
memory at rest. With --floor, a third program (bare_quick_tray: the bare program whose click
shows a small Qt Quick panel made at start) runs in every round too: its open_ms is the least
a dropdown can take on this desktop, the machine's noise floor for open_ms. With --before,
another build of the application (an earlier commit's, built for the same origin) runs in every
round too, under the same conditions: a change's cost and gain, side by side.

The application runs signed in (the journeys' scripted service on the build's origin, with
--friends friends in the lobby) unless --signed-out. A tray host reads the item's picture
and tooltip as a panel does (measuring.start_tray_host). The measured programs run on
--program-cores, this script, the display and the desktop's services on --cores: put them
on different cores, or the script's polling is counted against the program. Prints one
JSON line per start, then the medians (with the range) and the ratios to the bare program.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import select
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measuring  # noqa: E402

PROGRAMS = ("bare", "app", "before", "floor")
MARKERS = {"app": "Menubar initialised", "before": "Menubar initialised", "bare": "Tray initialised",
           "floor": "Tray initialised"}
TITLES = {"app": "application", "before": "application before", "bare": "bare tray program",
          "floor": "bare program with Quick"}
FIGURES = ("startup_ms", "startup_cpu_ms", "rest_mib", "rest_private_mib", "rest_clean_mib", "rest_dirty_mib",
           "rest_anon_mib", "open_ms", "open_cpu_ms", "open_mib", "after_mib")


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    measuring.add_program_options(parser, "measure-first-open-output")
    parser.add_argument("--floor", help="bare_quick_tray, measured in every round too")
    parser.add_argument("--before", help="another build of the application, measured in every round too")
    parser.add_argument("--program-cores", help="the cores the measured programs run on (default: --cores)")
    parser.add_argument("--runs", type=int, default=11, help="measured rounds (after one warm-up round)")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds before each memory reading")
    parser.add_argument("--friends", type=int, default=3)
    parser.add_argument("--signed-out", action="store_true")
    parser.add_argument("--keep-maps", action="store_true",
                        help="keep each reading's /proc/<pid>/smaps in --out, to see what the memory is")
    options = parser.parse_args()
    options.bare = options.bare and os.path.abspath(options.bare)
    options.floor = options.floor and os.path.abspath(options.floor)
    options.before = options.before and os.path.abspath(options.before)
    options.app = os.path.abspath(options.app)
    options.names = [name for name in PROGRAMS if name == "app" or getattr(options, name)]
    measuring.check_program_options(parser, options, options.names, PROGRAMS, "program")
    options.program_cores = measuring.parse_cores(options.program_cores or options.cores)
    # One warm-up round first; run_rounds counts every round it runs.
    options.runs += 1
    return options


class DamageWatch:
    """Every change drawn on the X display, as the Damage extension reports it for the root
    window (which includes all the windows inside it): (when it arrived on this process's
    performance counter, x, y, width, height), read by a thread of its own."""

    class Event(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                    ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                    ("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                    ("height", ctypes.c_ushort), ("geometry", ctypes.c_short * 4), ("pad", ctypes.c_long * 24)]

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        for name in ("XConnectionNumber", "XPending", "XFlush"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.restype = ctypes.c_ulong
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display to watch")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X display has no Damage extension")
        self.notify_type = event_base.value  # XDamageNotify is the extension's first event
        # XDamageReportRawRectangles: every drawing reported, none merged away.
        damage.XDamageCreate(self.display, self.x11.XDefaultRootWindow(self.display), 0)
        self.x11.XFlush(self.display)
        self.events = []
        self._seen = threading.Condition()
        self._stopping = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        fd = self.x11.XConnectionNumber(self.display)
        event = self.Event()
        while not self._stopping:
            select.select([fd], [], [], 0.2)
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, ctypes.byref(event))
                at = time.perf_counter()
                if event.type == self.notify_type:
                    with self._seen:
                        self.events.append((at, event.x, event.y, event.width, event.height))
                        self._seen.notify_all()

    def first_inside(self, box, since, timeout):
        """When the first change drawn after `since` touched `box` (x, y, width, height);
        None if none came within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._seen:
            while True:
                for at, x, y, width, height in self.events:
                    if at >= since and x < box[0] + box[2] and box[0] < x + width \
                            and y < box[1] + box[3] and box[1] < y + height:
                        return at
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._seen.wait(min(0.05, remaining))

    def forget(self):
        with self._seen:
            self.events.clear()

    def stop(self):
        self._stopping = True
        self._thread.join(5)


def shown_windows(desktop, pid):
    """{window id: (x, y, width, height)} of the process's shown windows, where X has them."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=desktop.env,
                           capture_output=True, text=True, timeout=10).stdout.split()
    return desktop._x_windows_of(pid) if found else {}


def start_program(name, desktop, service, options, log_name):
    env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_FORCE_STDERR_LOGGING="1")
    path = {"app": options.app, "before": options.before, "bare": options.bare, "floor": options.floor}[name]
    mark = None
    if name in ("app", "before") and not options.signed_out:
        for index in range(options.friends):
            service.add_friend(100 + index, "Friend %d" % (100 + index),
                               pomo_minutes_left=10 + index if index % 2 == 0 else None)
        desktop.store_token(service.token)
        mark = service.mark()
    program = measuring.Watched([path], env, desktop.run_dir, os.path.join(desktop.run_dir, log_name),
                                marker=MARKERS[name], cores=options.program_cores)
    return program, mark


def private_kib(pid):
    """{"private", "clean", "dirty", "anon"}: the process's private pages in KiB (smaps_rollup)."""
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            key, _, rest = line.partition(":")
            if rest.strip().endswith("kB"):
                fields[key] = int(rest.split()[0])
    return {"clean": fields["Private_Clean"], "dirty": fields["Private_Dirty"], "anon": fields["Anonymous"],
            "private": fields["Private_Clean"] + fields["Private_Dirty"]}


def reading(pid, options, name, round_number, stage):
    """Resident memory in MiB, and with --keep-maps the mappings it lies in."""
    if options.keep_maps:
        with open("/proc/%d/smaps" % pid) as source, \
                open(os.path.join(options.out, "%s-%d-%s.smaps" % (name, round_number, stage)), "w") as kept:
            kept.write(source.read())
    return round(measuring.resident_kib(pid) / 1024, 2)


def measure_one(name, desktop, service, options, round_number, watch):
    from desktop import wait_until
    log_name = "%s-%d.log" % (name, round_number)
    program, mark = start_program(name, desktop, service, options, log_name)
    pid = program.process.pid
    try:
        wall = program.wait_for_line(MARKERS[name], timeout=60)
        if wall is None or program.cpu_at_marker is None:
            raise RuntimeError("%s did not start; see %s" % (name, log_name))
        result = {"program": name, "round": round_number, "startup_ms": round(wall * 1000, 1),
                  "startup_cpu_ms": round(program.cpu_at_marker * 1000, 1)}
        if mark is not None:
            # Signed in and in the lobby: the dropdown has its friends to show.
            service.wait_for_frame("phx_join", timeout=30, after=mark)
            service.wait_for_frame("sync", timeout=30, after=mark)
        time.sleep(options.settle)
        result["rest_mib"] = reading(pid, options, name, round_number, "rest")
        for key, kib in private_kib(pid).items():
            result["rest_%s_mib" % key] = round(kib / 1024, 2)

        tray = desktop.tray()
        before = shown_windows(desktop, pid)
        # The panel opens around the pointer of a click on the item: it waits there already.
        desktop.move_pointer(*tray_point())
        watch.forget()
        cpu_before = measuring.process_cpu_seconds(pid)
        sent = time.perf_counter()
        tray.item.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        if name != "bare":
            panel = wait_until(lambda: set(shown_windows(desktop, pid).items()) - set(before.items()), 10,
                               "the %s's panel to show" % name)
            box = sorted(panel)[0][1]
            drawn = watch.first_inside(box, sent, timeout=10)
            if drawn is None:
                raise RuntimeError("the %s's panel showed but drew nothing" % name)
            result["open_ms"] = round((drawn - sent) * 1000, 1)
            # Read once the drawing is over: the first frame's CPU lies before it.
            result["open_cpu_ms"] = round((measuring.process_cpu_seconds(pid) - cpu_before) * 1000, 1)
            result["panel"] = list(box)
        time.sleep(options.settle)
        result["open_mib"] = reading(pid, options, name, round_number, "open")
        tray.item.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        if name != "bare":
            wait_until(lambda: not set(shown_windows(desktop, pid).items()) - set(before.items()), 10,
                       "the %s's panel to close" % name)
        time.sleep(options.settle)
        if program.process.poll() is not None:
            raise RuntimeError("%s ended during the run; see %s" % (name, log_name))
        result["after_mib"] = reading(pid, options, name, round_number, "after")
        result["warm_up"] = round_number == 0
        return result
    finally:
        program.stop()
        if mark is not None:
            for user_id in [uid for uid in list(service.lobby) if uid != 1]:
                service.remove_friend(user_id)


def tray_point():
    from desktop import TRAY_POINT
    return TRAY_POINT


def report(options, results):
    measured = [result for result in results if not result["warm_up"]]
    print("%d rounds; median (min-max); load average %s" % (options.runs - 1, " ".join(
        "%.2f" % value for value in os.getloadavg())))
    columns = [name for name in ("app", "before", "bare", "floor") if name in options.names]
    print("%-30s" % "measure" + "".join("%-26s" % TITLES[c] for c in columns) + "ratio to bare")
    medians = {}
    for key in FIGURES:
        row = "%-30s" % key
        for name in columns:
            values = [result[key] for result in measured if result["program"] == name and key in result]
            medians[(name, key)] = measuring.median(values) if values else None
            row += "%-26s" % measuring.summary(values)
        bare = medians.get(("bare", key))
        if bare is None and key in ("open_mib", "after_mib") and ("bare", "rest_mib") in medians:
            bare = medians[("bare", "rest_mib")]
        if bare and medians[("app", key)] is not None:
            row += "%.2fx" % (medians[("app", key)] / bare)
        # The bare program opens nothing: an open is measured against the floor's.
        floor = medians.get(("floor", key)) if key.startswith("open_") and key != "open_mib" else None
        if floor:
            row += "  " + "  ".join("%s %.2fx floor" % (name, medians[(name, key)] / floor)
                                    for name in ("app", "before") if medians.get((name, key)) is not None)
        print(row)
    print(json.dumps({"medians": {"%s.%s" % key: value for key, value in medians.items() if value is not None},
                      "load": os.getloadavg()}))


def main():
    options = parse_options()
    watch = []

    def run_one(name, desktop, service, options, round_number):
        if not watch:
            watch.append(DamageWatch())
        return measure_one(name, desktop, service, options, round_number, watch[0])

    status, results = measuring.run_rounds(__file__, options, options.names, run_one, with_tray_host=True)
    if status is not None:
        return status
    if watch:
        watch[0].stop()
    report(options, results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
