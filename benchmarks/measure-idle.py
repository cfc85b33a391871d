#!/usr/bin/python3
"""What the running application costs while nobody looks at it, beside the bare tray program.

    measure-idle.py --app build/src/wendelbrook --bare build/benchmarks/bare_tray \\
                    [--seconds 60] [--settle 20] [--runs 3] [--friends 200] [SCENARIO ...]

Scenarios (all but "quiet" by default; each round runs every one in turn, so they alternate):
  idle      signed in and in the lobby, the dropdown closed, no session running
  quiet     the same after five minutes without input, when the user counts as idle and the
            application waits for input (its settling time is at least 310 s)
  dropdown  signed in with --friends friends in the lobby (a third of them focusing), the
            dropdown open on the idle screen
  pomo      signed in, a pomo of the user's running (started on another device, taken up
            here), the tray item counting down, the dropdown closed
  presence  signed in with --friends friends, the dropdown opened once and closed again,
            one friend's presence changing every 2 s
  bare      the bare tray program, which repaints its icon once a second

Every run starts the program afresh on the stand-in desktop (measuring.py) against the
journeys' scripted service (tests/journeys/service.py) on the build's loopback origin,
waits --settle seconds, then reads /proc for --seconds seconds. A tray host reads the item's
picture and tooltip each time they change, as a panel does (measuring.start_tray_host):
  cpu_ms_per_s        CPU time of all its threads
  main_cpu_ms_per_s   of the main thread alone
  main_wakeups_per_s  how often the main thread was switched in (voluntary and involuntary)
  wakeups_per_s       the same over all threads
  rss_mib             resident memory at the end
and, to find a cause, both per thread name. Prints one JSON line per run and then the
medians per scenario.

Accessibility is off unless --accessibility: a desktop without assistive technology does
not turn it on, and with it every changed text is a message on the accessibility bus.
"""

import argparse
import glob
import json
import os
import re
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measuring  # noqa: E402

SCENARIOS = ("idle", "quiet", "dropdown", "pomo", "presence", "bare")
# Past the five minutes without input after which the user counts as idle.
QUIET_SETTLE = 310
FIGURES = ("cpu_ms_per_s", "main_cpu_ms_per_s", "main_wakeups_per_s", "wakeups_per_s", "rss_mib")


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("scenarios", nargs="*", default=[])
    measuring.add_program_options(parser, "measure-idle-output")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--friends", type=int, default=200)
    parser.add_argument("--accessibility", action="store_true")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="more environment for the measured program")
    options = parser.parse_args()
    options.scenarios = options.scenarios or [s for s in SCENARIOS if s != "quiet" and (s != "bare" or options.bare)]
    measuring.check_program_options(parser, options, options.scenarios, SCENARIOS, "scenario")
    return options


# --- /proc

def task_figures(pid):
    """{tid: (run nanoseconds, switches, name)} of the process's live threads."""
    figures = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        tid = int(os.path.basename(task))
        try:
            with open(task + "/schedstat") as stat:
                run_ns = int(stat.read().split()[0])
            with open(task + "/comm") as comm:
                name = comm.read().strip()
            switches = 0
            with open(task + "/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except (OSError, IndexError, ValueError):
            continue
        figures[tid] = (run_ns, switches, name)
    return figures


def measure(pid, seconds):
    before = task_figures(pid)
    cpu_before = measuring.process_cpu_seconds(pid)
    started = time.monotonic()
    time.sleep(seconds)
    after = task_figures(pid)
    # The process's own clock also counts threads that ended meanwhile.
    cpu = measuring.process_cpu_seconds(pid) - cpu_before
    elapsed = time.monotonic() - started
    switches = 0
    wakeups_by_thread, cpu_by_thread = {}, {}
    for tid, (run_ns, count, name) in after.items():
        run_before, count_before, _ = before.get(tid, (0, 0, name))
        switches += count - count_before
        key = "main" if tid == pid else name
        if count > count_before:
            wakeups_by_thread[key] = round(wakeups_by_thread.get(key, 0) + (count - count_before) / elapsed, 2)
        if run_ns > run_before:
            cpu_by_thread[key] = round(cpu_by_thread.get(key, 0) + (run_ns - run_before) / 1e6 / elapsed, 3)
    main = after[pid], before[pid]
    return {"cpu_ms_per_s": round(cpu * 1000 / elapsed, 3),
            "main_cpu_ms_per_s": round((main[0][0] - main[1][0]) / 1e6 / elapsed, 3),
            "main_wakeups_per_s": round((main[0][1] - main[1][1]) / elapsed, 2),
            "wakeups_per_s": round(switches / elapsed, 2),
            "rss_mib": round(measuring.resident_kib(pid) / 1024, 1),
            "threads": len(after), "wakeups_by_thread": wakeups_by_thread, "cpu_ms_by_thread": cpu_by_thread}


# --- the runs

def launch(desktop, path, options, log_name):
    env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_FORCE_STDERR_LOGGING="1")
    if options.accessibility:
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.update(item.split("=", 1) for item in options.env)
    return measuring.Watched([os.path.abspath(path)], env, desktop.run_dir, os.path.join(desktop.run_dir, log_name))


