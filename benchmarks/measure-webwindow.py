#!/usr/bin/python3
"""What the web-app window leaves behind once it is closed.

    measure-webwindow.py --app build/src/wendelbrook [--openings 3] [--wait 30]

The application runs signed in against the journeys' scripted service (tests/journeys/
service.py; the build must be configured for a loopback origin, as the test trees are), on
the stand-in desktop of measuring.py. Its resident memory is read once it has settled; then,
as many times as asked, the window is opened from the tray menu, shown signed in, closed
with the window manager's close, and --wait seconds later the application's resident
memory and the web engine's processes still running (QtWebEngineProcess and the window's
own program, anywhere below the application or left to the system) are read.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measuring  # noqa: E402

WEB_PROCESSES = ("QtWebEngineProc", "wendelbrook-web")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    measuring.add_app_options(parser, "measure-webwindow-output")
    parser.add_argument("--openings", type=int, default=3)
    parser.add_argument("--wait", type=float, default=30.0, help="seconds after closing to read memory at")
    parser.add_argument("--settle", type=float, default=10.0, help="seconds after start-up before the first reading")
    options = parser.parse_args()
    port = measuring.service_port(parser, options)
    run_dir = os.path.abspath(options.out)
    argv = ["--app", os.path.abspath(options.app), "--origin", options.origin, "--openings", str(options.openings),
            "--wait", str(options.wait), "--settle", str(options.settle), "--cores", options.cores, "--out", run_dir]
    status = measuring.run_inside_desktop(__file__, argv, run_dir)
    if status is not None:
        return status

    from desktop import wait_until
    from service import Service

    os.sched_setaffinity(0, measuring.parse_cores(options.cores))
    service = Service(port, lambda line: None)
    service.start()
    desktop = measuring.start_desktop(run_dir, options.app)
    try:
        desktop.store_token(service.token)
        desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True})
        app = desktop.launch()
        service.wait_for_frame("phx_join", timeout=30)
        pid = app.process.pid
        time.sleep(options.settle)
        before = measuring.resident_kib(pid) / 1024
        print("before opening: %.1f MiB resident, web processes: %d" % (before, len(web_processes())))
        tray = desktop.tray()
        worst = 0.0
        for opening in range(1, options.openings + 1):
            mark = service.mark("requests")
            tray.click_menu("Open Wendelbrook")
            service.wait_for_request("POST", "/mac/web-session", after=mark, timeout=60)
            window = desktop.window_showing("Wendelbrook", "filler", timeout=30)
            time.sleep(2)
            open_total = measuring.resident_kib(pid) / 1024 + sum(resident for _, _, resident in web_processes())
            desktop.close_window(window)
            wait_until(lambda: not desktop.find_window("Wendelbrook", "filler"), 10, "the window to close")
            time.sleep(options.wait)
            after = measuring.resident_kib(pid) / 1024
            left = web_processes()
            worst = max(worst, after - before)
            print("opening %d: open %.1f MiB (application and web processes); %.0f s after closing %.1f MiB "
                  "(%+.1f MiB), web processes left: %d" % (opening, open_total, options.wait, after, after - before,
                                                           len(left)))
        print("largest growth after closing: %+.1f MiB (goal: within 15 MiB) %s" % (
            worst, "met" if worst <= 15 and not web_processes() else "NOT met"))
        app.terminate()
        app.wait_exit(20)
    finally:
        desktop.stop()
        service.stop()
    return 0


def web_processes():
    """(pid, name, resident MiB) of every web-engine process started on this run's desktop."""
    found = []
    for pid, name, state, _ in measuring.processes():
        if state == "Z" or name not in WEB_PROCESSES:
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as environ:
                if measuring.INSIDE.encode() + b"=" not in environ.read():
                    continue
            found.append((pid, name, measuring.resident_kib(pid) / 1024))
        except OSError:
            continue
    return found


if __name__ == "__main__":
    sys.exit(main())
