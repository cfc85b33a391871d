#!/usr/bin/python3
"""What a video call costs the application while it runs, and leaves behind once it has ended.

    measure-videocall.py --app build/src/wendelbrook [--calls 2] [--settle 10] [--wait 30] [--cpu 10] [--links 2] [--hover]

The application runs signed in against the journeys' scripted service (tests/journeys/
service.py; the build must be configured for a loopback origin, as the test trees are), on
the stand-in desktop of measuring.py, with the tests' stand-in camera (the build's
tests/gstreamer-plugins). Another person's application runs on a desktop of its own, as in
the journey video_call (tests/journeys/peer.py). Both are in one session. The application's
resident memory and threads are read once it has settled with the dropdown opened once
("before", where the CPU time it spends over --cpu seconds is read too); then, as many times
as asked, both cameras go on and each side shows the other's picture ("during": the same,
with what the call adds and what the video program spends; the pointer is then away from the
panel, unless --hover leaves it there), the other person quits and the
user turns the camera off, and --wait seconds later they are read again ("after"), with the
threads by name and the GStreamer plugins mapped. The camera and the links run in a program
the application starts (wendelbrook-video): every reading adds what the application's own
child processes hold, and the goal counts them with the application.

The two applications meet on an address of the machine other than loopback, which
GStreamer's ICE agent leaves out. Where the machine has none, the script runs in a private
network namespace of its own with a pair of virtual interfaces (unshare, ip; as root or in
a user namespace); where that cannot be made either, it says what it needs and ends.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measuring  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    measuring.add_app_options(parser, "measure-videocall-output")
    parser.add_argument("--plugins", help="the folder of the stand-in camera plugin (default: the build's)")
    parser.add_argument("--calls", type=int, default=2)
    parser.add_argument("--wait", type=float, default=30.0, help="seconds after the call to read memory at")
    parser.add_argument("--settle", type=float, default=10.0, help="seconds to settle before each other reading")
    parser.add_argument("--largest", type=int, default=12, help="how many of the mappings that grew most to list")
    parser.add_argument("--cpu", type=float, default=10.0, help="seconds of the call to read the CPU time over")
    parser.add_argument("--links", type=int, default=1, choices=(1, 2), help="links of the user's in each call")
    parser.add_argument("--hover", action="store_true",
                        help="leave the pointer on the panel after the first call's click")
    options = parser.parse_args()
    port = measuring.service_port(parser, options)
    plugins = os.path.abspath(options.plugins or os.path.join(os.path.dirname(os.path.dirname(
        os.path.abspath(options.app))), "tests", "gstreamer-plugins"))
    if not os.path.isfile(os.path.join(plugins, "libgstwendelbrooktestcamera.so")):
        print("the call needs the tests' stand-in camera plugin, %s (build the target wendelbrook_testcamera, "
              "or name its folder with --plugins)" % os.path.join(plugins, "libgstwendelbrooktestcamera.so"))
        return 2
    run_dir = os.path.abspath(options.out)
    argv = ["--app", os.path.abspath(options.app), "--origin", options.origin, "--plugins", plugins,
            "--calls", str(options.calls), "--wait", str(options.wait), "--settle", str(options.settle),
            "--largest", str(options.largest), "--cpu", str(options.cpu), "--links", str(options.links), "--cores", options.cores, "--out", run_dir] + (["--hover"] if options.hover else [])
    status = run_where_peers_meet(argv)
    if status is not None:
        return status
    status = measuring.run_inside_desktop(__file__, argv, run_dir)
    if status is not None:
        return status

    os.environ["WENDELBROOK_TEST_CAMERA_PLUGIN_DIR"] = plugins
    import journeys
    from desktop import TRAY_POINT
    from peer import Peer
    from service import SELF_NAME, Service

    os.sched_setaffinity(0, measuring.parse_cores(options.cores))
    service = Service(port, lambda line: None)
    service.start()
    desktop = measuring.start_desktop(run_dir, options.app)
    try:
        peer = Peer(desktop)
        peer.start()
        service.video = True
        token = service.add_member(journeys.PEER_ID, journeys.PEER_NAME)
        second = Peer(desktop, "second-peer") if options.links == 2 else None
        if second:
            second.start()
            second_token = service.add_member(SECOND_ID, SECOND_NAME)
        app = journeys.signed_in_app(desktop, service, env=journeys.with_camera(desktop, journeys.OWN_COLOUR))
        service.start_pomo_elsewhere(60 * 60, "Measured call")
        service.join_session(journeys.PEER_ID)
        if second:
            service.join_session(SECOND_ID)
        pid = app.process.pid
        # The dropdown and its video card made once: what the first call costs beyond them.
        desktop.tray().activate()
        desktop.accessible("Camera", timeout=30)
        journeys.close_panel(desktop, "Camera")
        time.sleep(options.settle)
        before = reading(pid)
        report("before", before)
        describe(before)
        idle = report_cpu(pid, options.cpu)
        robin = "%s, public space" % journeys.PEER_NAME
        for call in range(1, options.calls + 1):
            peer.run("launch_with_camera", token, journeys.PEER_COLOUR, {"videoPublic": True}, "app-%d.log" % call)
            peer.run("switch_camera", True)
            journeys.switch_camera(desktop, True)
            if call == 1:
                desktop.click(desktop.accessible("Send my video", "push button", timeout=60))
                # Back where it was, as a user in a call works elsewhere: resting on the panel,
                # the pointer has Qt Quick send a hover through the scene after each repaint
                # that changed an item, which a build may or may not cause.
                if not options.hover:
                    desktop.move_pointer(*TRAY_POINT)
            # This desktop keeps no frame buffer to look at: the tiles showing will do.
            desktop.accessible(robin, timeout=60)
            peer.run("see_live_video", SELF_NAME, journeys.OWN_COLOUR)
            time.sleep(options.settle)
            report("call %d, during" % call, reading(pid))
            report_cpu(pid, options.cpu, idle)
            if second:
                second.run("launch_with_camera", second_token, journeys.PEER_COLOUR, {"videoPublic": True},
                           "app-%d.log" % call)
                second.run("switch_camera", True)
                # (Its ball is not looked for in the third person's tiles: three tiles leave too
                # little of the user's showing.)
                desktop.accessible("%s, public space" % SECOND_NAME, timeout=60)
                time.sleep(options.settle)
                report("call %d, two links, during" % call, reading(pid))
                report_cpu(pid, options.cpu, idle)
                second.run("quit_in_session")
                desktop.accessible_gone("%s, public space" % SECOND_NAME, timeout=20)
            peer.run("quit_in_session")
            desktop.accessible_gone(robin, timeout=20)
            journeys.switch_camera(desktop, False)
            time.sleep(options.wait)
            after = reading(pid)
            report("call %d, %.0f s after" % (call, options.wait), after, before)
            describe(after)
            grown = sorted(((after["mapped"][name] - before["mapped"][name]) / 1024, name)
                           for name in after["mapped"])[::-1][:options.largest]
            print("  grown most: %s" % ", ".join("%s %+.1f MiB" % (os.path.basename(name) or name, growth)
                                                 for growth, name in grown))
        app.terminate()
        app.wait_exit(20)
    finally:
        desktop.stop()
        service.stop()
    return 0


# The third person of a call with two links.
SECOND_ID, SECOND_NAME = 3, "Sasha"

# The private network namespace's interfaces: a pair, each end with an address of its own.
NAMESPACE = "WENDELBROOK_MEASURE_NAMESPACE"
PAIR = (("wbmeasure0", "10.213.0.1/24"), ("wbmeasure1", "10.213.0.2/24"))


def has_address():
    listed = subprocess.run(["ip", "-o", "address", "show", "scope", "global"], capture_output=True, text=True)
    return listed.returncode == 0 and bool(listed.stdout.strip())


def run_where_peers_meet(argv):
    """Runs the script again in a private network namespace with a pair of virtual interfaces
    when the machine has no address but loopback's. Returns that run's exit status, 2 when it
    cannot be made, or None when the script may run here."""
    if os.environ.get(NAMESPACE):
        return None
    try:
        if has_address():
            return None
    except OSError:
        print("the call needs the ip tool (iproute2) to find an address for the two applications to meet on")
        return 2
    unshare = ["unshare", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    needs = ("the call needs an address other than loopback's for the two applications to meet on (GStreamer's "
             "ICE agent leaves loopback out), or a private network namespace with a pair of virtual interfaces "
             "(unshare and ip, as root or in a user namespace)")
    try:
        made = subprocess.run(unshare + ["true"], capture_output=True, text=True)
    except OSError as error:
        print("%s: %s" % (needs, error))
        return 2
    if made.returncode != 0:
        print("%s: %s" % (needs, made.stderr.strip()))
        return 2
    setup = ["ip link set lo up", "ip link add %s type veth peer name %s" % (PAIR[0][0], PAIR[1][0])]
    for name, address in PAIR:
        setup += ["ip address add %s dev %s" % (address, name), "ip link set %s up" % name]
    inner = '{ %s; } || { echo "%s: the interfaces were not made" >&2; exit 2; }; exec "$@"' % (
        " && ".join(setup), needs)
    command = unshare + ["sh", "-c", inner, "sh", "/usr/bin/python3", os.path.abspath(__file__)] + argv
    print("no address but loopback's: running in a private network namespace, the applications meeting on %s"
          % " and ".join(address for _, address in PAIR), flush=True)
    return subprocess.run(command, env=dict(os.environ, **{NAMESPACE: "1"})).returncode


def report_cpu(pid, seconds, idle=None):
    """Prints and answers the CPU time the application spends over `seconds`, in milliseconds a
    second, with its video program's; during a call, with what the call adds to `idle`, the
    application's before the call."""
    programs = [child for child, name in measuring.descendants(pid) if name.startswith("wendelbrook-vid")]
    watched = [pid] + programs
    started = time.monotonic()
    before = [measuring.process_cpu_seconds(process) for process in watched]
    time.sleep(seconds)
    after = [measuring.process_cpu_seconds(process) for process in watched]
    elapsed = time.monotonic() - started
    application = (after[0] - before[0]) * 1000 / elapsed
    program = sum(late - early for early, late in zip(before[1:], after[1:])) * 1000 / elapsed
    if idle is None:
        print("  CPU over %.0f s: the application %.1f ms a second" % (elapsed, application), flush=True)
        return application
    print("  CPU over %.0f s of the call: the application %.1f ms a second, %+.1f against before the call (goal: "
          "at most 10: %s); its video program %.1f" % (elapsed, application, application - idle,
                                                       "met" if application - idle <= 10 else "NOT met", program),
          flush=True)
    return application


