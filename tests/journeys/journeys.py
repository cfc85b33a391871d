"""The journeys. Each takes the stand-in desktop and the scripted service, drives the real
application as a user would, asserts on the wire, and ends with the application alive
until it is asked to quit and then ending cleanly."""

import contextlib
import datetime
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import threading
import time
import urllib.parse

from desktop import SCREEN, JourneyFailure, find_accessible, walk, wait_until, windows_showing
from service import SELF_ID, SELF_NAME, parse_iso

JOURNEYS = {}
# The steps another person's desktop runs (peer.py), by name.
PEER_STEPS = {}


def journey(function):
    JOURNEYS[function.__name__] = function
    return function


def needs(lacking):
    """A journey that skips where `lacking()` names something missing (a text), or runs
    where it returns None."""
    def mark(function):
        function.lacking = lacking
        return function
    return mark


def without_tray(function):
    """A journey on a desktop that starts without a tray host, as GNOME's own does."""
    function.tray_at_start = False
    return function


def peer_step(function):
    """A step that the other person's desktop (peer.py) may run too, by name."""
    PEER_STEPS[function.__name__] = function
    return function


# --- steps shared by the journeys

def expect(condition, failure):
    if not condition:
        raise JourneyFailure(failure)


def counting(tooltip):
    return re.search(r"\d+ (minutes?|seconds?)( \d+ seconds?)? left", tooltip) is not None


def expect_counting_down(tray):
    """The tray item shows a countdown, and it moves."""
    first = wait_until(lambda: tray.tooltip() if counting(tray.tooltip()) else None, 10,
                       "a countdown in the tray item's tooltip")
    wait_until(lambda: tray.tooltip() != first and counting(tray.tooltip()), 5,
               "the tray's countdown to move on from %r" % first)


def close_panel(desktop, control):
    """A click away from the dropdown closes it."""
    desktop.click_at(200, 600)
    desktop.accessible_gone(control)


def quit_from_tray(desktop, app):
    """Quit Wendelbrook from the tray item's menu while nothing runs: no question."""
    desktop.tray().click_menu("Quit Wendelbrook")
    app.assert_exits_cleanly()


def cancel_then_quit(desktop, app, look=lambda question: None):
    """Quit from the tray menu during a pomo, twice: each time the application asks first;
    Cancel keeps the pomo counting down, Quit ends the application. `look(question)` sees
    each question before it is answered."""
    tray = desktop.tray()
    for answer in ("Cancel", "Quit"):
        tray.click_menu("Quit Wendelbrook")
        question = desktop.window_showing("Quit Wendelbrook?")
        desktop.accessible("Your pomo keeps running until it ends.", within=question)
        look(question)
        desktop.click(desktop.accessible(answer, "push button", within=question))
        if answer == "Cancel":
            desktop.accessible_gone("Quit Wendelbrook?")
            app.assert_alive("after Cancel")
            expect_counting_down(tray)
    app.assert_exits_cleanly()


def questions_showing(desktop, text):
    return [window for window in windows_showing() if find_accessible(text, None, window) is not None]


def ask_again_while_asking(desktop, app):
    """Quit from the tray menu while the quit question waits, minimised by then: the one
    question comes back in front with the keyboard, and Escape answers it as Cancel."""
    tray = desktop.tray()
    tray.click_menu("Quit Wendelbrook")
    question = desktop.window_showing("Quit Wendelbrook?")
    asked = desktop.x_window(question)
    desktop.xdotool("windowminimize", asked)
    wait_until(lambda: not desktop.x_viewable(asked), 10, "the question to be minimised")
    tray.click_menu("Quit Wendelbrook")
    wait_until(lambda: desktop.x_viewable(asked), 10, "the question to come back")
    desktop.wait_active(question)
    expect(len(questions_showing(desktop, "Quit Wendelbrook?")) == 1,
           "asked again, the application shows %d quit questions" % len(questions_showing(desktop, "Quit Wendelbrook?")))
    desktop.key("Escape")
    desktop.accessible_gone("Quit Wendelbrook?")
    app.assert_alive("after Escape")
    expect_counting_down(tray)


def hosting_a_pomo(desktop, service):
    """The application signed in, with a pomo started from the dropdown, which is closed."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    desktop.click(desktop.accessible("Start a session", "push button"))
    desktop.click(desktop.accessible("Start session", "push button"))
    service.wait_for_frame("start_pomo")
    close_panel(desktop, "End session")
    return app, tray


def signed_in_app(desktop, service, settings=None, env=None, args=()):
    """The application started with a token from an earlier sign-in, in the lobby."""
    desktop.store_token(service.token)
    desktop.write_settings(dict({"wendelbrook.welcome.hiddenOnLaunch": True}, **(settings or {})))
    app = desktop.launch(args=args, env=env)
    service.wait_for_frame("phx_join", timeout=30)
    service.wait_for_frame("sync")
    return app


def start_pomo_by_keyboard(desktop, service, label, timeout=15):
    """A pomo of 25 minutes with this task label, started from the idle dropdown by keyboard;
    the start's payload as the service received it."""
    # Return on the idle dropdown opens the task declaration, whose field has the caret.
    desktop.tray().activate()
    desktop.wait_active(desktop.window_showing("Start a session", "push button"))
    desktop.key("Return")
    desktop.type_into(desktop.accessible("What are you working on?", "text"), label)
    desktop.key("Return")
    start = service.wait_for_frame("start_pomo", timeout=timeout)["payload"]
    expect(start.get("task_label") == label and start.get("duration_seconds") == 1500,
           "the start carried %r" % start)
    return start


# --- the journeys

def sign_in(desktop, service, app, open_page):
    """A first launch, signed out: `open_page` starts the sign-in as the user does; the person
    approves the code in the browser the application opened; the application stores the
    token and joins the lobby with it."""
    open_page()
    wait_until(lambda: any(url.startswith(service.origin + "/device") for url in desktop.opened_urls()), 15,
               "the verification page to open in the browser")
    service.wait_for_request("POST", "/api/mac/login-requests/poll")
    app.assert_alive("while waiting for approval")
    service.approve_sign_in()
    upgrade = service.wait_for("upgrades", lambda upgrade: upgrade["accepted"], 20)
    expect(upgrade["query"] == "vsn=2.0.0", "the socket's upgrade asked for %r" % upgrade["query"])
    join = service.wait_for_frame("phx_join")
    expect(join["payload"] == {}, "the lobby join carried %r" % join["payload"])
    service.wait_for_frame("sync")
    rows = [row[1] for row in desktop.tray().menu_rows()]
    expect("Open Wendelbrook" in rows and "Sign out" in rows, "signed in, the menu offers %r" % rows)
    app.assert_alive("after signing in")


@journey
def sign_in_from_welcome(desktop, service):
    app = desktop.launch()
    sign_in(desktop, service, app,
            lambda: desktop.click(desktop.accessible("Sign in", "push button", timeout=30)))
    quit_from_tray(desktop, app)


@journey
def sign_in_from_dropdown(desktop, service):
    desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True})
    app = desktop.launch()

    def log_in():
        desktop.tray().activate()
        desktop.accessible("You're logged out", "label")
        desktop.click(desktop.accessible("Log in", "push button"))
    sign_in(desktop, service, app, log_in)
    desktop.accessible_gone("You're logged out")
    quit_from_tray(desktop, app)


@journey
def sign_in_from_preferences(desktop, service):
    desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True})
    app = desktop.launch()
    desktop.tray().click_menu("Settings\u2026")
    window = desktop.window_showing("Wendelbrook Preferences")

    def log_in():
        desktop.click(desktop.accessible("Account", "page tab", within=window))
        desktop.click(desktop.accessible("Log in", "push button", within=window))
    sign_in(desktop, service, app, log_in)
    desktop.accessible("Sign out", "push button", within=window)
    quit_from_tray(desktop, app)


# What the welcome window says where the desktop shows no tray.
NO_TRAY_HELP = ("The Wendelbrook icon can\u2019t be shown: this desktop has no system tray. On GNOME, install the "
                "AppIndicator extension (gnome-shell-extension-appindicator), log out and back in, turn it on in "
                "Extensions, then click Sign in again.")


@without_tray
@journey
def welcome_without_a_tray(desktop, service):
    """GNOME's own desktop shows no tray: the welcome window says so, and what to turn on, in
    this desktop's words. A tray turned on while the application runs gets the item, and the
    window's button then opens the dropdown and begins the sign-in."""
    app = desktop.launch()
    window = desktop.window_showing("Wendelbrook lives in your system tray", timeout=30)
    desktop.click(desktop.accessible("Sign in", "push button", within=window))
    desktop.accessible(NO_TRAY_HELP, within=window)
    texts = [name for _, name in desktop.names()]
    for word in ("menu bar", "notch", "dock", "command"):
        said = [text for text in texts if word in text.lower()]
        expect(not said, "the welcome window speaks of a %s: %r" % (word, said))
    expect(not desktop.opened_urls(), "sign-in began with no tray to come back to: %r" % desktop.opened_urls())
    app.assert_alive("without a tray")

    desktop.start_tray()
    desktop.tray()

    def press_again():
        desktop.click(desktop.accessible("Sign in", "push button", within=window))
        desktop.accessible_gone("Wendelbrook lives in your system tray")
        desktop.window_showing("Start a session", "push button")
    sign_in(desktop, service, app, press_again)
    quit_from_tray(desktop, app)


