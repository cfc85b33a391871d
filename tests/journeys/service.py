"""A scripted stand-in for the focus-session service on 127.0.0.1, for the journeys.

One port serves what the application's build-time origin points at: the sign-in
endpoints, the web-session code and its redeem page, and the Phoenix lobby WebSocket
("/socket/websocket", frames [join_ref, ref, topic, event, payload]). It keeps a small
lobby (the signed-in user, the friends a journey adds and the members who run an
application of their own), answers the session events as the service does, relays video
signalling between the applications, and records every HTTP request and every frame it
receives, so a journey asserts on the wire.

It runs its own asyncio loop in a thread; every public method may be called from the
journey's thread.
"""

import asyncio
import base64
import datetime
import hashlib
import itertools
import json
import struct
import threading
import time
import urllib.parse

WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
LOBBY = "lobby:general"
SELF_ID = 1
SELF_NAME = "Journey Tester"
SELF_EMAIL = "tester@journeys.invalid"

REASONS = {200: "OK", 201: "Created", 204: "No Content", 400: "Bad Request", 401: "Unauthorized",
           403: "Forbidden", 404: "Not Found", 410: "Gone", 428: "Precondition Required"}


def iso(instant):
    """ISO 8601 in UTC with milliseconds, as the service writes times."""
    moment = datetime.datetime.fromtimestamp(instant, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def parse_iso(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


class WireTimeout(AssertionError):
    pass


class Service:
    def __init__(self, port, log):
        self.port = port
        self.log = log
        self.origin = "http://127.0.0.1:%d" % port
        self._lock = threading.Condition()
        # What arrived, in order; each record has its "index" in its list.
        self.requests = []   # method, path, query, headers (lower-case names), body, status, answer, at
        self.frames = []     # conn, join_ref, ref, topic, event, payload, at
        self.upgrades = []   # conn, path, query, headers, accepted, at
        self.token = "journey-token-1"
        self.approved = False
        # While set, the status every web-session code request is answered with (the service
        # unable to give one).
        self.web_code_refusal = None
        self._codes = itertools.count(1)
        self._refs = itertools.count(1)
        self._ids = itertools.count(1)
        self._connections = {}  # conn number -> _Socket
        self._conn_numbers = itertools.count(0)
        # The lobby: user id -> presence record (the "metas" element), self included.
        self.lobby = {}
        self.own_pomo = None
        self.own_pomo_ids = []  # of every pomo the user started, joined or was given, in order
        # People other than the user who sign in with an application of their own: user id
        # -> name, email, token, their pomo and whether a dropped connection of theirs goes
        # unnoticed. They are in the lobby while an application of theirs is joined.
        self.members = {}
        # Set: the lobby join's reply offers video, with no ICE servers (the applications
        # reach each other on this machine's own addresses).
        self.video = False
        self._put_self(status="online")
        self._loop = None
        self._server = None
        self._thread = None

    # --- lifetime

    def start(self):
        ready = threading.Event()
        failure = []

        def run():
            self._loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self._loop)
            try:
                self._server = self._loop.run_until_complete(
                    asyncio.start_server(self._serve, "127.0.0.1", self.port, reuse_address=True))
            except OSError as error:
                failure.append(error)
                ready.set()
                return
            ready.set()
            self._loop.run_forever()

        self._thread = threading.Thread(target=run, name="journey-service", daemon=True)
        self._thread.start()
        ready.wait(10)
        if failure:
            raise RuntimeError("the service cannot listen on %s: %s" % (self.origin, failure[0]))

    def stop(self):
        if not self._server:
            return

        async def close():
            self._server.close()
            for socket in list(self._connections.values()):
                socket.writer.close()
        asyncio.run_coroutine_threadsafe(close(), self._loop).result(5)
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)

    def _call(self, function, *args):
        """Runs function in the service's thread and returns its result."""
        async def run():
            return function(*args)
        return asyncio.run_coroutine_threadsafe(run(), self._loop).result(10)

    # --- what a journey asserts on

    def wait_for(self, what, predicate, timeout):
        """The first record of `what` ("frames", "requests", "upgrades") that satisfies
        predicate, waiting up to timeout seconds."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for record in getattr(self, what):
                    if predicate(record):
                        return record
                left = deadline - time.monotonic()
                if left <= 0:
                    raise WireTimeout("no such record in %s within %ss" % (what, timeout))
                self._lock.wait(min(left, 0.2))

    def wait_for_frame(self, event, timeout=15, after=0, user=None, payload=None):
        """The first frame of `event` on the lobby, received at or after index `after`; only
        from `user`'s applications and with `payload` when given."""
        def matches(frame):
            return frame["index"] >= after and frame["event"] == event and frame["topic"] == LOBBY and \
                (user is None or frame["user"] == user) and (payload is None or frame["payload"] == payload)
        try:
            return self.wait_for("frames", matches, timeout)
        except WireTimeout:
            raise WireTimeout("no %r on %s within %ss; lobby events seen: %s" % (
                event, LOBBY, timeout, self.lobby_events()))

    def wait_for_request(self, method, path, timeout=15, after=0):
        def matches(request):
            return request["index"] >= after and request["method"] == method and request["path"] == path
        try:
            return self.wait_for("requests", matches, timeout)
        except WireTimeout:
            raise WireTimeout("no %s %s within %ss; requests seen: %s" % (
                method, path, timeout, ["%s %s" % (r["method"], r["path"]) for r in self.requests]))

    def frames_of(self, event):
        with self._lock:
            return [frame for frame in self.frames if frame["event"] == event and frame["topic"] == LOBBY]

    def requests_to(self, method, path):
        with self._lock:
            return [request for request in self.requests if request["method"] == method and request["path"] == path]

    def lobby_events(self):
        """The lobby's events in order, for failure reports: a member's prefixed with their
        id, a video signal followed by its kind and addressee."""
        def described(frame):
            text = frame["event"] if frame["user"] == SELF_ID else "%s:%s" % (frame["user"], frame["event"])
            if frame["event"] == "video_signal":
                text += " %s to %s" % (frame["payload"].get("kind"), frame["payload"].get("to"))
            elif frame["event"] == "video_state":
                text += " %s" % ("on" if frame["payload"].get("on") else "off")
            return text
        with self._lock:
            return [described(frame) for frame in self.frames if frame["topic"] == LOBBY]

    def mark(self, what="frames"):
        """An index to pass as `after`: only records from now on count."""
        with self._lock:
            return len(getattr(self, what))

    def open_lobby_connections(self):
        return self._call(lambda: [n for n, s in self._connections.items() if s.joined])

    # --- scripting

    def approve_sign_in(self):
        with self._lock:
            self.approved = True

    def add_friend(self, user_id, name, pomo_minutes_left=None, pomo_minutes_total=25, task_label=None):
        """A friend comes online, focusing when pomo_minutes_left is given."""
        def change():
            record = {"name": name, "status": "online", "online": True}
            if pomo_minutes_left is not None:
                now = time.time()
                ends = now + pomo_minutes_left * 60
                record["status"] = "focusing"
                # A host's own session names the host as its master user; without one the
                # host is withheld and nobody may join.
                record["pomo"] = {"id": "friend-pomo-%d" % user_id, "started_at": iso(ends - pomo_minutes_total * 60),
                                  "ends_at": iso(ends), "master_user_id": user_id}
                if task_label:
                    record["pomo"]["task_label"] = task_label
            self._update(user_id, record)
        self._call(change)

    def remove_friend(self, user_id):
        """A friend goes offline: their record leaves the lobby."""
        def change():
            old = self.lobby.pop(user_id, None)
            if old:
                self._push_all("presence_diff", {"joins": {}, "leaves": {str(user_id): {"metas": [old]}}})
        self._call(change)

    def start_pomo_elsewhere(self, seconds, task_label):
        """The signed-in user's pomo, started on another device, ending in `seconds`."""
        def change():
            now = time.time()
            pomo = {"id": "pomo-%d" % next(self._ids), "started_at": iso(now - 60), "ends_at": iso(now + seconds),
                    "task_label": task_label}
            self._take_pomo(pomo)
            self._push_all("own_pomo", {"pomo": pomo})
            return pomo
        return self._call(change)

    def end_own_pomo(self):
        """The signed-in user's pomo is over elsewhere: the service forgets it."""
        def change():
            if self.own_pomo is not None:
                self.own_pomo = None
                self._put_self(status="online")
        self._call(change)

    def end_own_pomo_at(self, instant):
        """The service runs the user's pomo out at `instant` (a wall-clock time, as its own
        clock reads it): it forgets the pomo and tells the user's applications "own_pomo": null."""
        def change():
            if self.own_pomo is None:
                return
            self.own_pomo = None
            for socket in self._sockets_of(SELF_ID):
                socket.push(LOBBY, "own_pomo", {"pomo": None})
            self._put_self(status="online")

        def schedule():
            self._loop.call_later(max(0.0, instant - time.time()), change)
        self._loop.call_soon_threadsafe(schedule)

    def push_raw(self, text):
        """Bytes sent as they are, as one text frame to every joined connection."""
        def send():
            for socket in list(self._connections.values()):
                if socket.joined:
                    socket.send(0x1, text)
        self._call(send)

    def add_member(self, user_id, name):
        """Someone who runs the application on a desktop of their own; their token. They are
        listed in the lobby while their application's connection is joined."""
        token = "journey-token-%d" % user_id

        def change():
            self.members[user_id] = {"name": name, "email": "member%d@journeys.invalid" % user_id, "token": token,
                                     "pomo": None, "unnoticed_drop": False}
        self._call(change)
        return token

    def join_session(self, user_id, host_id=SELF_ID):
        """The member follows the session of `host_id` (the user's by default), as their own
        pomo; their application is told if it is connected."""
        def change():
            host_pomo = self.own_pomo if host_id == SELF_ID else self.members[host_id]["pomo"]
            host_name = SELF_NAME if host_id == SELF_ID else self.members[host_id]["name"]
            pomo = {"id": "pomo-%d" % next(self._ids), "started_at": iso(time.time()),
                    "ends_at": host_pomo["ends_at"], "master_pomo_id": host_pomo["id"],
                    "master_user_id": host_id, "master_name": host_name}
            self.members[user_id]["pomo"] = pomo
            if user_id in self.lobby:
                self._put_member(user_id)
            for socket in self._sockets_of(user_id):
                socket.push(LOBBY, "own_pomo", {"pomo": pomo})
            return pomo
        return self._call(change)

    def notice_drops_of(self, user_id, notices):
        """Whether the service notices when a connection of this member's drops. Unnoticed
        (as when their network goes without a word), they stay in the lobby until their
        application joins again."""
        def change():
            self.members[user_id]["unnoticed_drop"] = not notices
        self._call(change)

    # --- HTTP

    async def _serve(self, reader, writer):
        try:
            while True:
                try:
                    head = await reader.readuntil(b"\r\n\r\n")
                except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
                    return
                lines = head.decode("latin-1").split("\r\n")
                method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
                headers = {}
                for line in lines[1:]:
                    if ":" in line:
                        name, value = line.split(":", 1)
                        headers[name.strip().lower()] = value.strip()
                length = int(headers.get("content-length", "0") or 0)
                body = await reader.readexactly(length) if length else b""
                parsed = urllib.parse.urlsplit(target)
                if headers.get("upgrade", "").lower() == "websocket":
                    await self._upgrade(reader, writer, parsed, headers)
                    return
                request = {"method": method, "path": parsed.path, "query": parsed.query, "headers": headers,
                           "body": body, "at": time.time()}
                status, content_type, answer = self._answer(request)
                request["status"], request["answer"] = status, answer
                self._record("requests", request)
                writer.write(("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
                    status, REASONS.get(status, "Status"), content_type, len(answer))).encode("latin-1") + answer)
                await writer.drain()
                if headers.get("connection", "").lower() == "close":
                    return
        except ConnectionError:
            return
        finally:
            writer.close()

    def _record(self, what, record):
        with self._lock:
            records = getattr(self, what)
            record["index"] = len(records)
            records.append(record)
            self._lock.notify_all()

    def _json(self, status, value):
        return status, "application/json", json.dumps(value).encode()

    def _bearer(self, request):
        authorization = request["headers"].get("authorization", "")
        return authorization[len("Bearer "):] if authorization.startswith("Bearer ") else None

    def _answer(self, request):
        method, path = request["method"], request["path"]
        if method == "POST" and path == "/api/mac/login-requests":
            return self._json(201, {"device_code": "device-code-1", "user_code": "WXYZ-1234",
                                    "verification_url": self.origin + "/device", "expires_in": 600,
                                    "interval": 1})
        if method == "POST" and path == "/api/mac/login-requests/poll":
            with self._lock:
                approved = self.approved
            if approved:
                return self._json(200, {"token": self.token, "email": SELF_EMAIL})
            return self._json(428, {"error": "authorization_pending"})
        if method == "DELETE" and path == "/api/mac/session":
            return 204, "application/json", b""
        if method == "POST" and path == "/api/mac/web-session-codes":
            if self._bearer(request) != self.token:
                return self._json(401, {"error": "unauthorized"})
            with self._lock:
                refusal = self.web_code_refusal
            if refusal:
                return self._json(refusal, {"error": "unavailable"})
            return self._json(201, {"code": "web-code-%d" % next(self._codes)})
        if method == "POST" and path == "/mac/web-session":
            fields = urllib.parse.parse_qs(request["body"].decode("latin-1"))
            code = fields.get("code", [""])[0]
            page = "<html><head><title>Wendelbrook dashboard</title></head><body><h1>Dashboard</h1>" \
                   "<p>Signed in with %s</p></body></html>" % code
            return 200, "text/html; charset=utf-8", page.encode()
        if method == "GET" and path in ("/device", "/dashboard", "/"):
            return 200, "text/html; charset=utf-8", b"<html><head><title>Wendelbrook</title></head><body>ok</body></html>"
        return self._json(404, {"error": "not_found"})

    # --- WebSocket and the lobby

    async def _upgrade(self, reader, writer, parsed, headers):
        number = next(self._conn_numbers)
        user_id = self._user_of(headers.get("x-auth-token"))
        accepted = user_id is not None and parsed.path == "/socket/websocket"
        self._record("upgrades", {"conn": number, "path": parsed.path, "query": parsed.query, "headers": headers,
                                  "accepted": accepted, "at": time.time()})
        if not accepted:
            writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            await writer.drain()
            return
        key = headers.get("sec-websocket-key", "")
        accept = base64.b64encode(hashlib.sha1((key + WEBSOCKET_GUID).encode()).digest()).decode()
        writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
        await writer.drain()
        socket = _Socket(number, user_id, writer)
        self._connections[number] = socket
        try:
            await self._receive(reader, socket)
        finally:
            self._connections.pop(number, None)
            self._dropped(socket)

    def _user_of(self, token):
        if token == self.token:
            return SELF_ID
        return next((uid for uid, member in self.members.items() if member["token"] == token), None)

    def _sockets_of(self, user_id):
        return [socket for socket in self._connections.values() if socket.joined and socket.user_id == user_id]

    def _dropped(self, socket):
        """A member whose last connection ended leaves the lobby, unless the service is not
        to notice."""
        member = self.members.get(socket.user_id)
        if not socket.joined or member is None or member["unnoticed_drop"] or self._sockets_of(socket.user_id):
            return
        old = self.lobby.pop(socket.user_id, None)
        if old:
            self._push_all("presence_diff", {"joins": {}, "leaves": {str(socket.user_id): {"metas": [old]}}})

    async def _receive(self, reader, socket):
        message = b""
        while True:
            try:
                first, second = await reader.readexactly(2)
                length = second & 0x7F
                if length == 126:
                    length = struct.unpack("!H", await reader.readexactly(2))[0]
                elif length == 127:
                    length = struct.unpack("!Q", await reader.readexactly(8))[0]
                mask = await reader.readexactly(4) if second & 0x80 else b"\0\0\0\0"
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(await reader.readexactly(length)))
            except (asyncio.IncompleteReadError, ConnectionError):
                return
            opcode = first & 0x0F
            if opcode == 0x9:
                socket.send(0xA, data)
                continue
            if opcode == 0x8:
                socket.send(0x8, data[:2])
                return
            if opcode in (0x0, 0x1, 0x2):
                message += data
                if first & 0x80:
                    self._on_frame(socket, message)
                    message = b""

    def _on_frame(self, socket, data):
        try:
            join_ref, ref, topic, event, payload = json.loads(data.decode("utf-8"))
        except ValueError:
            self.log("service: undecodable frame %r" % data[:200])
            return
        self._record("frames", {"conn": socket.number, "user": socket.user_id, "join_ref": join_ref, "ref": ref,
                                "topic": topic, "event": event, "payload": payload, "at": time.time()})
        if topic == "phoenix" and event == "heartbeat":
            socket.reply(join_ref, ref, topic, {})
            return
        if topic != LOBBY:
            socket.reply(join_ref, ref, topic, {"reason": "unmatched topic"}, status="error")
            return
        handler = getattr(self, "_on_" + event, None)
        # A member's application joins, syncs and talks video; the rest of what it sends
        # changes nothing here.
        if socket.user_id != SELF_ID and event not in ("phx_join", "phx_leave", "sync", "video_state", "video_signal"):
            handler = None
        if handler is None:
            socket.reply(join_ref, ref, topic, {})
            return
        handler(socket, join_ref, ref, payload or {})

    def _on_phx_join(self, socket, join_ref, ref, payload):
        socket.join_ref = join_ref
        # A member comes into the lobby with their application's join (a record left by a
        # connection that dropped unnoticed is replaced); the others hear it first.
        if socket.user_id in self.members:
            self._put_member(socket.user_id)
        socket.joined = True
        reply = {"user_id": socket.user_id}
        if self.video:
            reply["video"] = {"enabled": True, "ice_servers": []}
        socket.reply(join_ref, ref, LOBBY, reply)
        socket.push(LOBBY, "presence_state", self._presence_map())

    def _on_phx_leave(self, socket, join_ref, ref, payload):
        socket.joined = False
        socket.reply(join_ref, ref, LOBBY, {})

    def _on_sync(self, socket, join_ref, ref, payload):
        own = self.own_pomo if socket.user_id == SELF_ID else self.members[socket.user_id]["pomo"]
        socket.reply(join_ref, ref, LOBBY, {"state": self._presence_map(), "own_pomo": own})

    # --- video: states go to everyone else in the lobby, signals to their addressee

    def _on_video_state(self, socket, join_ref, ref, payload):
        socket.reply(join_ref, ref, LOBBY, {})
        announcement = {"user_id": socket.user_id, "on": payload.get("on") is True,
                        "public": payload.get("public") is True}
        for other in list(self._connections.values()):
            if other.joined and other.user_id != socket.user_id:
                other.push(LOBBY, "video_state", announcement)

    def _on_video_signal(self, socket, join_ref, ref, payload):
        socket.reply(join_ref, ref, LOBBY, {})
        relayed = {"from": socket.user_id, "kind": payload.get("kind"), "data": payload.get("data", {})}
        for other in self._sockets_of(payload.get("to")):
            other.push(LOBBY, "video_signal", relayed)

    def _give_pomo(self, socket, join_ref, ref, payload, started, ends_at, **master):
        """A new pomo of the user's, in the reply to the push that asked for it."""
        pomo = dict({"id": "pomo-%d" % next(self._ids), "started_at": iso(started), "ends_at": ends_at}, **master)
        if "task_label" in payload:
            pomo["task_label"] = payload["task_label"]
        socket.reply(join_ref, ref, LOBBY, {"pomo": pomo})
        self._take_pomo(pomo)

    def _on_start_pomo(self, socket, join_ref, ref, payload):
        started = parse_iso(payload["started_at"])
        self._give_pomo(socket, join_ref, ref, payload, started, iso(started + int(payload["duration_seconds"])))

    def _on_join_pomo(self, socket, join_ref, ref, payload):
        master_id = payload.get("master_pomo_id")
        host = next((uid for uid, record in self.lobby.items()
                     if record.get("pomo", {}).get("id") == master_id), None)
        if host is None:
            socket.reply(join_ref, ref, LOBBY, {"reason": "not_joinable"}, status="error")
            return
        self._give_pomo(socket, join_ref, ref, payload, time.time(), self.lobby[host]["pomo"]["ends_at"],
                        master_pomo_id=master_id, master_user_id=host, master_name=self.lobby[host]["name"])

    def _on_end_pomo(self, socket, join_ref, ref, payload):
        self.own_pomo = None
        socket.reply(join_ref, ref, LOBBY, {})
        self._put_self(status="online")

    _on_leave_pomo = _on_leave_pod = _on_end_pomo

    def _on_start_break(self, socket, join_ref, ref, payload):
        socket.reply(join_ref, ref, LOBBY, {})
        self._put_self(status="online", break_ends_at=iso(time.time() + int(payload.get("duration_seconds", 0))))

    def _on_end_break(self, socket, join_ref, ref, payload):
        socket.reply(join_ref, ref, LOBBY, {})
        self._put_self(status="online")

    def _on_set_task_label(self, socket, join_ref, ref, payload):
        if self.own_pomo is not None:
            self.own_pomo["task_label"] = payload.get("task_label", "")
        socket.reply(join_ref, ref, LOBBY, {"pomo": self.own_pomo} if self.own_pomo else {})

    # --- presence

    def _take_pomo(self, pomo):
        self.own_pomo = pomo
        self.own_pomo_ids.append(pomo["id"])
        self._put_self(status="focusing", pomo=pomo)

    def _put_self(self, status, pomo=None, break_ends_at=None):
        record = {"name": SELF_NAME, "email": SELF_EMAIL, "status": status, "online": True}
        if pomo is not None:
            record["pomo"] = pomo
        if break_ends_at is not None:
            record["break_ends_at"] = break_ends_at
        self._update(SELF_ID, record)

    def _update(self, user_id, record):
        """Replaces a user's record and tells every joined connection, as a leave of the
        old record and a join of the new one."""
        record = dict(record, phx_ref="ref-%d" % next(self._refs))
        old = self.lobby.get(user_id)
        self.lobby[user_id] = record
        leaves = {str(user_id): {"metas": [old]}} if old else {}
        self._push_all("presence_diff", {"joins": {str(user_id): {"metas": [record]}}, "leaves": leaves})

    def _put_member(self, user_id):
        member = self.members[user_id]
        record = {"name": member["name"], "email": member["email"], "status": "online", "online": True}
        if member["pomo"] is not None:
            record["status"] = "focusing"
            record["pomo"] = member["pomo"]
        self._update(user_id, record)

    def _presence_map(self):
        return {str(uid): {"metas": [record]} for uid, record in self.lobby.items()}

    def _push_all(self, event, payload):
        for socket in list(self._connections.values()):
            if socket.joined:
                socket.push(LOBBY, event, payload)


class _Socket:
    def __init__(self, number, user_id, writer):
        self.number = number
        self.user_id = user_id
        self.writer = writer
        self.join_ref = None
        self.joined = False

    def send(self, opcode, data):
        header = bytes([0x80 | opcode])
        if len(data) < 126:
            header += bytes([len(data)])
        elif len(data) < 65536:
            header += bytes([126]) + struct.pack("!H", len(data))
        else:
            header += bytes([127]) + struct.pack("!Q", len(data))
        self.writer.write(header + data)

    def send_json(self, frame):
        self.send(0x1, json.dumps(frame).encode())

    def reply(self, join_ref, ref, topic, response, status="ok"):
        self.send_json([join_ref, ref, topic, "phx_reply", {"status": status, "response": response}])

    def push(self, topic, event, payload):
        self.send_json([self.join_ref, None, topic, event, payload])
