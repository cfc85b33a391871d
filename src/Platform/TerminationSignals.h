#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly end on the event loop, so a session
// logout or Ctrl+C leaves settings and stores flushed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // The application's: each quits the event loop.
    static void install(QObject *parent);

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
    void readSignal();

    static int s_fds[2];
    QSocketNotifier *m_notifier = nullptr;
};