@journey
def labelled_pomo(desktop, service):
    """A pomo started from the dropdown by keyboard, counted down in the tray and ended with
    END; then one started on another device runs out here: the "Session complete" card
    asks about its task and "Yes" answers the service."""
    app = signed_in_app(desktop, service, {"wendelbrook.endOfPomoStyle": "interrupting"})
    tray = desktop.tray()
    start = start_pomo_by_keyboard(desktop, service, "Write the journey report")
    expect_counting_down(tray)

    desktop.click(desktop.accessible("End session", "push button"))
    end = service.wait_for_frame("end_pomo")["payload"]
    expect(end.get("client_id") == start["client_id"] and end.get("outcome") == "ended_early",
           "the end carried %r" % end)
    # The dropdown asks about the task of the pomo that ended.
    question = desktop.window_showing("Did you get it done?")
    desktop.accessible("Write the journey report", "label", within=question)
    desktop.click(desktop.accessible("Yes", "push button", within=question))
    outcome = service.wait_for_frame("set_task_outcome")["payload"]
    expect(outcome == {"task_outcome": "achieved", "client_id": start["client_id"]},
           "the answer carried %r" % outcome)
    close_panel(desktop, "Start a session")

    # A pomo of the user's on another device, five seconds from its end, is taken up here.
    pomo = service.start_pomo_elsewhere(5, "Review the draft")
    expect_counting_down(tray)
    card = desktop.window_showing("Session complete", timeout=20)
    desktop.accessible("Review the draft", "label", within=card)
    mark = service.mark()
    desktop.click(desktop.accessible("Yes", "push button", within=card))
    outcome = service.wait_for_frame("set_task_outcome", after=mark)["payload"]
    expect(outcome == {"task_outcome": "achieved", "pomo_id": pomo["id"]}, "the answer carried %r" % outcome)
    desktop.accessible_gone("Session complete")
    expect([n["summary"] for n in desktop.notifications()] == ["Focus Session Complete! \U0001f389"],
           "notifications posted: %r" % desktop.notifications())
    # Only the pomo started here has an end on the wire: the service ends the other itself.
    expect(len(service.frames_of("end_pomo")) == 1, "end events: %r" % service.frames_of("end_pomo"))
    app.assert_alive("after the pomo")
    quit_from_tray(desktop, app)


@journey
def break_runs_out(desktop, service):
    """"Start break" after a pomo; the break runs out once with the dropdown closed while
    friends come and go, once with it open; each time the dropdown ends on "Good session."."""
    # Break lengths are the user's to set; the service is told at least a minute.
    app = signed_in_app(desktop, service, {"wendelbrook.shortBreakDuration": 4.0})
    tray = desktop.tray()
    service.add_friend(2, "Robin", pomo_minutes_left=20, task_label="Essay")
    service.add_friend(3, "Kai")
    for round, panel_open in enumerate((False, True)):
        service.start_pomo_elsewhere(3, "Read the notes")
        if not panel_open:
            # A pomo that ended while the dropdown was closed waits on its time-up screen.
            wait_until(lambda: len(desktop.notifications()) > round, 15, "the pomo to run out")
        tray.activate()
        desktop.click(desktop.accessible("Start break", "push button", timeout=20))
        start = wait_until(lambda: service.frames_of("start_break")[round:], 10, "the break's start on the wire")
        expect(start[0]["payload"] == {"duration_seconds": 60}, "the break started with %r" % start[0]["payload"])
        expect_counting_down(tray)
        if not panel_open:
            close_panel(desktop, "Menu")
        # The circle changes while the break runs.
        service.remove_friend(2)
        service.add_friend(4 + round, "Sam", pomo_minutes_left=10)
        wait_until(lambda: not counting(tray.tooltip()), 15, "the break to run out")
        app.assert_alive("after the break ran out with the dropdown %s" % ("open" if panel_open else "closed"))
        if not panel_open:
            tray.activate()
        desktop.accessible("Good session.")
        desktop.click(desktop.accessible("Close", "push button"))
        close_panel(desktop, "Start a session")
        service.add_friend(2, "Robin", pomo_minutes_left=20, task_label="Essay")
    expect(not service.frames_of("end_break"), "a break that runs out sends no end: %r" % service.frames_of("end_break"))
    quit_from_tray(desktop, app)


def statistics_store(desktop):
    return os.path.join(desktop.env["XDG_DATA_HOME"], "com.wendelbrook.mac", "statistics.store")


def stored_sessions(desktop):
    """The sessions in the statistics store's file, read as another program would."""
    with contextlib.closing(sqlite3.connect(statistics_store(desktop))) as store:
        return store.execute("SELECT count(*) FROM Session").fetchone()[0]


def pomo_runs_out_elsewhere(desktop, service, label):
    """A pomo of the user's started on another device runs out here, the dropdown closed."""
    before = len(desktop.notifications())
    service.start_pomo_elsewhere(3, label)
    wait_until(lambda: len(desktop.notifications()) > before, 15, "the pomo %r to run out" % label)
    service.end_own_pomo()
    return datetime.date.today()


@journey
def statistics_store_locked_at_start(desktop, service):
    """Another program holds the statistics store's lock while the application starts, so
    the application runs on without it. A pomo runs out, and the application quits before
    the lock goes: the session waits for the next start. That start finds the store locked
    too; the lock goes, a pomo runs out, and both sessions reach the store beside the one
    of the first run; the end screen counts all three."""
    app = signed_in_app(desktop, service)
    first_day = pomo_runs_out_elsewhere(desktop, service, "Read the notes")
    quit_from_tray(desktop, app)
    expect(stored_sessions(desktop) == 1, "after the first run the store holds %d sessions" % stored_sessions(desktop))

    lock = sqlite3.connect(statistics_store(desktop), isolation_level=None)
    lock.execute("BEGIN IMMEDIATE")
    mark = service.mark()
    app = desktop.launch(log_name="app-locked.log")
    service.wait_for_frame("phx_join", after=mark, timeout=30)
    app.wait_for_log("Cannot open the store: database is locked")
    waiting_day = pomo_runs_out_elsewhere(desktop, service, "Plan the week")
    app.wait_for_log("Session kept in memory until the store can be opened")
    quit_from_tray(desktop, app)

    mark = service.mark()
    app = desktop.launch(log_name="app-locked-again.log")
    service.wait_for_frame("phx_join", after=mark, timeout=30)
    app.wait_for_log("Cannot open the store: database is locked")
    lock.execute("ROLLBACK")
    lock.close()

    last_day = pomo_runs_out_elsewhere(desktop, service, "Write the summary")
    desktop.tray().activate()
    today = "Sessions today, %d" % [first_day, waiting_day, last_day].count(last_day)
    desktop.accessible(today, timeout=20)
    close_panel(desktop, today)
    quit_from_tray(desktop, app)
    expect(stored_sessions(desktop) == 3, "after the last run the store holds %d sessions" % stored_sessions(desktop))


def waiting_sessions_file(desktop):
    return os.path.join(desktop.env["XDG_CONFIG_HOME"], "Wendelbrook", "statistics-waiting.json")


