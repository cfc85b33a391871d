"""The desktop a journey runs the application on, and the user's hands on it.

Runs inside `xvfb-run` and `dbus-run-session` (journey.py starts both): a window manager,
the desktop's services on the private session bus (desktop_services.py), a Secret Service
(gnome-keyring) in a fresh home, and the application with accessibility on. The user acts
through the tray item's D-Bus interface, the keyboard and pointer (xdotool) and the
accessibility tree (AT-SPI, pyatspi).
"""

import json
import os
import re
import signal
import struct
import subprocess
import sys
import time
import zlib

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = (1280, 800)
# The panel opens around the pointer where the tray gives no item frame: the pointer waits
# where a top-right panel's tray would be.
TRAY_POINT = (1200, 4)


# What AddressSanitizer, LeakSanitizer and UBSan print on a fault (sanitized builds only).
SANITIZER_REPORT = re.compile(r"^==\d+==ERROR: (AddressSanitizer|LeakSanitizer)|: runtime error: ", re.MULTILINE)


class JourneyFailure(AssertionError):
    pass


class DesktopUnavailable(RuntimeError):
    """The stand-in desktop did not come up, before the application was started."""


def wait_until(condition, timeout, what, interval=0.05):
    """Polls condition until it returns something true; that value, or a JourneyFailure."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise JourneyFailure("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)


class App:
    """One run of the application executable."""

    def __init__(self, process, log_path):
        self.process = process
        self.log_path = log_path

    def alive(self):
        return self.process.poll() is None

    def assert_alive(self, when=""):
        if not self.alive():
            raise JourneyFailure("the application ended %s(exit status %s)" % (
                when + " " if when else "", describe_status(self.process.returncode)))

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def wait_for_log(self, text, timeout=15):
        wait_until(lambda: text in self.log(), timeout, "the log line %r" % text)

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailure("the application did not end within %ss" % timeout)

    def assert_exits_cleanly(self, timeout=60):
        # A sanitized application checks itself for leaks as it ends, after the programs it
        # started have ended and checked themselves: seconds on a busy machine.
        status = self.wait_exit(timeout)
        if status != 0:
            raise JourneyFailure("the application ended with %s" % describe_status(status))
        # The web window's and the video program's output goes to the application's log, and
        # their exit status to nobody: what the sanitizers found in them is read there.
        report = SANITIZER_REPORT.search(self.log())
        if report:
            raise JourneyFailure("the sanitizers reported a fault in the application or a program it "
                                 "started:\n%s" % self.log()[report.start():][:20000])

    def terminate(self, sig=signal.SIGTERM):
        if self.alive():
            self.process.send_signal(sig)


def describe_status(status):
    if status is None:
        return "no status (still running)"
    if status < 0:
        return "signal %s" % signal.Signals(-status).name
    return "status %d" % status


class Desktop:
    def __init__(self, run_dir, app_path):
        self.run_dir = run_dir
        self.app_path = app_path
        self.processes = []
        self.apps = []
        self.logs = []
        self.bus = dbus.SessionBus()
        self.env = dict(os.environ)
        for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"),
                             ("XDG_DATA_HOME", "home/.local/share"), ("XDG_CACHE_HOME", "home/.cache"),
                             ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(run_dir, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        # Pages the application opens in the browser are written down, not opened.
        self.opened_urls_path = os.path.join(run_dir, "opened-urls.txt")
        self.notifications_path = os.path.join(run_dir, "notifications.jsonl")
        bin_dir = os.path.join(run_dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as script:
            script.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened_urls_path)
        os.chmod(opener, 0o755)
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        self.screenshot_source = None
        # False: the desktop starts without a tray host, as GNOME's own does; start_tray() brings one.
        self.tray_at_start = True
        # Pango's layout in the window manager's title font, made on first use.
        self._title_layout = None
        # What runs beside this desktop for the journey (another person's desktop, peer.py):
        # each has stop(), called first when this desktop stops, and report(), for failures.
        self.companions = []

    # --- the stand-in desktop

    def start(self):
        try:
            self._start()
        except (JourneyFailure, OSError, dbus.exceptions.DBusException) as error:
            raise DesktopUnavailable(str(error)) from error

    def _start(self):
        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        wait_until(lambda: self._x_property("_NET_SUPPORTING_WM_CHECK"), 10, "the window manager")
        self._start_services([] if self.tray_at_start else ["--without-tray"], "desktop-services.log")
        keyring = self._spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              "keyring.log", stdin=subprocess.PIPE)
        # A non-empty password, or no login keyring is made and writes wait for a prompt.
        keyring.stdin.write(b"pw")
        keyring.stdin.close()
        wait_until(lambda: self.bus.name_has_owner("org.freedesktop.secrets"), 10, "the Secret Service")
        # The accessibility bus is up before the application starts, so it registers at once.
        self.bus.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
        self.move_pointer(*TRAY_POINT)

    def _start_services(self, flags, log_name):
        services = self._spawn([sys.executable, os.path.join(HERE, "desktop_services.py"), *flags,
                                self.notifications_path], log_name, stdout=subprocess.PIPE)
        if services.stdout.readline().strip() != b"ready":
            raise JourneyFailure("the desktop services did not start; see %s" % log_name)

    def start_tray(self):
        """A tray host that comes while the application runs (an extension turned on)."""
        self._start_services(["--tray-only"], "tray.log")

    def stop(self):
        for companion in self.companions:
            companion.stop()
        for app in self.apps:
            if app.alive():
                app.process.kill()
                app.process.wait(5)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        for log in self.logs:
            log.close()

    def _log(self, name):
        log = open(os.path.join(self.run_dir, name), "wb")
        self.logs.append(log)
        return log

    def _spawn(self, argv, log_name, **kwargs):
        log = self._log(log_name)
        kwargs.setdefault("stdout", log)
        process = subprocess.Popen(argv, env=self.env, stderr=log, cwd=self.run_dir, **kwargs)
        self.processes.append(process)
        return process

    def _x_property(self, name):
        result = subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True, text=True)
        return result.returncode == 0 and "window id" in result.stdout

    def settings_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "Wendelbrook", "wendelbrook.json")

    def write_settings(self, values):
        """The user's settings before the application starts (its JSON settings file)."""
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "w") as settings:
            json.dump(values, settings)

    def read_settings(self):
        """The user's settings as the application last wrote them; {} while it writes."""
        try:
            with open(self.settings_path()) as settings:
                return json.load(settings)
        except (OSError, ValueError):
            return {}

    def store_token(self, token):
        """A token in the keychain, as an earlier sign-in leaves it."""
        subprocess.run(["secret-tool", "store", "--label=Wendelbrook", "xdg:schema", "org.qt.keychain",
                        "server", "com.thistlebank.wendelbrook", "user", "oauth-token", "type", "plaintext"],
                       input=token.encode(), env=self.env, check=True, timeout=10)

    def stored_token(self):
        """The token the keychain holds for the application, or None."""
        result = subprocess.run(["secret-tool", "lookup", "server", "com.thistlebank.wendelbrook", "user",
                                 "oauth-token"], env=self.env, capture_output=True, timeout=10)
        return result.stdout.decode() or None

    def launch(self, args=(), env=None, log_name="app.log"):
        process_env = dict(self.env, QT_QPA_PLATFORM="xcb", QT_FORCE_STDERR_LOGGING="1",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        if os.geteuid() == 0:
            # Tests only: the web engine refuses to run its renderer as root with its sandbox.
            process_env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        process_env.update(env or {})
        log = self._log(log_name)
        process = subprocess.Popen([self.app_path, *args], env=process_env, stdout=log, stderr=log,
                                   cwd=self.run_dir)
        app = App(process, log.name)
        self.apps.append(app)
        return app

    def opened_urls(self):
        if not os.path.exists(self.opened_urls_path):
            return []
        with open(self.opened_urls_path) as opened:
            return [line.strip() for line in opened if line.strip()]

    def notifications(self):
        if not os.path.exists(self.notifications_path):
            return []
        with open(self.notifications_path) as record:
            return [json.loads(line) for line in record if line.strip()]

    # --- the tray item

    def tray(self, timeout=20):
        watcher = self.bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")

        def registered():
            items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                dbus_interface="org.freedesktop.DBus.Properties")
            return [str(item) for item in items]
        items = wait_until(registered, timeout, "the application's tray item")
        return TrayItem(self, items[-1])

    # --- keyboard and pointer

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(arg) for arg in args]], env=self.env, check=True, timeout=10)

    def _xdotool_fields(self, *args):
        """The NAME=value lines of an xdotool command's --shell output, as integers."""
        result = subprocess.run(["xdotool", *[str(arg) for arg in args]], env=self.env, capture_output=True,
                                text=True, timeout=10)
        fields = {}
        for line in result.stdout.splitlines():
            name, _, value = line.partition("=")
            if value.strip().lstrip("-").isdigit():
                fields[name] = int(value)
        return fields

    def move_pointer(self, x, y):
        self.xdotool("mousemove", x, y)

    def click_at(self, x, y):
        self.xdotool("mousemove", x, y, "click", 1)

    def wait_active(self, window):
        """Keys go to the active window: wait until the window manager made it this one."""
        import pyatspi
        wait_until(lambda: window.getState().contains(pyatspi.STATE_ACTIVE), 10,
                   "the window %r to be active" % window.name)

    def close_window(self, window):
        """As a user closes a window: a click makes it the active one, then the window
        manager's close (openbox: Alt+F4)."""
        self.click(window)
        self.wait_active(window)
        self.key("alt+F4")

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 20, text)

    def type_into(self, field, text):
        """Types into a text field once it has the caret: keys go to the focused control of
        the active window, and a field that has just appeared may not have either yet."""
        import pyatspi
        self.wait_active(top_level(field))
        wait_until(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10,
                   "the field %r to have the caret" % field.name)
        self.type(text)

    # --- what is on the screen

    def screen_rows(self):
        """(width, height, rows): the whole screen from the frame buffer Xvfb keeps in a file,
        each row `width` pixels of red, green and blue bytes; None without a frame buffer."""
        source = self.screenshot_source
        if not source or not os.path.exists(source):
            return None
        with open(source, "rb") as frame:
            data = frame.read()
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
        if bits_per_pixel != 32:
            return None
        start = header_size + colours * 12
        rows = []
        for y in range(height):
            row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
            rgb = bytearray(width * 3)
            red, blue = (2, 0) if byte_order == 0 else (1, 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[red::4], row[(1 if byte_order == 0 else 2)::4], row[blue::4]
            rows.append(bytes(rgb))
        return width, height, rows

    def text_pixels(self, box, tolerance=16):
        """(inked, off_grey): of the screen's pixels in `box` (x, y, width, height), how many
        differ from the box's first pixel (the background) by more than a grey edge's
        rounding, and how many are coloured, their channels further apart than that."""
        width, height, rows = self.screen_rows()
        x, y, box_width, box_height = box
        x, y = max(0, x), max(0, y)
        background = rows[y][x * 3:x * 3 + 3]
        inked = off = 0
        for row in rows[y:min(height, y + box_height)]:
            for column in range(x, min(width, x + box_width)):
                pixel = row[column * 3:column * 3 + 3]
                inked += max(abs(a - b) for a, b in zip(pixel, background)) > tolerance
                off += max(pixel) - min(pixel) > tolerance
        return inked, off

    def screenshot(self, path):
        """The whole screen as a PNG, from the frame buffer Xvfb keeps in a file."""
        screen = self.screen_rows()
        if screen is None:
            return None
        width, height, rgb_rows = screen
        rows = [b"\0" + row for row in rgb_rows]

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) \
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as image:
            image.write(png)
        return path

    # --- the accessibility tree

    def accessible(self, name, role=None, timeout=15, within=None):
        """The first showing control of the application with this accessible name (and
        role name), waiting until it is there; `within` a window, or anywhere."""
        return wait_until(lambda: find_accessible(name, role, within), timeout,
                          "a control named %r%s" % (getattr(name, "pattern", name), " (%s)" % role if role else ""), interval=0.2)

    def accessible_gone(self, name, role=None, timeout=15, within=None):
        wait_until(lambda: find_accessible(name, role, within) is None, timeout,
                   "the control %r to go" % name, interval=0.2)

    def find_window(self, name, role=None):
        """A showing window of the application with this name (and role name)."""
        for window in windows_showing():
            if window.name == name and (role is None or window.getRoleName() == role):
                return window
        return None

    def window_showing(self, name, role=None, timeout=15):
        """The application's window that shows a control with this name."""
        def window():
            for node in windows_showing():
                if find_accessible(name, role, node) is not None:
                    return node
            return None
        return wait_until(window, timeout, "a window showing %r" % name, interval=0.2)

    def click(self, accessible, timeout=15):
        """A pointer click in the middle of the control, where the control is when it is clicked.

        A window still moves after its controls are listed: the window manager places it, a
        window centred on the screen is centred again once its layout has settled and it knows
        its height, and the layout itself places the controls only when it first draws. So the
        control's place within its window is read (from where the application puts both on the
        desktop), the pointer is moved there, and X is asked where the application's window
        really is and whether the pointer is over it; once that agrees with the application
        twice in a row, the click goes to that place relative to the X window, which X resolves
        at the moment of the click."""
        import pyatspi
        window = top_level(accessible)
        seen = []
        last = {"looked": "nothing read"}

        def in_place():
            # Both on the desktop: Qt 6.4 gives a control's size wrong in window coordinates.
            try:
                box = tuple(accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                frame = tuple(window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                pid = accessible.get_process_id()
            except Exception:
                # Read while it changed; the next look tells.
                seen.clear()
                return None
            inside = (box[0] - frame[0], box[1] - frame[1], box[2], box[3])
            if inside[2] <= 0 or inside[3] <= 0:
                return None
            centre = (inside[0] + inside[2] // 2, inside[1] + inside[3] // 2)
            self.move_pointer(frame[0] + centre[0], frame[1] + centre[1])
            placed = self._x_windows_of(pid)
            target = next((wid for wid, place in placed.items() if place == frame), None)
            under = self._xdotool_fields("getmouselocation", "--shell").get("WINDOW")
            over = target is not None and (under == target or target in self._x_children(under))
            last["looked"] = "the application has its window at %r; X has its windows at %r, the pointer over %s" % (
                frame, list(placed.values()), under)
            if not over:
                seen.clear()
                return None
            seen.append((inside, frame))
            return (target, centre) if seen[-2:-1] == seen[-1:] else None
        try:
            target, centre = wait_until(in_place, timeout, "the control %r to stay where it shows" % accessible.name,
                                        interval=0.1)
        except JourneyFailure as failure:
            raise JourneyFailure("%s (last: %s)" % (failure, last["looked"])) from None
        self.xdotool("mousemove", "--window", target, centre[0], centre[1], "click", 1)

    def _x_windows_of(self, pid):
        """X's own place (x, y, width, height) of each shown window of a process, by window."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=self.env,
                               capture_output=True, text=True, timeout=10).stdout.split()
        return self._x_places(found)

    def _x_places(self, wids):
        """X's own place (x, y, width, height) of each window, by window."""
        places = {}
        for wid in wids:
            # xwininfo: xdotool's getwindowgeometry counts a frame's offset twice.
            info = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env, capture_output=True, text=True,
                                  timeout=10).stdout
            values = [re.search(r"^\s*%s:\s*(-?\d+)" % label, info, re.MULTILINE)
                      for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            places[int(wid)] = tuple(int(value.group(1)) if value else None for value in values)
        return places

    def _x_children(self, wid):
        """The windows directly inside an X window (a window manager's frame holds its client)."""
        if not wid:
            return []
        tree = subprocess.run(["xwininfo", "-children", "-id", str(wid)], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout
        return [int(match, 16) for match in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE)]

    # --- the windows as the window manager holds them

    def x_window(self, window, timeout=10):
        """The X window of one of the application's windows (an AT-SPI window), found by where
        both put it."""
        pid = window.get_process_id()

        def found():
            place = self.extents(window)
            return next((wid for wid, at in self._x_windows_of(pid).items() if at == place), None)
        return wait_until(found, timeout, "the X window of %r" % window.name)

    def x_viewable(self, wid):
        """Whether window `wid` is mapped with all its ancestors (not minimised, say)."""
        info = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env, capture_output=True, text=True,
                              timeout=10).stdout
        return "Map State: IsViewable" in info

    def x_stacking(self):
        """The windows the window manager manages, from the bottom of the stack to its top."""
        listed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env, capture_output=True,
                                text=True, timeout=10).stdout
        return [int(wid, 16) for wid in re.findall(r"0x[0-9a-f]+", listed.split("#", 1)[-1])]

    def x_frame(self, wid):
        """(x, y, width, height) of the frame the window manager put around window `wid`, and
        its (left, right, top, bottom) sides."""
        area = self._x_places([wid])[int(wid)]
        extents = subprocess.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], env=self.env,
                                 capture_output=True, text=True, timeout=10).stdout
        sides = tuple(int(side) for side in re.findall(r"-?\d+", extents.split("=", 1)[-1])) if "=" in extents \
            else (0, 0, 0, 0)
        left, right, top, bottom = sides
        return (area[0] - left, area[1] - top, area[2] + left + right, area[3] + top + bottom), sides

    def x_title(self, wid):
        """The title the window gives the window manager."""
        named = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_NAME"], env=self.env, capture_output=True,
                               text=True, timeout=10).stdout
        found = re.search(r'= "(.*)"$', named.strip())
        return found.group(1) if found else None

    def title_label_width(self, wid):
        """The width of the label openbox writes window `wid`'s title in: its title bar less
        the icon, the buttons and equal margins on both sides. The text goes 2 px in from each
        side of the label, and is shortened in its middle ("Wend… rook") where it is wider."""
        _, sides = self.x_frame(wid)
        top = sides[2]
        frame = self._x_tree(wid)["parent"]
        bars = [child for child in self._x_tree(frame)["children"]
                if child[4] >= 0 and 1 < child[2] and child[4] + child[2] <= top]
        if not bars:
            return None
        bar = max(bars, key=lambda child: child[2])
        parts = [child for child in self._x_tree(bar[0])["children"] if child[2] * 2 >= bar[2]]
        return max(child[1] for child in parts) if parts else None

    def start_compositor(self):
        """A compositing manager (xcompmgr) from now on, once it owns the screen's compositing
        selection, which is how programs tell that one runs."""
        import ctypes
        self._spawn(["xcompmgr"], "xcompmgr.log")
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise JourneyFailure("cannot open the X display %r" % self.env["DISPLAY"])
        try:
            selection = x11.XInternAtom(display, b"_NET_WM_CM_S0", 0)
            wait_until(lambda: x11.XGetSelectionOwner(display, selection) != 0, 10, "the compositing manager")
        finally:
            x11.XCloseDisplay(display)

    def title_text_width(self, text):
        """The width in pixels of `text` in the font openbox writes an active window's title in,
        measured as openbox measures it: with Pango on the X display."""
        import ctypes
        if self._title_layout is None:
            x11 = ctypes.CDLL("libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            pango_xft = ctypes.CDLL("libpangoxft-1.0.so.0")
            pango_xft.pango_xft_get_font_map.restype = ctypes.c_void_p
            pango_xft.pango_xft_get_font_map.argtypes = [ctypes.c_void_p, ctypes.c_int]
            pango = ctypes.CDLL("libpango-1.0.so.0")
            pango.pango_font_map_create_context.restype = ctypes.c_void_p
            pango.pango_font_map_create_context.argtypes = [ctypes.c_void_p]
            pango.pango_layout_new.restype = ctypes.c_void_p
            pango.pango_layout_new.argtypes = [ctypes.c_void_p]
            pango.pango_font_description_from_string.restype = ctypes.c_void_p
            pango.pango_font_description_from_string.argtypes = [ctypes.c_char_p]
            pango.pango_layout_set_font_description.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
            pango.pango_layout_set_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            pango.pango_layout_get_pixel_size.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                          ctypes.POINTER(ctypes.c_int)]
            # One connection, kept to the end of the journey: the font map is the display's.
            display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
            if not display:
                raise JourneyFailure("cannot open the X display %r" % self.env["DISPLAY"])
            layout = pango.pango_layout_new(
                pango.pango_font_map_create_context(pango_xft.pango_xft_get_font_map(display, 0)))
            pango.pango_layout_set_font_description(
                layout, pango.pango_font_description_from_string(self.window_manager_title_font().encode()))
            self._title_layout = (pango, layout)
        pango, layout = self._title_layout
        pango.pango_layout_set_text(layout, text.encode(), -1)
        width, height = ctypes.c_int(), ctypes.c_int()
        pango.pango_layout_get_pixel_size(layout, ctypes.byref(width), ctypes.byref(height))
        return width.value

    def window_manager_title_font(self):
        """Pango's name of the font in openbox's settings for an active window's title."""
        for path in (os.path.join(self.env["XDG_CONFIG_HOME"], "openbox", "rc.xml"), "/etc/xdg/openbox/rc.xml"):
            if os.path.exists(path):
                with open(path) as settings:
                    block = re.search(r'<font place="ActiveWindow">(.*?)</font>', settings.read(), re.DOTALL)
                break
        else:
            block = None

        def field(name, default):
            found = re.search(r"<%s>\s*(.*?)\s*</%s>" % (name, name), block.group(1)) if block else None
            return found.group(1) if found else default
        # openbox's own defaults where its settings name none.
        return " ".join(part for part in (field("name", "sans"), "Bold" if field("weight", "bold") == "bold" else "",
                                          "Italic" if field("slant", "normal") == "italic" else "",
                                          field("size", "8")) if part)

    def _x_tree(self, wid):
        """An X window's parent and its direct children as (id, width, height, x, y)."""
        tree = subprocess.run(["xwininfo", "-children", "-id", str(wid)], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
        children = [(int(child, 16), int(width), int(height), int(x), int(y)) for child, width, height, x, y in
                    re.findall(r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+[-+]\d+[-+]\d+\s*$", tree,
                               re.MULTILINE)]
        return {"parent": int(parent.group(1), 16) if parent else None, "children": children}

    def extents(self, accessible):
        """(x, y, width, height) of a control or window on the screen."""
        import pyatspi
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def press(self, accessible):
        """The control's first action (a button's press) through the accessibility interface."""
        accessible.queryAction().doAction(0)

    def act(self, accessible, name):
        """The control's action called `name` ("Toggle", "Press") through the accessibility
        interface, as a screen reader or switch access asks for it."""
        action = accessible.queryAction()
        names = [action.getName(index).lower() for index in range(action.nActions)]
        if name.lower() not in names:
            raise JourneyFailure("%r offers the actions %r, not %r" % (accessible.name, names, name))
        action.doAction(names.index(name.lower()))

    def spoken(self, accessible):
        """What a screen reader is told of a control: its role name, whether it is enabled
        (and sensitive) and focused, the names of its actions and its box on the screen."""
        import pyatspi
        state = accessible.getState()
        try:
            action = accessible.queryAction()
            actions = [action.getName(index) for index in range(action.nActions)]
        except NotImplementedError:
            actions = []
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return {"role": accessible.getRoleName(),
                "enabled": state.contains(pyatspi.STATE_ENABLED) and state.contains(pyatspi.STATE_SENSITIVE),
                "focused": state.contains(pyatspi.STATE_FOCUSED),
                "actions": actions, "box": (box.x, box.y, box.width, box.height)}

    def names(self):
        """Every showing control's role and name, for failure reports."""
        return [(role, name) for root in applications() for role, name, _ in walk(root)]


def top_level(accessible):
    """The window an element is in (the element itself when it is one)."""
    node = accessible
    while True:
        parent = node.parent
        if parent is None or parent.getRoleName() == "application":
            return node
        node = parent


def application(app_name="Wendelbrook"):
    found = applications(app_name)
    return found[0] if found else None


def _named(accessible, app_name):
    # A process that exits between the registry's listing and our question (the web-app
    # window's, when it closes) answers with an error instead of a name.
    try:
        return accessible is not None and accessible.name == app_name
    except Exception:
        return False


def applications(app_name="Wendelbrook"):
    """The application and the web-app window's process, which bears the same name."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    found = []
    for index in range(desktop.childCount):
        child = desktop.getChildAtIndex(index)
        if _named(child, app_name):
            found.append(child)
    return found


def windows():
    found = []
    for root in applications():
        try:
            found.extend(root.getChildAtIndex(i) for i in range(root.childCount))
        except Exception:
            continue
    return found


def windows_showing():
    import pyatspi
    shown = []
    for window in windows():
        try:
            if window.getState().contains(pyatspi.STATE_SHOWING):
                shown.append(window)
        except Exception:
            continue
    return shown


def walk(root):
    """(role name, name, accessible) of every showing element under root, depth first."""
    import pyatspi
    if root is None:
        return []
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if node.getRoleName() != "application" and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            found.append((node.getRoleName(), node.name, node))
            stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
        except Exception:
            # An element that went while it was read.
            continue
    return found


def find_accessible(name, role, within):
    """`name` is the exact name, or a compiled pattern the name must match from its start."""
    for role_name, element_name, node in walk(within or application()):
        named = name.match(element_name) if isinstance(name, re.Pattern) else element_name == name
        if named and (role is None or role_name == role):
            return node
    return None


class TrayItem:
    """The application's StatusNotifierItem and its exported menu, as a tray host uses them."""

    def __init__(self, desktop, service):
        self.desktop = desktop
        self.service = service
        self.item = desktop.bus.get_object(service, "/StatusNotifierItem")

    def activate(self, point=TRAY_POINT):
        """A left click on the item, which a tray host shows at `point`: moves the pointer
        there first, since the panel opens around the pointer of a click on the item."""
        self.desktop.move_pointer(*point)
        self.item.Activate(dbus.Int32(point[0]), dbus.Int32(point[1]),
                           dbus_interface="org.kde.StatusNotifierItem")

    def tooltip(self):
        value = self.item.Get("org.kde.StatusNotifierItem", "ToolTip",
                              dbus_interface="org.freedesktop.DBus.Properties")
        # Qt writes the text into the title field; hosts show both.
        return "\n".join(str(part) for part in (value[2], value[3]) if str(part))

    def _menu(self):
        path = self.item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface="org.freedesktop.DBus.Properties")
        return self.desktop.bus.get_object(self.service, path)

    def menu_rows(self):
        """(id, label, enabled) of the menu's rows, in menu order."""
        menu = self._menu()
        # The host asks before it shows the menu; the application builds it then.
        menu.AboutToShow(dbus.Int32(0), dbus_interface="com.canonical.dbusmenu")
        _, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                   dbus_interface="com.canonical.dbusmenu")
        rows = []
        for child in layout[2]:
            item_id, properties = int(child[0]), child[1]
            if properties.get("type") == "separator" or properties.get("visible", True) is False:
                continue
            rows.append((item_id, str(properties.get("label", "")).replace("_", ""),
                         bool(properties.get("enabled", True))))
        return rows

    def click_menu(self, label):
        rows = self.menu_rows()
        for item_id, row_label, enabled in rows:
            if row_label == label:
                if not enabled:
                    raise JourneyFailure("the tray menu's %r is disabled" % label)
                self._menu().Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1),
                                   dbus.UInt32(int(time.time())), dbus_interface="com.canonical.dbusmenu")
                return
        raise JourneyFailure("the tray menu has no %r; it has %s" % (label, [row[1] for row in rows]))
