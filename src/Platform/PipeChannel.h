#pragma once

#include "Platform/PipeFraming.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QProcess;
class QThread;

// One end of the channel between the application and a program it starts (PipeFraming):
// reads `input` and writes `output` without blocking (both are made non-blocking here), and
// says its hello first. What is sent waits here until the other side takes it, so neither
// side's thread ever waits on the other's: a program sending pictures to a busy application
// goes on answering, and the application writes its answers without a turn of its event loop
// of their own. Main thread only (but see readOnThread).
class PipeChannel : public QObject {
    Q_OBJECT
public:
    // The program's end: its standard input and the standard output it was started with,
    // left open.
    PipeChannel(PipeFraming framing, int input, int output, QObject *parent = nullptr);
    ~PipeChannel() override;

    PipeChannel(const PipeChannel &) = delete;
    PipeChannel &operator=(const PipeChannel &) = delete;

    // The application's end: starts `process` with one end of a new pair of connected sockets
    // as its standard input and output (its standard error is as `process` was told) and
    // answers the channel over the other end, a child of `process` that closes its socket when
    // it goes, which the program reads as the end of its input. Null, and nothing started,
    // when no sockets could be made.
    static PipeChannel *start(PipeFraming framing, QProcess *process);

    // Sends `body` once what was sent before it has gone. False, and nothing sent, for a
    // body beyond the protocol's bound, once the channel has closed or once a write found the
    // other side gone (its messages are still read up to its end). False too once what waits
    // for the other side would grow past unwrittenLimit(): a side that does not read is
    // broken, and the channel closes (Fault::Unread) and lets go of what waited.
    bool send(const QByteArray &body);
    // Sends `bodies` as send() sends each, in one write where the other side takes them: the
    // other side wakes once for them all. False, and none sent, when one is beyond the bound.
    bool sendAll(const std::vector<QByteArray> &bodies);
    // How much may wait for the other side: by default kUnwrittenMessages of the protocol's
    // longest; a side that only ever says little sets less.
    qsizetype unwrittenLimit() const { return m_unwrittenLimit; }
    void setUnwrittenLimit(qsizetype bytes) { m_unwrittenLimit = bytes; }
    static constexpr qsizetype kUnwrittenMessages = 16;
    // Whether a body within the bound would be sent: false once the channel has closed or a
    // write found the other side gone.
    bool canSend() const { return !m_closed && !m_otherSideGone; }
    // Bytes sent and not yet taken by the other side.
    qsizetype unwritten() const { return m_unwritten.size() - m_written; }
    // Neither read nor written any more, nor reported.
    void stop();
    // The framing this side sends with and reads with on this thread. A channel read on a
    // thread (readOnThread) reads there with a framing of its own, whose fault faultText() tells.
    const PipeFraming &framing() const { return m_framing; }
    // The other side's hello came, as this thread has taken it in.
    bool greeted() const { return m_greeted; }
    // What the other side did that ended the channel, for a log line ("it did not say hello
    // within 10 s"); empty while it is open, or after its plain end.
    QString faultText() const;

    // The other side owes its hello within `within` from now. A program that never greets
    // (stopped, hung before it ever reads, not ours) is found out instead of waited for.
    void expectHello(std::chrono::milliseconds within);
    // The other side owes `what` ("answer \"start\"", for the log line) within `within`
    // from now, until settle() with the answered number. Past it the channel closes with
    // Fault::Overdue: a side that leaves an answer owing holds up whoever waits on it.
    quint64 expect(const QString &what, std::chrono::milliseconds within);
    void settle(quint64 owed);

    // From now on the other side is read on a thread of its own; called before anything was
    // read. Each message of the other side's after its hello is offered there to a taker
    // first, and only those it leaves reach `received`, here and in order; the hello, a fault
    // and the end are handled here as before. For a side that sends many large messages
    // (pictures) that need no turn of this thread's event loop each. `make` runs on the
    // reading thread with an object that lives there while reading lasts (a parent for what
    // the taker needs there) and answers the taker, which must only hand on what it takes.
    using Taker = std::function<bool(const QByteArray &body)>;
    void readOnThread(std::function<Taker(QObject *reading)> make);
    // The thread readOnThread() reads on, while it does.
    QThread *readingThread() const { return m_thread; }

signals:
    // A message of the other side's, after its hello.
    void received(const QByteArray &body);
    // Nothing more comes or goes, on a later turn of the event loop than what ended it: the
    // other side closed the channel or has gone (`fault` None), or said what this side does
    // not read, or did not say or read in time (see faultText()).
    void closed(PipeFraming::Fault fault);

private:
    struct Owed {
        QString what;
        std::chrono::milliseconds within;
        QDeadlineTimer due;
        bool graced = false;
    };

    // What the reading thread leaves for this one.
    struct Inbox;

    void readInput();
    // Whether the reading thread has something this one has not taken in yet.
    bool somethingUnread() const;
    // Takes in what the reading thread left.
    void drain();
    // Hands on, in order, messages that were read; the end or fault of the reading after
    // them. False once a receiver stopped or destroyed the channel.
    bool deliver(const std::vector<QByteArray> &messages, bool greeted);
    void endReading(PipeFraming::Fault fault, bool open);
    void stopReadingThread();
    void writeOutput();
    void close(PipeFraming::Fault fault);
    // Closes the channel if something owed is past its time; otherwise waits for the next.
    void checkOwed();

    // This thread's only: the reading thread has a copy of its own.
    PipeFraming m_framing;
    int m_input;
    int m_output;
    bool m_ownsSocket = false;
    bool m_outputIsSocket = false;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QByteArray m_unwritten;
    qsizetype m_written = 0;
    qsizetype m_unwrittenLimit;
    // A write found the other side gone: nothing more is written.
    bool m_otherSideGone = false;
    bool m_closed = false;
    // The other side's hello came, and was this side's.
    bool m_greeted = false;
    QString m_faultText;
    std::map<quint64, Owed> m_owed;
    quint64 m_nextOwed = 1;
    // What the hello is owed as, once expected and until it came.
    quint64 m_helloOwed = 0;
    QTimer m_owedTimer;
    std::shared_ptr<Inbox> m_inbox;
    QThread *m_thread = nullptr;
};
