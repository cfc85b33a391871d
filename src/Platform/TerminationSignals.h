#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so a session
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
    static void install(QObject *parent);
    // The start is over: from here on a signal only asks the event loop to quit.
    static void startFinished();

    // The orderly end has got this far: the watchdog, if armed, is called off.
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    explicit TerminationSignals(QObject *parent);
    static void handle(int signal);
    static void endOverdue(int);
    void readSignal();

    static int s_fds[2];
    QSocketNotifier *m_notifier = nullptr;
};