def peak_memory_mib(pid):
    """The most memory the process has held at once (its resident set's high-water mark)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    raise JourneyFailure("no VmHWM for process %d" % pid)


def write_many_waiting_sessions(path, count):
    """A file of sessions waiting for the store, as the application writes one, far past the
    1,000 it keeps."""
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    entry = '{"completedAt":"%s","createdAt":"%s","duration":1500,"id":"%%s","interrupted":false,' \
            '"updatedAt":"%s"}' % (when, when, when)
    with open(path, "w") as stored:
        stored.write('{"sessions":[')
        stored.write(",".join(entry % ("%08X-0000-4000-8000-000000000000" % n) for n in range(count)))
        stored.write('],"version":1}')


@journey
def waiting_file_not_a_file(desktop, service):
    """Where the sessions that waited for the statistics store are kept stands something the
    application never wrote: a FIFO no program writes into, a link to /dev/zero, a file of
    200,000 sessions. Each time the application starts, joins the lobby without taking more
    memory than a start with no such thing, keeps it aside unread, and a SIGTERM (the
    session's logout) ends it cleanly."""
    # The plain start is measured once the dropdown has been made ahead of its first open, a
    # few seconds in: the most a start holds before anything is asked of it. A start measured
    # on joining holds as much, or less where a slow machine reads it before the dropdown is
    # made (30 MiB and more in a sanitized build).
    app = signed_in_app(desktop, service, args=["--debug"])
    app.wait_for_log("Dropdown made ahead of its first open", timeout=60)
    baseline = peak_memory_mib(app.process.pid)
    app.terminate()
    app.assert_exits_cleanly()

    path = waiting_sessions_file(desktop)
    for name, make in (("fifo", lambda: os.mkfifo(path, 0o600)),
                       ("zero", lambda: os.symlink("/dev/zero", path)),
                       ("large", lambda: write_many_waiting_sessions(path, 200000))):
        make()
        mark = service.mark()
        app = desktop.launch(log_name="app-%s.log" % name)
        service.wait_for_frame("phx_join", after=mark, timeout=30)
        service.wait_for_frame("sync", after=mark)
        app.wait_for_log("Waiting sessions unreadable")
        expect(not os.path.lexists(path), "the %s is still where the waiting sessions are kept" % name)
        peak = peak_memory_mib(app.process.pid)
        expect(peak < baseline + 32, "with the %s the application took up to %d MiB, against %d MiB without"
               % (name, peak, baseline))
        app.terminate()
        app.assert_exits_cleanly()


@journey
def settings_file_not_a_file(desktop, service):
    """Where the settings are kept stands something the application never wrote: a FIFO no
    program writes into, a link to /dev/zero. Each time the application keeps it aside unread
    and starts as on a first run: it joins the lobby, its tray item appears, the welcome window
    shows and opens the dropdown, and a SIGTERM (the session's logout) ends it cleanly."""
    desktop.store_token(service.token)
    path = desktop.settings_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for name, make, kept in (("fifo", lambda: os.mkfifo(path, 0o600), ".unreadable"),
                             ("zero", lambda: os.symlink("/dev/zero", path), ".unreadable.1")):
        # The settings the run before wrote.
        if os.path.lexists(path):
            os.remove(path)
        make()
        before = os.lstat(path)
        mark = service.mark()
        app = desktop.launch(log_name="app-%s.log" % name)
        service.wait_for_frame("phx_join", after=mark, timeout=30)
        service.wait_for_frame("sync", after=mark)
        app.wait_for_log("Settings file unreadable (not a regular file); kept aside")
        expect(os.lstat(path + kept).st_ino == before.st_ino, "the %s was not kept aside as %s" % (name, kept))
        desktop.tray()
        # (Ended with the welcome window open, a sanitized application reports the QML data Qt
        # loses of a switch there, with what hangs off it.)
        desktop.click(desktop.accessible("Show me", "push button", timeout=30))
        desktop.window_showing("Start a session", "push button")
        app.terminate()
        app.assert_exits_cleanly()


@journey
def pomo_ended_by_the_service(desktop, service):
    """The service runs the user's pomo out on its own clock and says it is gone: 20 ms after
    its end here, then a second before it (the service's clock ahead). Each time the pomo
    completes here as at the end of its countdown, once: the "Session complete" card asks about
    its task, a notification comes and the store keeps the session. A pomo the service ends
    five minutes before its end was ended on another device: its countdown stops, and that is all."""
    app = signed_in_app(desktop, service, {"wendelbrook.endOfPomoStyle": "interrupting"})
    tray = desktop.tray()
    early = service.start_pomo_elsewhere(305, "Plan the week")
    expect_counting_down(tray)
    service.end_own_pomo_at(time.time())
    wait_until(lambda: not counting(tray.tooltip()), 15, "the countdown of the pomo ended elsewhere to stop")

    for done, (label, from_end) in enumerate((("Read the notes", 0.02), ("Write the summary", -1.0)), start=1):
        mark = service.mark()
        # Half a second off the ticks of the countdown here (counted from the take-up), so
        # a report just after the end comes before the tick that would end the pomo here.
        pomo = service.start_pomo_elsewhere(4.5, label)
        service.end_own_pomo_at(parse_iso(pomo["ends_at"]) + from_end)
        card = desktop.window_showing("Session complete", timeout=20)
        desktop.accessible(label, "label", within=card)
        desktop.click(desktop.accessible("Yes", "push button", within=card))
        outcome = service.wait_for_frame("set_task_outcome", after=mark)["payload"]
        expect(outcome == {"task_outcome": "achieved", "pomo_id": pomo["id"]}, "the answer carried %r" % outcome)
        desktop.accessible_gone("Session complete")
        wait_until(lambda: len(desktop.notifications()) >= done, 10, "the notification of %r" % label)
    app.assert_alive("after the service ended the pomos")
    expect([n["summary"] for n in desktop.notifications()] == ["Focus Session Complete! \U0001f389"] * 2,
           "notifications posted: %r" % desktop.notifications())
    answered = [frame["payload"].get("pomo_id") for frame in service.frames_of("set_task_outcome")]
    expect(early["id"] not in answered, "the pomo ended elsewhere was asked about: %r" % answered)
    quit_from_tray(desktop, app)
    expect(stored_sessions(desktop) == 2, "the store holds %d sessions" % stored_sessions(desktop))


def follow_robin(desktop, service):
    """The application started signed in; the friend Robin's session joined from their row in
    the circle, with a task typed into the declaration. The application and its tray item."""
    service.add_friend(2, "Robin", pomo_minutes_left=20, task_label="Essay")
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    desktop.click(desktop.accessible(re.compile(r"Robin, Essay, \d+ minutes"), "push button"))
    desktop.type_into(desktop.accessible("What are you working on?", "text"), "Edit chapter two")
    desktop.key("Return")
    join = service.wait_for_frame("join_pomo")["payload"]
    expect(join == {"master_pomo_id": "friend-pomo-2", "pod": True, "task_label": "Edit chapter two"},
           "the join carried %r" % join)
    expect_counting_down(tray)
    return app, tray


@journey
def join_friend(desktop, service):
    """A friend's session is joined from their row in the circle, with a task typed into the
    declaration; END leaves it again."""
    app, tray = follow_robin(desktop, service)
    desktop.accessible("Joined Robin\u2019s session")
    desktop.click(desktop.accessible("Leave session", "push button"))
    leave = service.wait_for_frame("leave_pomo")["payload"]
    expect(leave == {"pomo_id": service.own_pomo_ids[-1]}, "the leave carried %r" % leave)
    desktop.accessible("Start a session", "push button")
    wait_until(lambda: not counting(tray.tooltip()), 5, "the tray's countdown to stop")
    app.assert_alive("after leaving")
    quit_from_tray(desktop, app)


@journey
def long_texts_in_the_circle(desktop, service):
    """A friend whose name runs to 10 MiB comes while the dropdown is open, one whose task
    label does while it is closed, each text with a control character before it: their rows
    read the first 100 characters of the name and the first 200 of the label."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    desktop.accessible("Start a session", "push button")
    long_text = 10 * 1024 * 1024
    service.add_friend(2, "\u202eRobin\n" + "n" * long_text, pomo_minutes_left=20, task_label="Essay")
    desktop.accessible(re.compile(r"Robin%s, Essay, \d+ minutes" % ("n" * 95)), "push button")
    close_panel(desktop, "Start a session")
    # One such friend at a time: the lobby's whole picture must stay within a frame.
    service.remove_friend(2)
    service.add_friend(3, "Kai", pomo_minutes_left=15, task_label="Draft\t" + "t" * long_text)
    tray.activate()
    desktop.accessible(re.compile(r"Kai, Draft%s, \d+ minutes" % ("t" * 195)), "push button")
    app.assert_alive("with the long texts in the circle")
    close_panel(desktop, "Start a session")
    quit_from_tray(desktop, app)


def outbox_events(desktop):
    """The session events waiting in the outbox's file (none without a file)."""
    path = os.path.join(desktop.env["XDG_CONFIG_HOME"], "Wendelbrook", "session-outbox.json")
    if not os.path.exists(path):
        return []
    with open(path) as stored:
        return json.load(stored).get("events", [])


@journey
def lobby_over_the_frame_cap(desktop, service):
    """A friend whose name takes the lobby's picture, and every sync's reply, over the 16 MiB
    frame cap. The application cannot take the picture: each connection ends once its sync
    has waited in vain, and the waits between connections grow (2, 4, 8 s) instead of
    starting from 2 s again. A pomo started meanwhile reaches the service once, is answered
    and leaves the outbox."""
    service.add_friend(2, "Robin " + "n" * (17 * 1024 * 1024))
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    start_pomo_by_keyboard(desktop, service, "Trim the lobby", timeout=60)
    expect_counting_down(tray)
    wait_until(lambda: not outbox_events(desktop), 60, "the start to leave the outbox")
    app.wait_for_log("Reconnecting in 8s (attempt 3)", timeout=120)
    waits = re.findall(r"Reconnecting in \d+s \(attempt \d+\)", app.log())
    expect(waits == ["Reconnecting in 2s (attempt 1)", "Reconnecting in 4s (attempt 2)",
                     "Reconnecting in 8s (attempt 3)"], "the reconnects waited: %r" % waits)
    expect("Dropped frame over the size limit" in app.log(), "the picture over the cap was not logged as dropped")
    expect(len(service.frames_of("start_pomo")) == 1, "start events: %d" % len(service.frames_of("start_pomo")))
    accepted = [upgrade for upgrade in service.upgrades if upgrade["accepted"]]
    expect(len(accepted) == 3, "connections made: %d" % len(accepted))
    app.assert_alive("with the lobby over the frame cap")
    close_panel(desktop, "End session")
    quit_in_session(desktop)


@journey
def sign_out_while_following(desktop, service):
    """"Sign out" from the tray menu while in a friend's session: the service hears the
    leave before the token is revoked and the connection closes, so it does not keep the
    signed-out user in the friend's session."""
    app, tray = follow_robin(desktop, service)
    close_panel(desktop, "Leave session")

    mark = service.mark("requests")
    tray.click_menu("Sign out")
    revoke = service.wait_for_request("DELETE", "/api/mac/session", after=mark)
    leaves = service.frames_of("leave_pomo")
    expect([leave["payload"] for leave in leaves] == [{"pomo_id": service.own_pomo_ids[-1]}],
           "leaves sent at sign-out: %r" % [leave["payload"] for leave in leaves])
    expect(leaves[0]["at"] <= revoke["at"], "the leave came after the token was revoked")
    wait_until(lambda: not service.open_lobby_connections(), 10, "the lobby connection to close")
    wait_until(lambda: not counting(tray.tooltip()), 10, "the tray's countdown to stop")
    rows = [row[1] for row in tray.menu_rows()]
    expect("Sign out" not in rows, "signed out, the menu offers %r" % rows)
    app.assert_alive("after signing out")
    quit_from_tray(desktop, app)


@journey
def dropdown_opens_at_the_tray(desktop, service):
    """The tray host tells nowhere where its item is. "Show me" in the welcome window opens
    the dropdown at the top right of the screen, not around the pointer on the button, and
    a click on the tray item there opens it in the same place; once the tray item has been
    clicked, an app link opens the dropdown where that click was."""
    app = signed_in_app(desktop, service, {"wendelbrook.welcome.hiddenOnLaunch": False})
    screen_width, screen_height = SCREEN
    show_me = desktop.accessible("Show me", "push button", timeout=30)
    desktop.click(show_me)
    at_show_me = desktop.extents(desktop.window_showing("Start a session", "push button"))
    x, y, width, height = at_show_me
    expect(screen_width - 40 <= x + width <= screen_width and y <= 40,
           "after \"Show me\" the dropdown is at %r on a %dx%d screen" % ((x, y, width, height), screen_width,
                                                                        screen_height))

    # The tray item at the top right clicked twice: the dropdown closes, and opens again
    # where it was.
    tray = desktop.tray()
    tray.activate()
    desktop.accessible_gone("Start a session")
    tray.activate()
    at_top = desktop.extents(desktop.window_showing("Start a session", "push button"))
    expect(at_top == at_show_me, "after \"Show me\" the dropdown was at %r, clicked at the top right at %r"
           % (at_show_me, at_top))

    # The tray item, in a panel along the bottom of the screen, clicked twice: the dropdown
    # closes, and opens again at the item.
    tray_point = (120, screen_height - 6)
    tray.activate(tray_point)
    desktop.accessible_gone("Start a session")
    tray.activate(tray_point)
    at_click = desktop.extents(desktop.window_showing("Start a session", "push button"))
    x, y, width, height = at_click
    expect(x <= tray_point[0] <= x + width and y + height <= tray_point[1],
           "clicked at %r, the dropdown is at %r" % (tray_point, at_click))
    desktop.click_at(900, 300)
    desktop.accessible_gone("Start a session")

    second = desktop.launch(args=["wendelbrook://open"], log_name="app-link.log")
    second.assert_exits_cleanly()
    at_link = desktop.extents(desktop.window_showing("Start a session", "push button"))
    expect(at_link == at_click, "opened by the link the dropdown is at %r, at the tray's click %r" % (at_link, at_click))
    app.assert_alive("after the link")
    quit_from_tray(desktop, app)


def compositor_lacks():
    return None if shutil.which("xcompmgr") else "the journey needs a compositing manager (xcompmgr)"


@needs(compositor_lacks)
@journey
def dropdown_alike_with_a_compositor(desktop, service):
    """A compositing manager starts while the application runs: the dropdown's window then
    holds the card's shadow around it, and the card (its controls with it) opens where it
    opened without one, 5 px under the top of the screen and 10 px inside its right edge."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    places = []
    for composited in (False, True):
        if composited:
            desktop.start_compositor()
        tray.activate()
        panel = desktop.window_showing("Start a session", "push button")
        places.append((desktop.extents(panel), desktop.extents(desktop.accessible("Start a session", "push button"))))
        close_panel(desktop, "Start a session")
    (plain, button), (shadowed, shadowed_button) = places
    screen_width, _ = SCREEN
    expect(plain[1] == 5 and plain[0] + plain[2] == screen_width - 10,
           "without a compositor the dropdown is at %r on a screen %d px wide" % (plain, screen_width))
    expect(shadowed[2] > plain[2] and shadowed[3] > plain[3],
           "with a compositor the dropdown's window (%r) has no room for a shadow beside %r" % (shadowed, plain))
    expect(shadowed_button == button,
           "with a compositor the dropdown's button is at %r, without one at %r" % (shadowed_button, button))
    app.assert_alive("with a compositor")
    quit_from_tray(desktop, app)


def web_window_process(app):
    """The pid of the web-app window's program, a child of the application; None while
    there is none."""
    return child_process(app, "wendelbrook-web")


def video_process(app):
    """The pid of the video program, a child of the application; None while there is none."""
    return child_process(app, "wendelbrook-video")


def child_process(app, program):
    """The pid of the application's child running `program`, or None."""
    path = "/proc/%d/task/%d/children" % (app.process.pid, app.process.pid)
    try:
        with open(path) as children:
            pids = [int(pid) for pid in children.read().split()]
    except OSError:
        return None
    for pid in pids:
        try:
            with open("/proc/%d/comm" % pid) as comm:
                # The kernel keeps 15 characters of a program's name.
                if comm.read().strip() == program[:15]:
                    return pid
        except OSError:
            continue
    return None


def x_frames(desktop, pid):
    """(area, frame) of the visible windows of process `pid`, from the X server: the
    window's own area and the frame the window manager put around it, as (x, y, w, h)."""
    return list(x_windows(desktop, pid).values())


def x_windows(desktop, pid):
    """x_frames by X window id."""
    search = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=desktop.env,
                            capture_output=True, text=True)
    found = {}
    for window in search.stdout.split():
        info = subprocess.run(["xwininfo", "-id", window], env=desktop.env, capture_output=True, text=True).stdout
        values = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)",
                                 info, re.MULTILINE))
        extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=desktop.env,
                                 capture_output=True, text=True).stdout
        sides = re.findall(r"-?\d+", extents.split("=", 1)[-1]) if "=" in extents else []
        if len(values) < 4 or len(sides) != 4:
            continue
        x, y, width, height = (int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                                             "Width", "Height"))
        left, right, top, bottom = (int(side) for side in sides)
        found[int(window)] = ((x, y, width, height), (x - left, y - top, width + left + right, height + top + bottom))
    return found


