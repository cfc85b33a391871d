#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly end on the event loop, so a session
// logout or Ctrl+C leaves settings and stores flushed.
//
// While the application starts, a step may hold the main thread without ever giving the
// loop a turn (a file that never opens, a bus that never answers a call made in place), and
// the quit would never come. A signal that arrives before startFinished() therefore also
// arms a watchdog: a process that has not ended in order 5 s later (30 s in a sanitized
// build) ends by that signal, as it would with no handler at all. The start has no programs
// to end and no peers to take leave of, so its orderly end takes well under a second; after
// the start an end takes as long as its own bounded waits.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // The application's: each quits the event loop, and one during the start arms the
    // watchdog.
    static void install(QObject *parent);
    // The start is over: from here on a signal only asks the event loop to quit.
    static void startFinished();

    // The orderly end has got this far: the watchdog, if armed, is called off.
    ~TerminationSignals() override;

    // How long an orderly end that a signal began may take before a watchdog ends the process
    // without it: the application's during its start, a child program's at any time. Those
    // ends close a window, links and the camera and tear down, in well under a second; one
    // that hangs there (a streaming thread that never stops, a file that never opens) must not
    // keep the process, and the camera light with it, on for good. A sanitized build, run only
    // by the tests on machines that may be busy, ends several times slower: 30 s there, 5 s
    // elsewhere. Async-signal-safe.
    static unsigned endWithinSeconds();

    // Catches them from now on, also before there is an event loop to hand them to (a program
    // that must end however early it is told to). Each runs `first` (async-signal-safe; may be
    // null) inside its handler before it is handed on. False, and nothing caught, when they
    // are caught already or no pipe to the event loop could be made.
    static bool catchSignals(void (*first)(int signal));
    // Hands `signal` on as if it had been caught: for another signal that ends the program.
    // Async-signal-safe; nothing before catchSignals().
    static void handOn(int signal);
    // Tells, as received() on this thread's event loop, every signal caught since
    // catchSignals() and from now on; one watcher at a time. Null before catchSignals().
    static TerminationSignals *watch(QObject *parent);

signals:
    void received(int signal);

private:
    explicit TerminationSignals(QObject *parent);
    static void handle(int signal);
    // The application's watchdog for an end that begins during its start.
    static void watchStart(int signal);
    static void endOverdue(int);
    void readSignal();

    static int s_fds[2];
    QSocketNotifier *m_notifier = nullptr;
};
