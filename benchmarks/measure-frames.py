#!/usr/bin/python3
"""What one large frame from the service costs the running application: how long its main
thread stops answering, its CPU, and its memory then and after freed memory went back.

    measure-frames.py --app build/src/wendelbrook [--bare build/benchmarks/bare_tray]
                      [--runs 3] [--settle 15] [--window 10] [--open] [KIND ...]

Kinds (all by default; each round runs every one in turn, in a fresh process each):
  keys      a 15 MiB "own_pomo" whose payload is one object of about 1.3 million small keys
  reply     a 15 MiB reply nobody waits for, its response such an object
  people    a 15 MiB "presence_state" of about 700,000 people with one empty record each,
            far past the 10,000 people a picture may hold
  lobby     a "presence_state" of 10,000 people (the bound), a third of them focusing, as
            the service sends a large lobby
  texts     a "presence_state" of 10,000 people, all focusing, each with a name of 100
            characters and a task label of 1,200: a lobby at the bounds in 15.5 MB
  join      the connection drops, and the lobby the application joins again is that of
            "texts": its picture after the join and the sync's reply each carry it
  fragments a text message of 17 MiB, past the 16 MiB cap, in fragments of 4 KiB (each a
            WebSocket frame of its own)
  name      a friend joins the lobby, focusing, with a name of 10 MiB
  label     a friend joins the lobby, focusing, with a task label of 10 MiB
  none      no frame: what the probe alone costs the application, to subtract
  bare      no frame, against the bare tray program: what the probe reads from a tray
            program that does nothing else

Every run starts the program signed in on the stand-in desktop (measuring.py) against the
journeys' scripted service on the build's loopback origin, waits until the lobby is joined
(with --open, opens the dropdown) and --settle seconds more, then sends the frame and
watches --window seconds:
  longest_stall_ms   the longest a D-Bus call to the tray item (its tooltip, which the main
                     thread answers) took, called back to back: how long the tray did not answer
  main_cpu_ms        CPU time of the main thread over the window (the probe's calls included:
                     compare with the kind "none")
  cpu_ms             CPU time of all threads over the window
  rss_before_mib, rss_peak_mib (sampled every 20 ms), rss_after_mib (after the application
                     handed freed memory back: 20 s after the last large frame, waited out)
Prints one JSON line per run and then the medians per kind.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measuring  # noqa: E402

KINDS = ("keys", "reply", "people", "lobby", "texts", "join", "fragments", "name", "label", "none", "bare")
FIGURES = ("longest_stall_ms", "main_cpu_ms", "cpu_ms", "rss_before_mib", "rss_peak_mib", "rss_after_mib")
FRAME_BYTES = 15 * 1024 * 1024
# The friend of the kinds "name" and "label", and the length of their long text.
HUGE_FRIEND = 7777
HUGE_TEXT = 10 * 1024 * 1024
# The application hands freed memory back this long after the last large frame, and a
# margin for the return itself.
MEMORY_RETURN_WAIT = 20 + 5


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kinds", nargs="*", default=[])
    measuring.add_program_options(parser, "measure-frames-output")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=15)
    parser.add_argument("--window", type=float, default=10)
    parser.add_argument("--open", action="store_true", help="open the dropdown before the frame comes")
    options = parser.parse_args()
    options.kinds = options.kinds or [k for k in KINDS if k != "bare" or options.bare]
    measuring.check_program_options(parser, options, options.kinds, KINDS, "kind")
    return options


# --- the frames

def many_keys(limit):
    """An object of small keys ("k0":1,...) of about `limit` bytes."""
    parts, size, index = [], 2, 0
    while size < limit:
        part = '"k%d":1' % index
        parts.append(part)
        size += len(part) + 1
        index += 1
    return "{" + ",".join(parts) + "}"


def frame(kind, join_ref):
    head = '[%s,%%s,"lobby:general",' % json.dumps(join_ref)
    if kind == "keys":
        return (head % "null" + '"own_pomo",' + many_keys(FRAME_BYTES - 64) + "]").encode()
    if kind == "reply":
        return (head % '"999999"' + '"phx_reply",{"status":"ok","response":' + many_keys(FRAME_BYTES - 96)
                + "}]").encode()
    if kind == "people":
        people, size, index = [], 2, 0
        while size < FRAME_BYTES - 64:
            part = '"%d":{"metas":[{}]}' % (1000 + index)
            people.append(part)
            size += len(part) + 1
            index += 1
        return (head % "null" + '"presence_state",{' + ",".join(people) + "}]").encode()
    if kind == "lobby":
        now = time.time()
        lobby = {}
        for index in range(10000):
            user_id = 1000 + index
            record = {"phx_ref": "ref-%d" % user_id, "name": "Friend %d" % user_id, "status": "online",
                      "online": True}
            if index % 3 == 0:
                ends = now + 600 + index
                record["status"] = "focusing"
                record["pomo"] = {"id": "friend-pomo-%d" % user_id, "started_at": iso(ends - 1500),
                                  "ends_at": iso(ends), "master_user_id": user_id, "task_label": "Task %d" % index}
            lobby[str(user_id)] = {"metas": [record]}
        return (head % "null" + '"presence_state",' + json.dumps(lobby) + "]").encode()
    if kind in ("texts", "join"):
        now = time.time()
        lobby = {}
        for index in range(10000):
            user_id = 1000 + index
            ends = now + 600 + index
            name = ("Friend %d " % user_id).ljust(100, "n")
            label = ("Task %d " % index).ljust(1200, "t")
            lobby[str(user_id)] = {"metas": [{
                "phx_ref": "ref-%d" % user_id, "name": name, "status": "focusing", "online": True,
                "pomo": {"id": "friend-pomo-%d" % user_id, "started_at": iso(ends - 1500), "ends_at": iso(ends),
                         "master_user_id": user_id, "task_label": label}}]}
        if kind == "join":
            return json.dumps(lobby).encode()
        return (head % "null" + '"presence_state",' + json.dumps(lobby) + "]").encode()
    if kind == "fragments":
        return fragmented(17 * 1024 * 1024, 4 * 1024)
    raise ValueError(kind)


def fragmented(size, piece):
    """WebSocket frames, as the service writes them (unmasked), of one text message of
    `size` bytes in fragments of `piece` bytes."""
    frames = []
    for start in range(0, size, piece):
        length = min(piece, size - start)
        opcode = 0x1 if start == 0 else 0x0
        final = 0x80 if start + length >= size else 0
        header = bytes([final | opcode]) + (bytes([126]) + length.to_bytes(2, "big") if length >= 126
                                            else bytes([length]))
        frames.append(header + b"x" * length)
    return b"".join(frames)


def join_again(service, lobby):
    """Drops the application's connection; the join that follows, and every sync after it,
    are answered with `lobby` (a presence map's JSON text), written as it is."""
    from service import LOBBY, SELF_ID

    def head(join_ref, ref, event):
        return ("[%s,%s,%s,%s," % tuple(json.dumps(v) for v in (join_ref, ref, LOBBY, event))).encode()

    def on_join(socket, join_ref, ref, payload):
        socket.join_ref = join_ref
        socket.joined = True
        socket.reply(join_ref, ref, LOBBY, {"user_id": SELF_ID})
        socket.send(0x1, head(join_ref, None, "presence_state") + lobby + b"]")

    def on_sync(socket, join_ref, ref, payload):
        socket.send(0x1, head(join_ref, ref, "phx_reply") + b'{"status":"ok","response":{"state":' + lobby
                    + b',"own_pomo":null}}]')

    def drop():
        service._on_phx_join, service._on_sync = on_join, on_sync
        for socket in list(service._connections.values()):
            socket.writer.close()
    service._call(drop)


def send(kind, service, prepared):
    """Sends the kind's frame; `prepared` is frame()'s bytes for the kinds it makes."""
    if kind == "name":
        service.add_friend(HUGE_FRIEND, "n" * HUGE_TEXT, pomo_minutes_left=20, task_label="Task")
    elif kind == "label":
        service.add_friend(HUGE_FRIEND, "Friend", pomo_minutes_left=20, task_label="t" * HUGE_TEXT)
    elif kind == "join":
        join_again(service, prepared)
    elif kind == "fragments":
        def write():
            for socket in list(service._connections.values()):
                if socket.joined:
                    socket.writer.write(prepared)
        service._call(write)
    else:
        service.push_raw(prepared)


def iso(instant):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(instant))