class WindowWatch:
    """Another X client that keeps looking at the application's windows, as assistive tools
    do: it asks X for their places and properties ten times a second until it is stopped.
    Asked back to back, each time three programs started, it took a core of its own."""

    def __init__(self, desktop, pid):
        self.desktop = desktop
        self.pid = pid
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stopped.is_set():
            x_windows(self.desktop, self.pid)
            self._stopped.wait(0.1)

    def stop(self):
        self._stopped.set()
        self._thread.join(10)


@journey
def dropdown_at_the_tray_after_a_pomo(desktop, service):
    """Round after round, a pomo runs out while the dropdown is closed: its end screen, of
    another size than the idle screen the dropdown last showed, waits for the next click on
    the tray item, and the dropdown opens with it at the tray, where the idle one opened,
    while another program watches its window."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    idle = desktop.extents(desktop.window_showing("Start a session", "push button"))
    # The dropdown is the application's only window yet; the "Session complete" card joins it.
    panel = wait_until(lambda: list(x_windows(desktop, app.process.pid)), 10, "the dropdown on the X display")
    expect(len(panel) == 1, "the dropdown alone is shown, X has %r" % x_windows(desktop, app.process.pid))
    close_panel(desktop, "Start a session")
    watch = WindowWatch(desktop, app.process.pid)
    misplaced = []
    try:
        for round in range(6):
            service.start_pomo_elsewhere(2, "Round %d" % (round + 1))
            wait_until(lambda: len(desktop.notifications()) > round, 30, "pomo %d to run out" % (round + 1))
            tray.activate()
            ended = desktop.window_showing("Start break", "push button")
            width = desktop.extents(ended)[2]
            # The right edge and the top edge of the idle dropdown's: both hang from the tray.
            expected = (idle[0] + idle[2] - width, idle[1])

            def place():
                return x_windows(desktop, app.process.pid).get(panel[0], (None,))[0]
            try:
                wait_until(lambda: (place() or ())[:3] == expected + (width,), 30,
                           "the dropdown of round %d at %r" % (round + 1, expected))
            except JourneyFailure:
                misplaced.append((round + 1, place()))
            # Back to the idle screen, which the next pomo's end replaces while it is hidden.
            desktop.click(desktop.accessible("Close", "push button", within=ended))
            summary = wait_until(lambda: ("idle" if find_accessible("Start a session", "push button", ended) else
                                          "summary" if find_accessible("Good session.", None, ended) else None),
                                 10, "the screen after the time-up screen") == "summary"
            if summary:
                desktop.click(desktop.accessible("Close", "push button", within=ended))
            close_panel(desktop, "Start a session")
            app.assert_alive("after round %d" % (round + 1))
    finally:
        watch.stop()
    expect(not misplaced, "the idle dropdown opened at %r; the end screen's right and top edges were at the same "
           "place in %d of 6 rounds, X showed the others at %r" % (idle, 6 - len(misplaced), misplaced))
    quit_from_tray(desktop, app)


class StructureWatch:
    """What X tells another client of one window's mapping and sizes (xev), in order:
    ("map",), ("unmap",) and ("size", width, height) events."""

    READY = "_WENDELBROOK_JOURNEY_WATCHING"

    def __init__(self, desktop, window):
        # The size it has now, while nothing changes it: the size it is mapped at unless
        # something changes it before.
        info = subprocess.run(["xwininfo", "-id", str(window)], env=desktop.env, capture_output=True,
                              text=True).stdout
        width, height = (int(re.search(r"^\s*%s:\s*(\d+)" % label, info, re.MULTILINE).group(1))
                         for label in ("Width", "Height"))
        # Line-buffered, or xev's events wait in its output buffer.
        self._process = subprocess.Popen(["stdbuf", "-oL", "xev", "-id", str(window), "-event", "structure",
                                          "-event", "property"], env=desktop.env, stdout=subprocess.PIPE, text=True)
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._events = [("size", width, height)]
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        # xev listens once it sees a property of ours change on the window; until then a
        # mapping would go unseen.
        for attempt in range(100):
            subprocess.run(["xprop", "-id", str(window), "-f", self.READY, "32c", "-set", self.READY, str(attempt)],
                           env=desktop.env, check=True, timeout=10)
            if self._ready.wait(0.1):
                break
        else:
            raise JourneyFailure("xev did not start watching the window")

    def _read(self):
        for line in self._process.stdout:
            event = None
            if line.startswith("MapNotify event"):
                event = ("map",)
            elif line.startswith("UnmapNotify event"):
                event = ("unmap",)
            elif "(%s)" % self.READY in line:
                self._ready.set()
            else:
                size = re.search(r"width (\d+), height (\d+)", line)
                if size:
                    event = ("size", int(size.group(1)), int(size.group(2)))
            if event:
                with self._lock:
                    self._events.append(event)

    def events(self):
        with self._lock:
            return list(self._events)

    def stop(self):
        self._process.terminate()
        self._process.wait(5)
        self._thread.join(5)


def mapped_sizes(events, since):
    """(size mapped at, the sizes taken after it while mapped, in order) for the first
    mapping in `events` from index `since` on; None before it is mapped."""
    maps = [index for index, event in enumerate(events) if event == ("map",) and index >= since]
    if not maps:
        return None
    before = [event[1:] for event in events[:maps[0]] if event[0] == "size"]
    unmapped = next((index for index, event in enumerate(events) if event == ("unmap",) and index > maps[0]),
                    len(events))
    return before[-1] if before else None, [event[1:] for event in events[maps[0]:unmapped] if event[0] == "size"]


@journey
def dropdown_sized_before_it_shows(desktop, service):
    """A friend comes, and goes again, while the dropdown is closed: the friends list brings
    its rows up to date only while it can be seen, yet the dropdown that a click on the tray
    item at the bottom of the screen opens is mapped at the size it keeps. A dropdown
    resized after X mapped it is resized while the window manager takes it in, and above a
    tray at the bottom its top edge jumps."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray_point = (120, SCREEN[1] - 6)
    tray.activate(tray_point)
    desktop.window_showing("Start a session", "push button")
    panel = wait_until(lambda: list(x_windows(desktop, app.process.pid)), 10, "the dropdown on the X display")
    expect(len(panel) == 1, "the dropdown alone is shown, X has %r" % x_windows(desktop, app.process.pid))
    desktop.click_at(900, 300)
    desktop.accessible_gone("Start a session")
    watch = StructureWatch(desktop, panel[0])
    resized = []
    try:
        for round in range(2):
            for change, focusing in (("came", True), ("left", False)):
                if focusing:
                    service.add_friend(2, "Robin", pomo_minutes_left=20, task_label="Essay")
                else:
                    service.remove_friend(2)
                # The tray item tells whether a friend focuses: the application has the change.
                wait_until(lambda: ("A friend is focusing" in tray.tooltip()) == focusing, 10,
                           "the tray item to tell that Robin %s" % change)
                since = len(watch.events())
                tray.activate(tray_point)
                window = desktop.window_showing("Start a session", "push button")
                robin = re.compile(r"Robin, Essay")
                wait_until(lambda: (find_accessible(robin, None, window) is not None) == focusing, 10,
                           "Robin's row to %s" % ("show" if focusing else "go"))

                # Settled: X has the window at the size the application gives it.
                looked = {}

                def settled():
                    seen = looked["X"] = mapped_sizes(watch.events(), since)
                    size = looked["application"] = tuple(desktop.extents(window)[2:])
                    return seen if seen and (seen[1] or [seen[0]])[-1] == size else None
                try:
                    mapped_at, after = wait_until(settled, 10, "X to show the dropdown at its size")
                except JourneyFailure as failure:
                    raise JourneyFailure("%s (last: %r)" % (failure, looked)) from None
                late = [size for size in after if size != mapped_at]
                if late:
                    resized.append((round + 1, "Robin " + change, mapped_at, late))
                desktop.click_at(900, 300)
                desktop.accessible_gone("Start a session")
                app.assert_alive("after Robin %s in round %d" % (change, round + 1))
    finally:
        watch.stop()
    expect(not resized, "the dropdown was resized after it was mapped: %r" % resized)
    quit_from_tray(desktop, app)


