"""A second person's desktop, for journeys with two applications in one session.

The accessibility tree, the tray watcher, the keyring and the application's one-copy rule
all belong to a session bus, so the other person's application runs on a desktop of its
own: its own X display and session bus (xvfb-run and dbus-run-session, as journey.py does),
window manager, desktop services and home folder, in a process of its own under
`<run>/peer`. The journey drives it through steps: `peer.run("name", args...)` calls the
function journeys.py registered with @peer_step under that name, there, with that desktop
as its first argument, and hands back what it returns (a JSON value). A step that fails
there fails the journey here, with the peer's traceback.

    peer = Peer(desktop)   # also stopped, and reported on failure, with `desktop`
    peer.start()
    peer.run("launch_video_app", token, ...)
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = "1280x800x24"
# As journey.py's: the desktop did not come up, and nothing of the application has run.
DESKTOP_UNAVAILABLE = 75


class Peer:
    def __init__(self, desktop, name="peer"):
        """`name`: the folder of its run under the journey's, apart for each of several peers."""
        from desktop import JourneyFailure
        self._failure = JourneyFailure
        self.run_dir = os.path.join(desktop.run_dir, name)
        self.app_path = desktop.app_path
        self.process = None
        self.connection = None
        self._lines = None
        desktop.companions.append(self)

    def start(self, timeout=90):
        from desktop import DesktopUnavailable
        shutil.rmtree(self.run_dir, ignore_errors=True)
        frame_buffer = os.path.join(self.run_dir, "framebuffer")
        os.makedirs(frame_buffer)
        address = os.path.join(self.run_dir, "steps.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(address)
        listener.listen(1)
        env = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        with open(os.path.join(self.run_dir, "peer.log"), "wb") as log:
            # A session of its own, so that stopping it ends everything it started.
            self.process = subprocess.Popen(
                ["xvfb-run", "-a", "-s", "-screen 0 %s -fbdir %s" % (SCREEN, frame_buffer), "dbus-run-session", "--",
                 "/usr/bin/python3", os.path.abspath(__file__), "--serve", self.run_dir, self.app_path, address],
                env=env, stdout=log, stderr=log, start_new_session=True)
        listener.settimeout(timeout)
        try:
            self.connection, _ = listener.accept()
        except socket.timeout:
            raise DesktopUnavailable("the peer's desktop did not call back within %ss; see %s/peer.log" % (
                timeout, self.run_dir)) from None
        finally:
            listener.close()
        self._lines = self.connection.makefile("r", encoding="utf-8")
        self.connection.settimeout(None)
        hello = self._receive(timeout)
        if "unavailable" in hello:
            raise DesktopUnavailable("the peer's desktop: %s" % hello["unavailable"])

    def run(self, step, *args, timeout=300):
        """Runs the peer step `step` there with `args`; what it returns."""
        self.connection.sendall((json.dumps({"step": step, "args": args}) + "\n").encode())
        answer = self._receive(timeout)
        if "failure" in answer:
            raise self._failure("the peer's step %s failed there:\n%s" % (step, answer["failure"]))
        return answer["value"]

    def _receive(self, timeout):
        self.connection.settimeout(timeout)
        try:
            line = self._lines.readline()
        except socket.timeout:
            raise self._failure("the peer did not answer within %ss" % timeout) from None
        finally:
            self.connection.settimeout(None)
        if not line:
            raise self._failure("the peer's desktop ended; see %s/peer.log" % self.run_dir)
        return json.loads(line)

    def stop(self):
        if self.process is None:
            return
        if self.connection is not None and self.process.poll() is None:
            try:
                self.connection.sendall(b'{"step": null}\n')
                self.process.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait(10)
        if self.connection is not None:
            self.connection.close()

    def report(self):
        """Prints the peer's logs and the path of a screenshot of its screen, for a failure."""
        if self.process is not None and self.process.poll() is None and self.connection is not None:
            try:
                print("Peer's controls showing: %s" % self.run("describe_screen", timeout=30))
            except Exception as error:
                print("The peer's screen could not be read: %s" % error)
        if not os.path.isdir(self.run_dir):
            return
        for name in sorted(os.listdir(self.run_dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.run_dir, name), encoding="utf-8", errors="replace") as log:
                    print("----- peer's %s -----" % name)
                    print(log.read()[-20000:])


def serve(run_dir, app_path, address):
    """The peer's side: its desktop, and the steps the journey sends, one at a time."""
    sys.path.insert(0, HERE)
    from desktop import Desktop, DesktopUnavailable
    import journeys

    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(address)
    lines = connection.makefile("r", encoding="utf-8")

    def answer(value):
        connection.sendall((json.dumps(value) + "\n").encode())

    desktop = Desktop(run_dir, app_path)
    desktop.screenshot_source = os.path.join(run_dir, "framebuffer", "Xvfb_screen0")
    try:
        try:
            desktop.start()
        except DesktopUnavailable as error:
            answer({"unavailable": str(error)})
            return DESKTOP_UNAVAILABLE
        answer({"ready": True})
        for line in lines:
            request = json.loads(line)
            if request["step"] is None:
                break
            started = time.monotonic()
            try:
                value = journeys.PEER_STEPS[request["step"]](desktop, *request["args"])
                answer({"value": value})
            except Exception:
                answer({"failure": traceback.format_exc()})
            print("step %s took %.1f s" % (request["step"], time.monotonic() - started), flush=True)
    finally:
        desktop.stop()
    return 0


if __name__ == "__main__" and sys.argv[1:2] == ["--serve"]:
    sys.exit(serve(*sys.argv[2:5]))
