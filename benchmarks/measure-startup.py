#!/usr/bin/python3
"""Start-up and memory at rest of the application beside a bare Qt tray program.

    measure-startup.py --app build/src/wendelbrook --bare build/benchmarks/bare_tray [--runs 11]
                       [--floor build/benchmarks/bare_quick_tray]

Both run on the same stand-in desktop (see measuring.py), signed out, on the same cores,
alternately: a round is one start of each, and the first round only warms the caches. For
each start: the wall time from starting the process to its "initialised" line on standard
error ("Menubar initialised" for the application, "Tray initialised" for the bare program),
the process's CPU time at that line, and its resident memory --settle seconds later. The
welcome window stays hidden at launch, as on every start after the first.

Prints the medians (with the range) and the application's ratios to the bare program. With
--floor, a third program (bare_quick_tray: the bare program with a Qt Quick panel ready) runs
in every round too, and its ratios to the bare program show what Qt Quick alone costs.
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measuring  # noqa: E402

APP_MARKER = "Menubar initialised"
BARE_MARKER = "Tray initialised"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--floor", help="a bare program with a Quick panel, also measured")
    parser.add_argument("--runs", type=int, default=11, help="measured rounds (after one warm-up round)")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds after start-up to read memory at")
    parser.add_argument("--cores", default=measuring.DEFAULT_CORES)
    parser.add_argument("--out", default="measure-startup-output")
    parser.add_argument("--json", help="also write every run to this file")
    options = parser.parse_args()
    run_dir = os.path.abspath(options.out)
    argv = ["--app", os.path.abspath(options.app), "--bare", os.path.abspath(options.bare),
            "--runs", str(options.runs), "--settle", str(options.settle), "--cores", options.cores,
            "--out", run_dir] + (["--json", os.path.abspath(options.json)] if options.json else []) \
        + (["--floor", os.path.abspath(options.floor)] if options.floor else [])
    status = measuring.run_inside_desktop(__file__, argv, run_dir)
    if status is not None:
        return status

    os.sched_setaffinity(0, measuring.parse_cores(options.cores))
    desktop = measuring.start_desktop(run_dir, options.app)
    results = {"app": [], "bare": [], "floor": []}
    try:
        desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True})
        env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_FORCE_STDERR_LOGGING="1")
        programs = (("bare", options.bare, BARE_MARKER), ("app", options.app, APP_MARKER)) \
            + ((("floor", options.floor, BARE_MARKER),) if options.floor else ())
        for round_number in range(options.runs + 1):
            for name, path, marker in programs:
                run = measure(path, marker, env, run_dir, "%s-%d.log" % (name, round_number), options.settle)
                if run is None:
                    print("%s did not start; see %s" % (name, os.path.join(run_dir, "%s-%d.log" % (name, round_number))))
                    return 1
                if round_number > 0:
                    results[name].append(run)
    finally:
        desktop.stop()

    report(results)
    if options.json:
        with open(options.json, "w") as output:
            json.dump(results, output, indent=1)
    return 0


def measure(path, marker, env, run_dir, log_name, settle):
    program = measuring.Watched([path], env, run_dir, os.path.join(run_dir, log_name), marker=marker)
    try:
        wall = program.wait_for_line(marker, timeout=60)
        if wall is None or program.cpu_at_marker is None:
            return None
        time.sleep(settle)
        if program.process.poll() is not None:
            return None
        return {
            "wall_ms": wall * 1000,
            "cpu_ms": program.cpu_at_marker * 1000,
            "rss_mib": measuring.resident_kib(program.process.pid) / 1024,
            "helpers": len(measuring.descendants(program.process.pid)),
        }
    finally:
        program.stop()


def report(results):
    rows = (("start-up, wall (ms)", "wall_ms", 1.5), ("start-up, CPU (ms)", "cpu_ms", 1.5),
            ("resident after start (MiB)", "rss_mib", 2.0))
    print("%d rounds; median (min-max)" % len(results["app"]))
    print("%-28s %-24s %-24s %-7s %s" % ("measure", "application", "bare tray program", "ratio", "goal"))
    for title, key, goal in rows:
        app = [run[key] for run in results["app"]]
        bare = [run[key] for run in results["bare"]]
        ratio = measuring.median(app) / measuring.median(bare)
        print("%-28s %-24s %-24s %-7s %s" % (title, measuring.summary(app), measuring.summary(bare),
                                            "%.2fx" % ratio, "<= %.1fx %s" % (goal, "met" if ratio <= goal else "NOT met")))
    if results["floor"]:
        print("%-28s %-24s %-24s %s" % ("bare program with Quick", "", "bare tray program", "ratio"))
        for title, key, _ in rows:
            floor = [run[key] for run in results["floor"]]
            bare = [run[key] for run in results["bare"]]
            print("%-28s %-24s %-24s %.2fx" % (title, measuring.summary(floor), measuring.summary(bare),
                                               measuring.median(floor) / measuring.median(bare)))
    helpers = max(run["helpers"] for run in results["app"])
    print("child processes of the application after start: %d" % helpers)


if __name__ == "__main__":
    sys.exit(main())