@journey
def web_app(desktop, service):
    """"Open Wendelbrook" shows the web app signed in through a one-time code; closed with
    the window manager and opened again three times, every code request carries the stored
    token, every window stays until it is closed, lies on the screen with its title bar and
    opens where the last one was closed."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    screen = (0, 0) + SCREEN
    closed_at = None
    # Each opening starts the window's own program, and with it the web engine: under the
    # sanitizers on a busy two-core machine that alone takes most of a minute.
    starting = 120
    for opening in range(4):
        mark = service.mark("requests")
        tray.click_menu("Open Wendelbrook")
        code_request = service.wait_for_request("POST", "/api/mac/web-session-codes", after=mark, timeout=starting)
        expect(code_request["headers"].get("authorization") == "Bearer " + service.token,
               "opening %d asked for a code with %r" % (opening + 1, code_request["headers"].get("authorization")))
        code = json.loads(code_request["answer"])["code"]
        redeem = service.wait_for_request("POST", "/mac/web-session", after=mark, timeout=starting)
        fields = urllib.parse.parse_qs(redeem["body"].decode())
        expect(fields == {"code": [code], "return_to": ["/dashboard"]} and
               redeem["headers"].get("x-wendelbrook-shell") == "1" and "authorization" not in redeem["headers"],
               "opening %d redeemed with %r, headers %r" % (opening + 1, fields, redeem["headers"]))
        window = desktop.window_showing("Wendelbrook", "filler", timeout=starting)
        app.assert_alive("with the web app open")
        pid = wait_until(lambda: web_window_process(app), 10, "the web window's program")
        frames = wait_until(lambda: x_frames(desktop, pid), 10, "the web app window on the X display")
        expect(len(frames) == 1, "opening %d shows the windows %r" % (opening + 1, frames))
        area, frame = frames[0]
        expect(frame[0] >= screen[0] and frame[1] >= screen[1] and frame[0] + frame[2] <= screen[2] and
               frame[1] + frame[3] <= screen[3],
               "opening %d: the window's frame %r is not on the %dx%d screen" % ((opening + 1, frame) + SCREEN))
        expect(closed_at is None or area == closed_at,
               "opening %d: the window opened at %r, closed at %r" % (opening + 1, area, closed_at))
        # The page has loaded, and the window is still there: its program did not end.
        expect(web_window_process(app) == pid and x_frames(desktop, pid) == frames,
               "opening %d: the window went by itself" % (opening + 1))
        closed_at = area
        desktop.close_window(window)
        wait_until(lambda: not desktop.find_window("Wendelbrook", "filler"), 10, "the web app window to close")
        wait_until(lambda: web_window_process(app) != pid, 15, "the web window's program to end")
    codes = service.requests_to("POST", "/api/mac/web-session-codes")
    # Which code each opening asked for and which it redeemed, in the order the service saw
    # them: an extra code shows where it came from (the window's log has the rest).
    expect(len(codes) == 4, "code requests: %d; the codes and their redeems: %s" % (len(codes), [
        "%.2f %s %s" % (request["at"] - codes[0]["at"], request["path"], request["answer"].decode()
                        if request["path"] == "/api/mac/web-session-codes" else request["body"].decode())
        for request in sorted(codes + service.requests_to("POST", "/mac/web-session"), key=lambda r: r["index"])]))
    expect(not service.requests_to("POST", "/api/mac/login-requests"), "the web app asked for a new sign-in")
    app.assert_alive("after the web app windows")
    quit_from_tray(desktop, app)


@journey
def preferences(desktop, service):
    """Every tab of the preferences opened; the Account tab signs out, and nothing of the
    account stays behind. About, from the tray menu, is a dialog."""
    app = signed_in_app(desktop, service)
    desktop.tray().click_menu("Settings\u2026")
    window = desktop.window_showing("Wendelbrook Preferences")
    for tab, shows in (("General", "Launch at login"), ("Account", "Appear offline to everyone"), ("Timer", "Duration"),
                       ("Audio", "Volume"), ("Updates", "Version: 1.0.0 (1)"), ("Account", "Sign out")):
        desktop.click(desktop.accessible(tab, "page tab", within=window))
        desktop.accessible(shows, within=window)
    mark = service.mark("requests")
    desktop.click(desktop.accessible("Sign out", "push button", within=window))
    revoke = service.wait_for_request("DELETE", "/api/mac/session", after=mark)
    expect(revoke["headers"].get("authorization") == "Bearer " + service.token,
           "the token was revoked with %r" % revoke["headers"].get("authorization"))
    desktop.accessible("Log in", "push button", within=window)
    wait_until(lambda: not service.open_lobby_connections(), 10, "the lobby connection to close")
    wait_until(lambda: not desktop.stored_token(), 10, "the token to leave the keychain")
    rows = [row[1] for row in desktop.tray().menu_rows()]
    expect("Sign out" not in rows and "Open Wendelbrook" not in rows, "signed out, the menu offers %r" % rows)
    app.assert_alive("after signing out")
    # About reaches a screen reader as a dialog, and Escape closes it.
    desktop.tray().click_menu("About Wendelbrook")
    about = wait_until(lambda: desktop.find_window("About Wendelbrook"), 15, "the About window")
    expect(about.getRoleName() == "dialog", "About reaches a screen reader as a %r" % about.getRoleName())
    desktop.wait_active(about)
    desktop.key("Escape")
    wait_until(lambda: desktop.find_window("About Wendelbrook") is None, 10, "About to close")
    quit_from_tray(desktop, app)


@journey
def quitting(desktop, service):
    """Quit while hosting asks first (Cancel keeps the session, Quit ends the application);
    SIGTERM with every debug category on ends it cleanly too."""
    app, tray = hosting_a_pomo(desktop, service)
    ask_again_while_asking(desktop, app)
    cancel_then_quit(desktop, app)
    # Quitting leaves the pomo to the service.
    expect(not service.frames_of("end_pomo"), "quitting ended the pomo: %r" % service.frames_of("end_pomo"))

    # Started again, the application takes the pomo up from the service.
    mark = service.mark()
    # Debug logging on, ours and Qt's: Qt's messages then pass through our router up to the
    # very end of the process.
    app = desktop.launch(args=["--debug"], env={"QT_LOGGING_RULES": "*.debug=true"}, log_name="app-debug.log")
    service.wait_for_frame("phx_join", after=mark, timeout=30)
    expect_counting_down(desktop.tray())
    app.terminate()
    app.assert_exits_cleanly()
    expect(re.search(r"^qt\.[a-z.]+: ", app.log(), re.MULTILINE), "no debug lines of Qt's were logged")


def minimise(desktop, question):
    asked = desktop.x_window(question)
    desktop.xdotool("windowminimize", asked)
    wait_until(lambda: not desktop.x_viewable(asked), 10, "the question to be minimised")
    return asked


@journey
def windows_wait_for_the_question(desktop, service):
    """While the quit question waits, minimised, a click on the tray item and the tray menu's
    Settings… bring it back in front instead of opening their windows, and a label typed
    then neither quits nor ends the pomo; "Sign out" from the tray menu ends the pomo, and the
    question about it closes."""
    app, tray = hosting_a_pomo(desktop, service)

    tray.click_menu("Quit Wendelbrook")
    question = desktop.window_showing("Quit Wendelbrook?")
    for way_in in (tray.activate, lambda: tray.click_menu("Settings\u2026")):
        asked = minimise(desktop, question)
        way_in()
        wait_until(lambda: desktop.x_viewable(asked), 10, "the question to come back")
        desktop.wait_active(question)
        expect(desktop.find_window("End session", "push button") is None, "the dropdown opened under the question")
        expect(desktop.find_window("Wendelbrook Preferences") is None, "the preferences opened under the question")
    # Typed as into the dropdown's task field, which the user meant to reach.
    desktop.type("New label")
    desktop.key("Return")
    desktop.accessible("Quit Wendelbrook?", within=question)
    app.assert_alive("after typing into the question brought forward")
    expect_counting_down(tray)
    expect(not service.frames_of("end_pomo"), "typing ended the pomo: %r" % service.frames_of("end_pomo"))

    mark = service.mark("requests")
    tray.click_menu("Sign out")
    service.wait_for_request("DELETE", "/api/mac/session", after=mark)
    desktop.accessible_gone("Quit Wendelbrook?")
    wait_until(lambda: not counting(tray.tooltip()), 10, "the tray's countdown to stop")
    # Until the sign-out has forgotten the user, the session stands as theirs.
    app.wait_for_log("Logged out - token and user data cleared")
    app.assert_alive("after signing out with the question open")
    quit_from_tray(desktop, app)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def expect_question_in_view(desktop, question, card):
    """The question's window is above the card's and no window covers any of it, and its title
    bar shows its title whole; the screen as it is then goes beside the logs."""
    asked, floating = desktop.x_window(question), desktop.x_window(card)
    stack = desktop.x_stacking()
    expect(asked in stack and floating in stack, "the window manager stacks %r; the question is %#x, the card %#x"
           % ([hex(wid) for wid in stack], asked, floating))
    frame, _ = desktop.x_frame(asked)
    covering = [(hex(wid), desktop.x_frame(wid)[0]) for wid in stack[stack.index(asked) + 1:]
                if overlaps(desktop.x_frame(wid)[0], frame)]
    desktop.screenshot(os.path.join(desktop.run_dir, "question-and-card.png"))
    expect(stack.index(asked) > stack.index(floating),
           "the question (%#x at %r) is under the card (%#x at %r)" % (asked, frame, floating,
                                                                       desktop.x_frame(floating)[0]))
    expect(not covering, "the question at %r is covered by %r" % (frame, covering))
    title = desktop.x_title(asked)
    label, text = desktop.title_label_width(asked), desktop.title_text_width(title)
    expect(label is not None and label - 4 >= text,
           "the question's title bar (frame %r) writes its title %r (%d px in %s) in a label %r px wide"
           % (frame, title, text, desktop.window_manager_title_font(), label))


@journey
def quitting_above_the_card(desktop, service):
    """A pomo runs out and its "Session complete" card stays; another pomo is started from the
    dropdown's end screen. Quit from the tray menu asks above the card, whole: no window covers
    the question, its title bar shows its title uncut, Cancel keeps the pomo and Quit ends."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    service.start_pomo_elsewhere(3, "Read the notes")
    card = desktop.window_showing("Session complete", timeout=20)
    tray.activate()
    desktop.click(desktop.accessible("Start another", "push button", timeout=20))
    desktop.click(desktop.accessible("Start session", "push button"))
    service.wait_for_frame("start_pomo")
    close_panel(desktop, "End session")
    expect_counting_down(tray)
    desktop.accessible("Session complete", within=card)
    cancel_then_quit(desktop, app, lambda question: expect_question_in_view(desktop, question, card))


