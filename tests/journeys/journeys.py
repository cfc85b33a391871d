"""The journeys. Each takes the stand-in desktop and the scripted service, drives the real
application as a user would, asserts on the wire, and ends with the application alive
until it is asked to quit and then ending cleanly."""

import json
import re
import urllib.parse

from desktop import JourneyFailure, wait_until

JOURNEYS = {}


def journey(function):
    JOURNEYS[function.__name__] = function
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


def signed_in_app(desktop, service, settings=None):
    """The application started with a token from an earlier sign-in, in the lobby."""
    desktop.store_token(service.token)
    desktop.write_settings(dict({"wendelbrook.welcome.hiddenOnLaunch": True}, **(settings or {})))
    app = desktop.launch()
    service.wait_for_frame("phx_join", timeout=30)
    service.wait_for_frame("sync")
    return app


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


@journey
def labelled_pomo(desktop, service):
    """A pomo started from the dropdown by keyboard, counted down in the tray and ended with
    END; then one started on another device runs out here: the "Session complete" card
    asks about its task and "Yes" answers the service."""
    app = signed_in_app(desktop, service, {"wendelbrook.endOfPomoStyle": "interrupting"})
    tray = desktop.tray()
    # Return on the idle dropdown opens the task declaration, whose field has the caret.
    tray.activate()
    desktop.wait_active(desktop.window_showing("Start a session", "push button"))
    desktop.key("Return")
    desktop.type_into(desktop.accessible("What are you working on?", "text"), "Write the journey report")
    desktop.key("Return")
    start = service.wait_for_frame("start_pomo")["payload"]
    expect(start.get("task_label") == "Write the journey report" and start.get("duration_seconds") == 1500,
           "the start carried %r" % start)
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


@journey
def join_friend(desktop, service):
    """A friend's session is joined from their row in the circle, with a task typed into the
    declaration; END leaves it again."""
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
    desktop.accessible("Joined Robin\u2019s session")
    desktop.click(desktop.accessible("Leave session", "push button"))
    leave = service.wait_for_frame("leave_pomo")["payload"]
    expect(leave == {"pomo_id": service.own_pomo_ids[-1]}, "the leave carried %r" % leave)
    desktop.accessible("Start a session", "push button")
    wait_until(lambda: not counting(tray.tooltip()), 5, "the tray's countdown to stop")
    app.assert_alive("after leaving")
    quit_from_tray(desktop, app)


@journey
def web_app(desktop, service):
    """"Open Wendelbrook" shows the web app signed in through a one-time code; closed and
    opened again three times, every code request carries the stored token."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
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
        desktop.close_window(window)
        wait_until(lambda: not desktop.find_window("Wendelbrook", "filler"), 10, "the web app window to close")
    expect(len(service.requests_to("POST", "/api/mac/web-session-codes")) == 4,
           "code requests: %d" % len(service.requests_to("POST", "/api/mac/web-session-codes")))
    expect(not service.requests_to("POST", "/api/mac/login-requests"), "the web app asked for a new sign-in")
    app.assert_alive("after the web app windows")
    quit_from_tray(desktop, app)


@journey
def preferences(desktop, service):
    """Every tab of the preferences opened; the Account tab signs out, and nothing of the
    account stays behind."""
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
    quit_from_tray(desktop, app)


@journey
def quitting(desktop, service):
    """Quit while hosting asks first (Cancel keeps the session, Quit ends the application);
    SIGTERM with every debug category on ends it cleanly too."""
    app = signed_in_app(desktop, service)
    tray = desktop.tray()
    tray.activate()
    desktop.click(desktop.accessible("Start a session", "push button"))
    desktop.click(desktop.accessible("Start session", "push button"))
    service.wait_for_frame("start_pomo")
    close_panel(desktop, "End session")
    for answer in ("Cancel", "Quit"):
        tray.click_menu("Quit Wendelbrook")
        question = desktop.window_showing("Quit Wendelbrook?")
        desktop.accessible("Your pomo keeps running until it ends.", within=question)
        desktop.click(desktop.accessible(answer, "push button", within=question))
        if answer == "Cancel":
            desktop.accessible_gone("Quit Wendelbrook?")
            app.assert_alive("after Cancel")
            expect_counting_down(tray)
    app.assert_exits_cleanly()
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
