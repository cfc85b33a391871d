#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so a session
// logout or Ctrl+C leaves settings and stores flushed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static void install(QObject *parent);

signals:
    void received(int signal);

private:
    explicit TerminationSignals(QObject *parent);
    static void handle(int signal);
    void readSignal();

    static int s_fds[2];
    QSocketNotifier *m_notifier = nullptr;
};