SUBPIXEL_FONTS = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
<include ignore_missing="yes">/etc/fonts/fonts.conf</include>
<match target="font"><edit name="rgba" mode="assign"><const>rgb</const></edit></match>
</fontconfig>
"""


@journey
def web_app_unavailable(desktop, service):
    """"Open Wendelbrook" while the service hands out no code: the window says it cannot reach
    the service, under a heading, in text as grey as the application's own, also for a user
    whose font settings ask for sub-pixel antialiasing."""
    fonts = os.path.join(desktop.run_dir, "fonts.conf")
    with open(fonts, "w") as config:
        config.write(SUBPIXEL_FONTS)
    desktop.store_token(service.token)
    desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True})
    service.web_code_refusal = 503
    app = desktop.launch(env={"FONTCONFIG_FILE": fonts})
    service.wait_for_frame("phx_join", timeout=30)
    desktop.tray().click_menu("Open Wendelbrook")
    # The window is the web-app window's program's, an application of its own.
    window = desktop.window_showing("Can\u2019t reach Wendelbrook", timeout=30)
    title = desktop.accessible("Can\u2019t reach Wendelbrook", within=window)
    spoken = desktop.spoken(title)
    expect(spoken["role"] == "heading", "the failure's title is read as a %r" % spoken["role"])
    # The title and the text under it, down to above the button. Three of the title's heights:
    # the box the window's program reports can sit a title bar above what it draws.
    x, y, width, height = spoken["box"]
    area = (x, y, width, height * 3)
    inked, off_grey = wait_until(lambda: (lambda counts: counts if counts[0] > 500 else None)(desktop.text_pixels(area)),
                                 10, "the title to be drawn in %r" % (area,))
    expect(off_grey == 0, "%d of the %d drawn pixels of the text in %r are coloured" % (off_grey, inked, area))
    app.assert_alive("with the failing web app window open")
    desktop.close_window(window)
    wait_until(lambda: not desktop.find_window(window.name), 10, "the web app window to close")
    quit_from_tray(desktop, app)


@journey
def spoken_controls(desktop, service):
    """What a screen reader is told: the circle's title is a heading, a friend's row is a button
    only when their session can be joined, the menu chevron's box is its click target, the task
    field is reached again by Tab and Shift+Tab, and a disabled button says so."""
    service.add_friend(2, "Robin", pomo_minutes_left=20, task_label="Essay")
    service.add_friend(3, "Kai")
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    heading = desktop.spoken(desktop.accessible("YOUR CIRCLE"))
    expect(heading["role"] == "heading", "YOUR CIRCLE is read as a %r" % heading["role"])
    for pattern, joinable in ((r"Robin, Essay, \d+ minutes", True), (r"Kai, ", False)):
        row = desktop.spoken(desktop.accessible(re.compile(pattern)))
        presses = any(action.lower() == "press" for action in row["actions"])
        expect((row["role"], presses) == (("push button", True) if joinable else ("label", False)),
               "the row %r is read as a %r with actions %r" % (pattern, row["role"], row["actions"]))
    menu = desktop.spoken(desktop.accessible("Menu", "push button"))
    expect(menu["box"][2:] == (24, 24), "the menu chevron's box is %r" % (menu["box"],))

    desktop.click(desktop.accessible("Start a session", "push button"))
    field = desktop.accessible("What are you working on?", "text")
    wait_until(lambda: desktop.spoken(field)["focused"], 10, "the task field to take the keyboard")
    for key in ("Tab", "shift+Tab"):
        desktop.key(key)
        wait_until(lambda: not desktop.spoken(field)["focused"], 5, "%s to leave the task field" % key)
        for _ in range(6):
            if desktop.spoken(field)["focused"]:
                break
            desktop.key(key)
            time.sleep(0.2)
        expect(desktop.spoken(field)["focused"], "%s never came back to the task field" % key)
    desktop.click(desktop.accessible("Cancel", "push button"))
    close_panel(desktop, "Start a session")

    tray.click_menu("Settings\u2026")
    window = desktop.window_showing("Wendelbrook Preferences")
    desktop.click(desktop.accessible("Updates", "page tab", within=window))
    check = desktop.spoken(desktop.accessible("Check for Updates\u2026", "push button", within=window))
    if find_accessible("Updates are off in this build.", None, window) is not None:
        expect(not check["enabled"] and not check["actions"],
               "the disabled check is read as enabled %r with actions %r" % (check["enabled"], check["actions"]))
    else:
        expect(check["enabled"], "the check for updates is read as disabled")
    app.assert_alive("after reading the controls")
    quit_from_tray(desktop, app)


# --- a video call between two applications, each on a desktop of its own (peer.py)

PEER_ID = 2
PEER_NAME = "Robin"
# Each camera films a ball of its own colour moving over black: a tile that shows the other
# camera's colour shows the other person's video, and while its ball moves, live.
OWN_COLOUR, PEER_COLOUR = "green", "red"
BALLS = {"green": 0xff00ff00, "red": 0xffff0000}
# The stand-in camera plugin's camera (tests/Video/WebRTC/TestCameraPlugin.cpp), as the only
# one GStreamer lists.
CAMERA_CAPS = "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;" \
              "video/x-raw,format=YUY2,width=320,height=240,framerate={30/1,15/1}"
REAL_CAMERA_PROVIDERS = ("v4l2deviceprovider", "pipewiredeviceprovider", "libcameraprovider",
                         "uvch264deviceprovider", "decklinkdeviceprovider")


def camera_lacks():
    if not os.path.isdir(os.environ.get("WENDELBROOK_TEST_CAMERA_PLUGIN_DIR", "")):
        return "the journey needs the stand-in camera plugin (WENDELBROOK_TEST_CAMERA_PLUGIN_DIR)"
    return None


def video_call_lacks():
    if camera_lacks():
        return camera_lacks()
    # Both applications offer their host addresses only, and GStreamer's ICE agent leaves
    # the loopback interface out.
    listed = subprocess.run(["ip", "-o", "address", "show", "scope", "global"], capture_output=True, text=True)
    if listed.returncode != 0 or not listed.stdout.strip():
        return "the video call needs a network address other than loopback for the two applications to meet on"
    return None


def with_camera(desktop, colour):
    """The environment that gives an application the stand-in camera filming `colour`."""
    return {"GST_PLUGIN_PATH_1_0": os.environ["WENDELBROOK_TEST_CAMERA_PLUGIN_DIR"],
            "GST_REGISTRY_1_0": os.path.join(desktop.run_dir, "gstreamer-registry.bin"),
            "GST_PLUGIN_FEATURE_RANK": ",".join(provider + ":NONE" for provider in REAL_CAMERA_PROVIDERS),
            "WENDELBROOK_TEST_CAMERAS": "Journey Camera|videotestsrc is-live=true pattern=ball foreground-color=%d|%s"
                                        "|properties,device.api=test" % (BALLS[colour], CAMERA_CAPS)}


def in_colour(pixel, colour):
    red, green, blue = pixel
    if colour == "red":
        return red > 140 and green < 100 and blue < 100
    return green > 140 and red < 100 and blue < 100


def ball_pixels(desktop, box, colour):
    """Where on the screen, inside box, the pixels of the ball of `colour` are."""
    width, height, rows = desktop.screen_rows()
    x, y, box_width, box_height = box
    found = set()
    for row_y in range(max(0, y), min(height, y + box_height)):
        row = rows[row_y]
        for column in range(max(0, x), min(width, x + box_width)):
            if in_colour(row[column * 3:column * 3 + 3], colour):
                found.add((column, row_y))
    return frozenset(found)


@peer_step
def launch_with_camera(desktop, token, colour, settings, log_name):
    """The application started signed in with `token`, filming a ball of `colour`."""
    desktop.store_token(token)
    desktop.write_settings(dict({"wendelbrook.welcome.hiddenOnLaunch": True}, **settings))
    desktop.launch(env=with_camera(desktop, colour), log_name=log_name)


@peer_step
def switch_camera(desktop, on):
    """The camera switch of the dropdown's video card flipped to `on`; the dropdown closed."""
    import pyatspi
    desktop.tray().activate()
    panel = desktop.window_showing("Camera", timeout=30)
    switch = desktop.accessible("Camera", within=panel)
    if switch.getState().contains(pyatspi.STATE_CHECKED) != on:
        desktop.click(switch)
        # The switch shows what the video session says: on as soon as the camera starts.
        wait_until(lambda: switch.getState().contains(pyatspi.STATE_CHECKED) == on, 30,
                   "the camera switch to show the camera %s" % ("on" if on else "off"))
    close_panel(desktop, "Camera")


