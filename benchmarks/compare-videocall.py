#!/usr/bin/python3
"""What a video call costs two builds, side by side: measure-videocall.py run for each in turn.

    compare-videocall.py --app build/src/wendelbrook --against ../main/build/src/wendelbrook [--runs 5] [--links 2]

Both builds must be configured for the same loopback origin (--origin, as measure-videocall.py
takes it). The runs alternate, the build against first, so that what else the machine does
weighs on both alike; each run is one call, read with one link and, with --links 2, again with
two. Prints each run's CPU time a second of the application and of its video program, then
the medians of each build and what the first's are of the second's.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# measure-videocall.py's line for a call's CPU time.
CALL_CPU = re.compile(r"CPU over .* of the call: the application ([0-9.]+) ms a second.*its video program ([0-9.]+)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--against", required=True, help="the application of the build to compare with")
    parser.add_argument("--origin", default=os.environ.get("WENDELBROOK_SERVICE_ORIGIN", "http://127.0.0.1:27801"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--links", type=int, default=1, choices=(1, 2))
    parser.add_argument("--cpu", type=float, default=10.0)
    parser.add_argument("--hover", action="store_true", help="as measure-videocall.py takes it")
    parser.add_argument("--out", default="compare-videocall-output")
    options = parser.parse_args()
    builds = (("against", os.path.abspath(options.against)), ("app", os.path.abspath(options.app)))
    # Per build, per number of links: the readings of the application and of its program.
    readings = {name: {} for name, _ in builds}
    for run in range(1, options.runs + 1):
        for name, app in builds:
            out = os.path.join(os.path.abspath(options.out), name)
            command = [sys.executable, os.path.join(HERE, "measure-videocall.py"), "--app", app, "--origin",
                       options.origin, "--calls", "1", "--settle", "5", "--wait", "1", "--cpu", str(options.cpu),
                       "--links", str(options.links), "--out", out] + (["--hover"] if options.hover else [])
            done = subprocess.run(command, capture_output=True, text=True)
            found = [tuple(map(float, match.groups())) for match in CALL_CPU.finditer(done.stdout)]
            if done.returncode != 0 or len(found) != options.links:
                print("run %d of %s failed (status %d); its output:\n%s%s" % (run, app, done.returncode, done.stdout,
                                                                            done.stderr[-4000:]))
                return 1
            for links, reading in enumerate(found, start=1):
                readings[name].setdefault(links, []).append(reading)
            print("run %d, %s: %s" % (run, name, "; ".join(
                "%d link%s: the application %.1f ms a second, its program %.1f" % (
                    links, "" if links == 1 else "s", application, program)
                for links, (application, program) in enumerate(found, start=1))), flush=True)
    for links in range(1, options.links + 1):
        medians = {name: [statistics.median(reading[which] for reading in readings[name][links]) for which in (0, 1)]
                   for name, _ in builds}
        print("%d link%s, medians of %d runs: the application %.1f -> %.1f ms a second (%.0f %%), its program "
              "%.1f -> %.1f (%.0f %%)" % (links, "" if links == 1 else "s", options.runs,
                                           medians["against"][0], medians["app"][0],
                                           100 * medians["app"][0] / medians["against"][0],
                                           medians["against"][1], medians["app"][1],
                                           100 * medians["app"][1] / medians["against"][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
