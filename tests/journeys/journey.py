#!/usr/bin/python3
"""Journeys of the real executable: the application driven as a user drives it, on a
stand-in desktop, against a scripted service on 127.0.0.1.

    journey.py NAME --app PATH [--origin http://127.0.0.1:PORT] [--out DIR]

The origin is the one the executable was built with (WENDELBROOK_SERVICE_ORIGIN); a build
for any other origin cannot reach the scripted service, and the journey skips (exit 77).
Each run starts its own X display (xvfb-run), session bus (dbus-run-session), window
manager, desktop services, keyring and home folder, all under DIR/NAME. A failure prints
the application's log and the path of a screenshot.
"""

import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = 77
DESKTOP_UNAVAILABLE = 75
INSIDE = "WENDELBROOK_JOURNEY_INSIDE"
STATUS_FILE = "status"
SCREEN = "1280x800x24"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("--app", default=os.environ.get("WENDELBROOK_APP"))
    parser.add_argument("--origin", default=os.environ.get("WENDELBROOK_SERVICE_ORIGIN", ""))
    parser.add_argument("--out", default=os.environ.get("WENDELBROOK_JOURNEY_OUTPUT", "journeys-output"))
    options = parser.parse_args()

    from journeys import JOURNEYS
    if options.name not in JOURNEYS:
        print("no journey %r; the journeys are: %s" % (options.name, ", ".join(sorted(JOURNEYS))))
        return 2
    match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)", options.origin.strip())
    if not match:
        print("SKIP: this build's service origin %r is not http://127.0.0.1:<port>; configure the build with "
              "-DWENDELBROOK_SERVICE_ORIGIN=http://127.0.0.1:<port> to run the journeys" % options.origin)
        return SKIP
    missing = [tool for tool in ("xvfb-run", "dbus-run-session", "openbox", "xdotool", "xprop",
                                 "gnome-keyring-daemon", "secret-tool") if not shutil.which(tool)]
    if missing:
        print("SKIP: the stand-in desktop needs %s (scripts/install-deps.sh installs them)" % ", ".join(missing))
        return SKIP
    missing = [module for module in ("dbus", "gi", "pyatspi") if importlib.util.find_spec(module) is None]
    if missing:
        print("SKIP: the journeys run on the system Python with python3-dbus and python3-pyatspi; it lacks %s"
              % ", ".join(missing))
        return SKIP
    if not options.app or not os.access(options.app, os.X_OK):
        print("no application executable at %r" % options.app)
        return 2
    # What one journey needs beyond the stand-in desktop (journeys.py, @needs).
    lacking = getattr(JOURNEYS[options.name], "lacking", lambda: None)()
    if lacking:
        print("SKIP: %s" % lacking)
        return SKIP

    run_dir = os.path.abspath(os.path.join(options.out, options.name))
    if os.environ.get(INSIDE) != run_dir:
        frame_buffer = os.path.join(run_dir, "framebuffer")
        env = dict(os.environ, **{INSIDE: run_dir})
        # The desktop's session bus and display are the journey's alone.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        command = ["xvfb-run", "-a", "-s", "-screen 0 %s -fbdir %s" % (SCREEN, frame_buffer),
                   "dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__), options.name,
                   "--app", os.path.abspath(options.app), "--origin", options.origin, "--out",
                   os.path.abspath(options.out)]
        # xvfb-run -a picks the first display without a lock file and only then starts the
        # server, so a start elsewhere on the machine at the same moment can take the display
        # from under it. A desktop that did not come up is set up once more; nothing of the
        # application has run by then.
        attempts = 3
        for attempt in range(1, attempts + 1):
            shutil.rmtree(run_dir, ignore_errors=True)
            os.makedirs(frame_buffer)
            status = subprocess.run(command, env=env).returncode
            # The run inside writes down its own status: xvfb-run replaces it by one of its
            # own when it cannot clean up after itself (as after a desktop that did not come up).
            try:
                with open(os.path.join(run_dir, STATUS_FILE)) as written:
                    status = int(written.read())
            except (OSError, ValueError):
                pass
            if status != DESKTOP_UNAVAILABLE:
                return status
            print("The stand-in desktop did not come up (attempt %d of %d)" % (attempt, attempts))
        return 1

    status = run(JOURNEYS[options.name], options, int(match.group(1)), run_dir)
    with open(os.path.join(run_dir, STATUS_FILE), "w") as written:
        written.write(str(status))
    return status


def run(journey, options, port, run_dir):
    from desktop import Desktop, DesktopUnavailable, describe_status
    from service import Service

    started = time.monotonic()
    log_lines = []
    service = Service(port, log_lines.append)
    desktop = Desktop(run_dir, options.app)
    desktop.screenshot_source = os.path.join(run_dir, "framebuffer", "Xvfb_screen0")
    desktop.tray_at_start = getattr(journey, "tray_at_start", True)
    failed = unavailable = False
    try:
        service.start()
        desktop.start()
        journey(desktop, service)
    except DesktopUnavailable as error:
        print("The stand-in desktop did not come up: %s" % error)
        unavailable = True
    except Exception:
        failed = True
        print("JOURNEY FAILED: %s" % options.name)
        traceback.print_exc(file=sys.stdout)
        screenshot = desktop.screenshot(os.path.join(run_dir, "failure.png"))
        try:
            print("Controls showing: %s" % desktop.names())
        except Exception as error:
            print("The accessibility tree could not be read: %s" % error)
        print("Lobby events received: %s" % service.lobby_events())
        print("HTTP requests received: %s" % ["%s %s" % (r["method"], r["path"]) for r in service.requests])
        for line in log_lines:
            print(line)
        for index, app in enumerate(desktop.apps):
            print("----- application log %d (%s), %s -----" % (
                index, app.log_path, "running" if app.alive() else "ended with " + describe_status(app.process.returncode)))
            print(app.log()[-20000:])
        for companion in desktop.companions:
            companion.report()
        print("Screenshot: %s" % (screenshot or "none (no frame buffer)"))
    finally:
        desktop.stop()
        service.stop()
    if unavailable:
        return DESKTOP_UNAVAILABLE
    print("journey %s %s in %.1f s" % (options.name, "failed" if failed else "passed", time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