def checked(accessible):
    import pyatspi
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


@needs(camera_lacks)
@journey
def accessible_switches(desktop, service):
    """The switches toggled as a screen reader or switch access toggles them (AT-SPI's
    Toggle and Press), never with the pointer: the camera starts and stops, the public-space
    choice is sent to the others, the completion sound is turned off in the settings."""
    service.video = True
    app = signed_in_app(desktop, service, env=with_camera(desktop, OWN_COLOUR))
    service.start_pomo_elsewhere(20 * 60, "Read the chapter")
    desktop.tray().activate()
    panel = desktop.window_showing("Camera", timeout=30)
    camera = desktop.accessible("Camera", within=panel)
    expect(not checked(camera), "the camera switch shows on before it was touched")

    mark = service.mark()
    desktop.act(camera, "Toggle")
    service.wait_for_frame("video_state", user=SELF_ID, after=mark, payload={"on": True, "public": False},
                           timeout=60)
    expect(video_process(app), "the camera runs without the video program")
    wait_until(lambda: checked(camera), 10, "the camera switch to show the camera on")

    public = desktop.accessible("I'm in a public space", within=panel)
    mark = service.mark()
    desktop.act(public, "Toggle")
    service.wait_for_frame("video_state", user=SELF_ID, after=mark, payload={"on": True, "public": True})
    wait_until(lambda: checked(public), 10, "the public-space switch to show it is chosen")
    wait_until(lambda: desktop.read_settings().get("videoPublic") is True, 10, "the public-space choice to be kept")

    mark = service.mark()
    desktop.act(camera, "Press")
    service.wait_for_frame("video_state", user=SELF_ID, after=mark, payload={"on": False, "public": True})
    wait_until(lambda: not checked(camera), 10, "the camera switch to show the camera off")
    close_panel(desktop, "Camera")

    desktop.tray().click_menu("Settings\u2026")
    window = desktop.window_showing("Wendelbrook Preferences")
    desktop.click(desktop.accessible("Audio", "page tab", within=window))
    sound = desktop.accessible("Play completion sound", within=window)
    expect(checked(sound), "the completion sound shows off before it was touched")
    desktop.act(sound, "Toggle")
    wait_until(lambda: desktop.read_settings().get("wendelbrook.playCompletionSound") is False, 10,
               "the completion sound to be turned off in the settings")
    expect(not checked(sound), "the completion sound's switch shows on after it was turned off")
    app.assert_alive("after the switches")
    quit_in_session(desktop)


@journey
def accessible_sliders(desktop, service):
    """Preferences' sliders moved as a screen reader moves them (AT-SPI's Increase and
    Decrease, and its Value interface), never with the pointer: each move is in the settings
    at once, and the slider tells its range and step."""
    desktop.write_settings({"wendelbrook.welcome.hiddenOnLaunch": True, "wendelbrook.soundVolume": 0.5})
    app = desktop.launch()
    desktop.tray().click_menu("Settings\u2026")
    window = desktop.window_showing("Wendelbrook Preferences")

    def stored(key, expected):
        wait_until(lambda: abs(desktop.read_settings().get("wendelbrook." + key, -1) - expected) < 1e-6, 10,
                   "%s to be stored as %r (it is %r)" % (key, expected, desktop.read_settings().get("wendelbrook." + key)))

    # The tab, the slider, its setting, its range and step, where it stands, one step up
    # and one down as stored, and a value set through the Value interface and as stored.
    sliders = (("Timer", "Duration", "pomoDuration", (5, 60, 5), 25, 1800, 1200, 45, 2700),
               ("Audio", "Volume", "soundVolume", (0, 1, 0), 0.5, 0.6, 0.4, 0.25, 0.25))
    for tab, name, key, told, standing, up, down, chosen, kept in sliders:
        desktop.click(desktop.accessible(tab, "page tab", within=window))
        slider = desktop.accessible(name, "slider", within=window)
        value = slider.queryValue()
        shown = (value.minimumValue, value.maximumValue, value.minimumIncrement)
        expect(shown == told, "the %s slider tells its range and step as %r" % (name, shown))
        expect(value.currentValue == standing, "the %s slider stands at %r before it was touched"
               % (name, value.currentValue))
        desktop.act(slider, "Increase")
        stored(key, up)
        desktop.act(slider, "Decrease")
        desktop.act(slider, "Decrease")
        stored(key, down)
        value.currentValue = chosen
        stored(key, kept)
        expect(value.currentValue == chosen, "the %s slider stands at %r after %r was set"
               % (name, value.currentValue, chosen))
    app.assert_alive("after the sliders")
    quit_from_tray(desktop, app)