def add_friends(service, count):
    for index in range(count):
        user_id = 100 + index
        if index % 3 == 0:
            service.add_friend(user_id, "Friend %d" % user_id, pomo_minutes_left=10 + index % 15,
                               task_label="Task %d" % index)
        else:
            service.add_friend(user_id, "Friend %d" % user_id)


def remove_friends(service):
    for user_id in [uid for uid in list(service.lobby) if uid != 1]:
        service.remove_friend(user_id)


class PresenceChurn:
    """One friend's presence changing every `period` seconds, focusing and back, while it runs."""

    def __init__(self, service, period=2.0):
        self.service = service
        self.period = period
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        focusing = False
        while not self.stopping.wait(self.period):
            focusing = not focusing
            self.service.add_friend(99, "Churn", pomo_minutes_left=20 if focusing else None)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()


def counting(tooltip):
    return re.search(r"\d+ (minute|second)", tooltip) is not None


def run_scenario(name, desktop, service, options, round_number):
    from desktop import wait_until
    log_name = "%s-%d.log" % (name, round_number)
    if name == "bare":
        program = launch(desktop, options.bare, options, log_name)
        desktop.tray()
    else:
        if name in ("dropdown", "presence"):
            add_friends(service, options.friends)
        desktop.store_token(service.token)
        mark = service.mark()
        program = launch(desktop, options.app, options, log_name)
        service.wait_for_frame("phx_join", timeout=30, after=mark)
        service.wait_for_frame("sync", after=mark)
        if name in ("dropdown", "presence"):
            tray = desktop.tray()
            before = measuring.open_dropdown(desktop, tray, program.process.pid)
            if name == "presence":
                tray.activate()
                wait_until(lambda: not measuring.visible_windows(desktop, program.process.pid) - before, 10,
                           "the dropdown to close")
        if name == "pomo":
            service.start_pomo_elsewhere(3600, "Measured pomo")
            tray = desktop.tray()
            wait_until(lambda: counting(tray.tooltip()), 15, "the tray item to count down")
    try:
        time.sleep(max(options.settle, QUIET_SETTLE) if name == "quiet" else options.settle)
        pid = program.process.pid
        if program.process.poll() is not None:
            raise RuntimeError("%s ended during the run; see %s" % (name, log_name))
        shown = measuring.visible_windows(desktop, pid)
        if name == "presence":
            with PresenceChurn(service):
                figures = measure(pid, options.seconds)
        else:
            figures = measure(pid, options.seconds)
        if name == "dropdown" and not (shown and measuring.visible_windows(desktop, pid) == shown):
            raise RuntimeError("the dropdown did not stay open through the run")
        if name == "presence" and measuring.visible_windows(desktop, pid) - shown:
            raise RuntimeError("the dropdown opened during the run")
    finally:
        program.stop()
        remove_friends(service)
        if name == "pomo":
            service.end_own_pomo()
    return dict({"scenario": name, "round": round_number}, **figures)


def main():
    options = parse_options()
    status, results = measuring.run_rounds(__file__, options, options.scenarios, run_scenario, with_tray_host=True)
    if status is not None:
        return status

    medians = {name: {key: round(statistics.median(r[key] for r in results if r["scenario"] == name), 3)
                      for key in FIGURES} for name in options.scenarios}
    print(json.dumps({"medians": medians, "seconds": options.seconds, "runs": options.runs,
                      "friends": options.friends, "accessibility": options.accessibility}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