# --- watching the program

class Probe:
    """Calls the tray item's tooltip back to back from a process of its own and keeps the
    longest call that started or ended inside the window."""

    def __init__(self, desktop, item_service):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                          "measuring.py"), "probe", item_service],
                                        env=desktop.env, stdout=subprocess.PIPE, text=True)
        self.calls = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            started, took = line.split()
            self.calls.append((float(started), float(took)))

    def longest(self, start, end):
        took = [t for at, t in self.calls if at + t >= start and at <= end]
        return max(took) * 1000 if took else float("nan")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.reader.join(5)


class Sampler:
    """Resident memory every 20 ms while it runs."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.wait(0.02):
            try:
                self.peak = max(self.peak, measuring.resident_kib(self.pid))
            except OSError:
                return

    def stop(self):
        self.stopping.set()
        self.thread.join()
        return self.peak


def main_thread_ns(pid):
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as stat:
        return int(stat.read().split()[0])


def run_kind(kind, desktop, service, options, round_number):
    from desktop import wait_until
    log_name = "%s-%d.log" % (kind, round_number)
    env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_FORCE_STDERR_LOGGING="1")
    if kind == "bare":
        program = measuring.Watched([os.path.abspath(options.bare)], env, desktop.run_dir,
                                    os.path.join(desktop.run_dir, log_name))
    else:
        desktop.store_token(service.token)
        mark = service.mark()
        program = measuring.Watched([os.path.abspath(options.app)], env, desktop.run_dir,
                                    os.path.join(desktop.run_dir, log_name))
        service.wait_for_frame("phx_join", timeout=30, after=mark)
        service.wait_for_frame("sync", after=mark)
    probe = None
    try:
        tray = desktop.tray()
        if options.open and kind != "bare":
            measuring.open_dropdown(desktop, tray, program.process.pid)
        time.sleep(options.settle)
        pid = program.process.pid
        probe = Probe(desktop, tray.service)
        wait_until(lambda: probe.calls, 10, "the probe's first call")
        # Frames of the current join: a stale one would be dropped, after being read.
        join_ref = service.frames_of("phx_join")[-1]["join_ref"] if kind != "bare" else None
        # Made before the window: making it costs this process a second of the same cores.
        prepared = frame(kind, join_ref) if kind not in ("none", "bare", "name", "label") else None
        rss_before = measuring.resident_kib(pid)
        sampler = Sampler(pid)
        cpu_before, main_before = measuring.process_cpu_seconds(pid), main_thread_ns(pid)
        start = time.monotonic()
        if kind not in ("none", "bare"):
            send(kind, service, prepared)
        time.sleep(options.window)
        end = time.monotonic()
        cpu = measuring.process_cpu_seconds(pid) - cpu_before
        main_cpu = (main_thread_ns(pid) - main_before) / 1e6
        peak = sampler.stop()
        longest = probe.longest(start, end)
        time.sleep(MEMORY_RETURN_WAIT - options.window if kind != "bare" else 0)
        if program.process.poll() is not None:
            raise RuntimeError("%s ended during the run; see %s" % (kind, log_name))
        rss_after = measuring.resident_kib(pid)
    finally:
        if probe:
            probe.stop()
        program.stop()
        if kind in ("name", "label"):
            service.remove_friend(HUGE_FRIEND)
        if kind == "join":
            service._call(lambda: [service.__dict__.pop(name, None) for name in ("_on_phx_join", "_on_sync")])
    return {"kind": kind, "round": round_number, "longest_stall_ms": round(longest, 1),
            "main_cpu_ms": round(main_cpu, 1), "cpu_ms": round(cpu * 1000, 1),
            "rss_before_mib": round(rss_before / 1024, 1), "rss_peak_mib": round(peak / 1024, 1),
            "rss_after_mib": round(rss_after / 1024, 1)}


def main():
    options = parse_options()
    status, results = measuring.run_rounds(__file__, options, options.kinds, run_kind)
    if status is not None:
        return status

    medians = {kind: {key: round(statistics.median(r[key] for r in results if r["kind"] == kind), 1)
                      for key in FIGURES} for kind in options.kinds}
    print(json.dumps({"medians": medians, "runs": options.runs, "window_s": options.window}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