@journey
def accessible_buttons(desktop, service):
    """The dropdown's buttons pressed as a screen reader or switch access presses them (AT-SPI's
    Press), never with the pointer: Settings in the menu opens the preferences, whose tabs take
    a Press too; a pomo is started; Quit in the menu asks, Cancel keeps the pomo and Quit ends
    the application."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    panel = desktop.window_showing("Start a session", "push button")
    desktop.act(desktop.accessible("Menu", "push button", within=panel), "Press")
    desktop.act(desktop.accessible("Settings", "push button", within=panel), "Press")
    window = desktop.window_showing("Wendelbrook Preferences")
    desktop.act(desktop.accessible("Audio", "page tab", within=window), "Press")
    desktop.accessible("Volume", within=window)
    # The preferences took the dropdown's place.
    desktop.accessible_gone("Menu", "push button")
    # It opens again on the menu, which Done leaves.
    tray.activate()
    panel = desktop.window_showing("Done", "push button")
    desktop.act(desktop.accessible("Done", "push button", within=panel), "Press")
    desktop.act(desktop.accessible("Start a session", "push button", within=panel), "Press")
    desktop.act(desktop.accessible("Start session", "push button", within=panel), "Press")
    service.wait_for_frame("start_pomo")
    desktop.act(desktop.accessible("Menu", "push button", within=panel), "Press")
    for answer in ("Cancel", "Quit"):
        # The menu's Quit, then the question's, drawn over the menu and read after it.
        desktop.act(desktop.accessible("Quit", "push button", within=panel), "Press")
        desktop.accessible("Quit Wendelbrook?", "heading", within=panel)
        desktop.act(last_accessible(answer, "push button", panel), "Press")
        if answer == "Cancel":
            desktop.accessible_gone("Quit Wendelbrook?", within=panel)
            app.assert_alive("after Cancel")
            expect_counting_down(tray)
    app.assert_exits_cleanly()
    expect(not service.frames_of("end_pomo"), "quitting ended the pomo: %r" % service.frames_of("end_pomo"))


def last_accessible(name, role, within):
    found = [node for role_name, element_name, node in walk(within) if (role_name, element_name) == (role, name)]
    expect(found, "no %s named %r shows" % (role, name))
    return found[-1]


@peer_step
def see_live_video(desktop, label, colour, timeout=60):
    """The picture-in-picture tile spoken as `label` shows the other camera: its ball, of
    `colour`, moving."""
    seen = []

    def moved():
        # Looked up each time: a tile that is replaced (its link was) is another element.
        tile = find_accessible(label, None, None)
        try:
            box = desktop.extents(tile) if tile is not None else None
        except Exception:
            box = None
        # Too few: no picture yet, or the ball is behind the own picture's inset.
        spots = ball_pixels(desktop, box, colour) if box else frozenset()
        if len(spots) < 20:
            return False
        seen.append(spots)
        return len(set(seen)) > 1
    wait_until(moved, timeout, "the tile %r to show a %s ball moving" % (label, colour), interval=0.2)


@peer_step
def shows(desktop, name):
    """Whether a control named `name` shows."""
    return find_accessible(name, None, None) is not None


@peer_step
def quit_in_session(desktop):
    """Quit from the tray menu while in a session: asked, and answered "Quit"."""
    desktop.tray().click_menu("Quit Wendelbrook")
    question = desktop.window_showing("Quit Wendelbrook?")
    desktop.click(desktop.accessible("Quit", "push button", within=question))
    desktop.apps[-1].assert_exits_cleanly()


def is_running(pid):
    """Whether process `pid` is there and not a zombie nobody reaped yet."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except OSError:
        return False


@peer_step
def kill_app(desktop):
    """Kill the application mid-call: its video program, camera and links go with it."""
    app = desktop.apps[-1]
    program = video_process(app)
    expect(program, "the application was killed without a video program running")
    app.terminate(signal.SIGKILL)
    app.wait_exit(10)
    wait_until(lambda: not is_running(program), 10, "the video program to end with its killed application")


@peer_step
def describe_screen(desktop):
    """The controls showing, with a screenshot beside the desktop's logs: for a failure."""
    desktop.screenshot(os.path.join(desktop.run_dir, "failure.png"))
    return desktop.names()


@needs(video_call_lacks)
@journey
def video_call(desktop, service):
    """The user and Robin, each with the application on a desktop of their own, are in one
    session and turn their cameras on. Robin is in a public space: the user is asked before
    their video goes there; then each sees the other's camera live. Robin leaves and comes
    back three times, and each time video resumes without asking anyone again: Robin quits
    (the tile goes at once); Robin's application is killed (the service sees its connection
    drop: the tile goes at once); it is killed while the service does not notice, as when a
    network goes without a word (the tile goes within 15 s, on the link's silence alone); each
    time it is killed, its video program ends with it. The user's video program then dies twice within a minute: the camera comes back once, then
    goes off with its error on the card, Robin told, until the user turns it on again."""
    from peer import Peer
    peer = Peer(desktop)
    peer.start()
    service.video = True
    token = service.add_member(PEER_ID, PEER_NAME)
    app = signed_in_app(desktop, service, env=with_camera(desktop, OWN_COLOUR))
    service.start_pomo_elsewhere(20 * 60, "Pair on the report")
    service.join_session(PEER_ID)
    robin_tile = "%s, public space" % PEER_NAME

    def robin_comes(run):
        mark = service.mark()
        peer.run("launch_with_camera", token, PEER_COLOUR, {"videoPublic": True}, "app-%d.log" % run)
        service.wait_for_frame("sync", user=PEER_ID, after=mark, timeout=60)
        peer.run("switch_camera", True)
        service.wait_for_frame("video_state", user=PEER_ID, after=mark, payload={"on": True, "public": True},
                               timeout=60)

    robin_comes(1)
    mark = service.mark()
    switch_camera(desktop, True)
    service.wait_for_frame("video_state", user=SELF_ID, after=mark, payload={"on": True, "public": False},
                           timeout=60)
    # Robin's video comes at once; the user's waits for the answer to the question.
    see_live_video(desktop, robin_tile, PEER_COLOUR)
    desktop.accessible("%s is in a public space. Send your video anyway?" % PEER_NAME)
    expect(not peer.run("shows", SELF_NAME), "Robin sees the user's video before the user said yes")
    desktop.click(desktop.accessible("Send my video", "push button"))
    peer.run("see_live_video", SELF_NAME, OWN_COLOUR)
    desktop.accessible_gone("Send my video")
    expect(video_process(app), "the camera runs without the video program")

    # How Robin leaves, whether the service notices Robin's connection drop, and how soon
    # after Robin's end the tile must go.
    for run, (how, noticed, within) in enumerate((("quits", True, 5), ("is killed", True, 5),
                                                    ("is killed unnoticed", False, 15)), start=2):
        service.notice_drops_of(PEER_ID, noticed)
        # Counted from the kill, or from the end of the quit: Robin's goodbyes go out on the way.
        if how == "quits":
            peer.run("quit_in_session")
        deadline = time.monotonic() + within
        if how != "quits":
            peer.run("kill_app")
        wait_until(lambda: find_accessible(robin_tile, None, None) is None, deadline - time.monotonic(),
                   "Robin's tile to go within %s s after Robin %s" % (within, how))
        app.assert_alive("after Robin %s" % how)
        robin_comes(run)
        see_live_video(desktop, robin_tile, PEER_COLOUR)
        peer.run("see_live_video", SELF_NAME, OWN_COLOUR)
        expect(find_accessible("Send my video", None, None) is None,
               "the user is asked again after Robin %s and came back" % how)

    # The user's video program ends twice within a minute, as a crash of the media framework
    # or of a driver ends it: the first time the camera comes back in a new program and Robin
    # is offered a link again; the second time the camera is off, and everyone is told so.
    def signal_from_user(kind, after):
        return lambda frame: frame["index"] >= after and frame["event"] == "video_signal" and \
            frame["user"] == SELF_ID and frame["payload"].get("kind") == kind

    first = video_process(app)
    mark = service.mark()
    os.kill(first, signal.SIGKILL)
    service.wait_for("frames", signal_from_user("offer", mark), 60)
    second = video_process(app)
    expect(second not in (None, first), "the camera came back without a new video program")
    mark = service.mark()
    os.kill(second, signal.SIGKILL)
    service.wait_for("frames", signal_from_user("bye", mark), 30)
    service.wait_for_frame("video_state", user=SELF_ID, after=mark, payload={"on": False, "public": False},
                           timeout=30)
    wait_until(lambda: not peer.run("shows", SELF_NAME), 15, "Robin's tile of the user to go with the camera")
    import pyatspi
    desktop.tray().activate()
    panel = desktop.window_showing("Camera", timeout=30)
    expect(not desktop.accessible("Camera", within=panel).getState().contains(pyatspi.STATE_CHECKED),
           "the camera switch shows on after the camera was lost")
    desktop.accessible("The camera did not start. Try again.", within=panel)
    close_panel(desktop, "Camera")
    expect(not any(signal_from_user("offer", mark)(frame) for frame in service.frames_of("video_signal")),
           "a link was offered without a camera")
    app.assert_alive("after the camera was lost")
    # Off and on again brings it back.
    switch_camera(desktop, True)
    peer.run("see_live_video", SELF_NAME, OWN_COLOUR)

    # The call ends: Robin quits, the user turns the camera off.
    peer.run("quit_in_session")
    desktop.accessible_gone(robin_tile, timeout=5)
    mark = service.mark()
    switch_camera(desktop, False)
    service.wait_for_frame("video_state", user=SELF_ID, after=mark, payload={"on": False, "public": False})
    app.assert_alive("after the call")
    # The camera and the links ran in the video program, which goes once video has ended (5 s
    # after); the application loaded nothing of them, nor of sound, nor Qt's media stack.
    wait_until(lambda: video_process(app) is None, 30, "the video program to end after the call")
    with open("/proc/%d/maps" % app.process.pid) as maps:
        mapped = maps.read()
    for library in ("libgstreamer", "libnice", "libpulse", "libQt6Multimedia"):
        expect(library not in mapped, "the call loaded %s" % library)
    quit_in_session(desktop)