def reading(pid):
    names = collections.Counter()
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                names[comm.read().strip()] += 1
        except OSError:
            continue
    objects = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            path = line.split()[-1]
            if ".so" in path:
                objects.add(path)
    mapped = collections.Counter()
    with open("/proc/%d/smaps" % pid) as smaps:
        name = None
        for line in smaps:
            fields = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = fields[5] if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Rss:":
                mapped[name] += int(fields[1])
    kinds = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("RssAnon:", "RssFile:")):
                kinds[line.split(":")[0]] = int(line.split()[1]) / 1024
    children = child_processes(pid)
    return {"children": len(children), "children_resident": sum(measuring.resident_kib(child) for child in children) / 1024,
            "resident": measuring.resident_kib(pid) / 1024, "anonymous": kinds.get("RssAnon", 0),
            "files": kinds.get("RssFile", 0), "threads": sum(names.values()), "names": names, "mapped": mapped,
            "objects": len(objects), "plugins": len([path for path in objects if "/gstreamer-1.0/" in path])}


def child_processes(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/status" % entry) as status:
                for line in status:
                    if line.startswith("PPid:") and int(line.split()[1]) == pid:
                        children.append(int(entry))
                        break
        except OSError:
            continue
    return children


def describe(value):
    print("  threads: %s" % ", ".join("%s x%d" % item if item[1] > 1 else item[0]
                                       for item in sorted(value["names"].items())))
    print("  shared objects mapped: %d, GStreamer plugins among them: %d" % (value["objects"], value["plugins"]))


def report(what, value, before=None):
    line = "%s: %.1f MiB resident (%.1f anonymous, %.1f of files), %d threads; %d child processes, %.1f MiB" % (
        what, value["resident"], value["anonymous"], value["files"], value["threads"], value["children"],
        value["children_resident"])
    if before:
        grown = value["resident"] + value["children_resident"] - before["resident"] - before["children_resident"]
        line += " (%+.1f MiB with the children, %+d threads against before; goal: within 15 MiB and 2 threads: %s)" % (
            grown, value["threads"] - before["threads"],
            "met" if grown <= 15 and value["threads"] - before["threads"] <= 2 else "NOT met")
    print(line, flush=True)


if __name__ == "__main__":
    sys.exit(main())
