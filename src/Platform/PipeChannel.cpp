#include "Platform/PipeChannel.h"

#include "Platform/PipeInput.h"

#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QtCore/private/qeventdispatcher_unix_p.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written bytes are dropped from the front of the queue once this many have gone (or all).
constexpr qsizetype kCompactAfter = 1 << 20;

// Past this many bytes of messages waiting for the channel's thread the reading thread reads no
// more until they were handed on: the socket holds the other side back, as it does when the
// channel's own thread reads, instead of this process queueing without end.
constexpr qsizetype kInboxBytes = 1 << 20;

// How long past its time an answer already sent may take to come through the reading thread.
constexpr std::chrono::milliseconds kReadingGrace(250);

void makeNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool isSocket(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

struct PipeChannel::Inbox {
    std::mutex lock;
    // Read and left by the taker, not handed on yet.
    std::vector<QByteArray> messages;
    qsizetype bytes = 0;
    // The reading thread reads no more until the channel's thread took what waits.
    QSocketNotifier *held = nullptr;
    bool greeted = false;
    PipeFraming::Fault fault = PipeFraming::Fault::None;
    // What the fault says of the other side: the reading thread's framing is its own.
    QString faultText;
    bool open = true;
    // A drain is on its way to the channel's thread.
    bool posted = false;
    // The reading thread has read bytes it has not left here yet.
    std::atomic<bool> reading = false;
};

PipeChannel::PipeChannel(PipeFraming framing, int input, int output, QObject *parent)
    : QObject(parent)
    , m_framing(std::move(framing))
    , m_input(input)
    , m_output(output)
    , m_readable(input, QSocketNotifier::Read)
    , m_writable(output, QSocketNotifier::Write)
    , m_unwrittenLimit(kUnwrittenMessages * (qsizetype(m_framing.maxMessageBytes()) + 4))
{
    makeNonBlocking(m_input);
    makeNonBlocking(m_output);
    m_outputIsSocket = isSocket(m_output);
    m_writable.setEnabled(false);
    connect(&m_readable, &QSocketNotifier::activated, this, &PipeChannel::readInput);
    connect(&m_writable, &QSocketNotifier::activated, this, &PipeChannel::writeOutput);
    m_owedTimer.setSingleShot(true);
    connect(&m_owedTimer, &QTimer::timeout, this, &PipeChannel::checkOwed);
    m_unwritten = m_framing.hello();
    writeOutput();
}

PipeChannel::~PipeChannel()
{
    // Before the descriptor goes: the reading thread reads it.
    stopReadingThread();
    if (m_ownsSocket) {
        // The notifiers go first: a notifier must not outlive its descriptor.
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        ::close(m_input);
    }
}

PipeChannel *PipeChannel::start(PipeFraming framing, QProcess *process)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    const int programEnd = ends[1];
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // In the program, just before it runs: the socket replaces what QProcess gave it (dup2
    // leaves the copies open across exec, the original is closed by it).
    process->setChildProcessModifier([programEnd] {
        ::dup2(programEnd, STDIN_FILENO);
        ::dup2(programEnd, STDOUT_FILENO);
    });
    auto *channel = new PipeChannel(std::move(framing), ends[0], ends[0], process);
    channel->m_ownsSocket = true;
    process->start();
    ::close(programEnd);
    return channel;
}

bool PipeChannel::send(const QByteArray &body)
{
    return sendAll({body});
}

bool PipeChannel::sendAll(const std::vector<QByteArray> &bodies)
{
    if (!canSend())
        return false;
    std::vector<QByteArray> framed;
    framed.reserve(bodies.size());
    for (const QByteArray &body : bodies) {
        framed.push_back(m_framing.frame(body));
        if (framed.back().isEmpty())
            return false;
    }
    for (const QByteArray &message : framed)
        m_unwritten.append(message);
    // Behind bytes the pipe did not take yet: the notifier writes them in order.
    if (!m_writable.isEnabled())
        writeOutput();
    if (unwritten() > m_unwrittenLimit) {
        m_faultText = QStringLiteral("it did not read what was sent to it (%1 bytes waiting)").arg(unwritten());
        close(PipeFraming::Fault::Unread);
        m_unwritten.clear();
        m_written = 0;
        return false;
    }
    return true;
}

void PipeChannel::stop()
{
    m_closed = true;
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    m_owedTimer.stop();
    stopReadingThread();
}

void PipeChannel::readOnThread(std::function<Taker(QObject *reading)> make)
{
    if (m_thread || m_closed)
        return;
    m_readable.setEnabled(false);
    m_inbox = std::make_shared<Inbox>();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("PipeChannel"));
    // The thread wakes for every frame a program sends, and serves nothing of GLib's: Qt's own
    // dispatcher turns for a fraction of what a GLib main context's turn costs.
    m_thread->setEventDispatcher(new QEventDispatcherUNIX);
    auto *reading = new QObject;
    reading->moveToThread(m_thread);
    // On the reading thread as it ends, with what the taker keeps there (its timers).
    connect(
        m_thread, &QThread::finished, m_thread, [reading] { delete reading; }, Qt::DirectConnection);
    const auto wake = [this] { QMetaObject::invokeMethod(this, &PipeChannel::drain, Qt::QueuedConnection); };
    // The reading thread reads with a framing of its own, a copy of this one as it stands:
    // this thread goes on framing what it sends with m_framing, and no framing is touched by
    // two threads.
    auto framing = std::make_shared<PipeFraming>(m_framing);
    QMetaObject::invokeMethod(
        reading,
        [reading, fd = m_input, framing = std::move(framing), inbox = m_inbox, make = std::move(make), wake] {
            const Taker take = make(reading);
            auto *readable = new QSocketNotifier(fd, QSocketNotifier::Read, reading);
            QObject::connect(readable, &QSocketNotifier::activated, reading, [=] {
                inbox->reading = true;
                QByteArray bytes;
                const bool open = PipeInput::readAvailable(fd, bytes);
                std::vector<QByteArray> left;
                for (QByteArray &message : framing->read(std::move(bytes))) {
                    if (!take || !take(message))
                        left.push_back(std::move(message));
                }
                const PipeFraming::Fault fault = framing->fault();
                // Nothing more is read after a fault or the end: the channel's thread closes it.
                if (fault != PipeFraming::Fault::None || !open)
                    readable->setEnabled(false);
                bool post = false;
                {
                    const std::lock_guard<std::mutex> hold(inbox->lock);
                    const bool news = !left.empty() || inbox->greeted != framing->greeted() || inbox->fault != fault
                        || inbox->open != open;
                    for (QByteArray &message : left) {
                        inbox->bytes += message.size();
                        inbox->messages.push_back(std::move(message));
                    }
                    if (inbox->bytes > kInboxBytes && readable->isEnabled()) {
                        readable->setEnabled(false);
                        inbox->held = readable;
                    }
                    inbox->greeted = framing->greeted();
                    if (fault != inbox->fault)
                        inbox->faultText = framing->faultText();
                    inbox->fault = fault;
                    inbox->open = open;
                    post = news && !inbox->posted;
                    inbox->posted = inbox->posted || post;
                    inbox->reading = false;
                }
                if (post)
                    wake();
            });
        },
        Qt::QueuedConnection);
    m_thread->start();
}

void PipeChannel::stopReadingThread()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

QString PipeChannel::faultText() const
{
    // Read on a thread, the reading's fault came here with its text (drain).
    return m_faultText.isEmpty() ? m_framing.faultText() : m_faultText;
}

void PipeChannel::expectHello(std::chrono::milliseconds within)
{
    if (!m_greeted && m_helloOwed == 0)
        m_helloOwed = expect(QStringLiteral("say hello"), within);
}

quint64 PipeChannel::expect(const QString &what, std::chrono::milliseconds within)
{
    const quint64 owed = m_nextOwed++;
    m_owed.emplace(owed, Owed{what, within, QDeadlineTimer(within, Qt::PreciseTimer)});
    if (!m_closed && (!m_owedTimer.isActive() || m_owedTimer.remainingTimeAsDuration() > within))
        m_owedTimer.start(within);
    return owed;
}

void PipeChannel::settle(quint64 owed)
{
    m_owed.erase(owed);
    if (m_owed.empty())
        m_owedTimer.stop();
}

void PipeChannel::checkOwed()
{
    if (m_closed)
        return;
    // What came meanwhile counts: this side's own turn may have been late (a busy event
    // loop, a machine that slept), with the answer waiting in the socket.
    const QPointer<PipeChannel> self(this);
    readInput();
    if (!self || m_closed)
        return;
    std::optional<std::chrono::milliseconds> next;
    for (auto &[id, owed] : m_owed) {
        // Read on a thread of its own, an answer that came in time may not have reached this
        // one yet: it is waited for a little more, once.
        if (owed.due.hasExpired() && !owed.graced && somethingUnread()) {
            owed.graced = true;
            owed.due = QDeadlineTimer(kReadingGrace, Qt::PreciseTimer);
        }
        if (owed.due.hasExpired()) {
            m_faultText = QStringLiteral("it did not %1 within %2 s")
                              .arg(owed.what, QString::number(double(owed.within.count()) / 1000.0));
            close(PipeFraming::Fault::Overdue);
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(owed.due.remainingTimeAsDuration());
        if (!next || left < *next)
            next = left;
    }
    if (next)
        m_owedTimer.start(*next);
}

bool PipeChannel::somethingUnread() const
{
    if (!m_inbox)
        return false;
    {
        const std::lock_guard<std::mutex> hold(m_inbox->lock);
        if (m_inbox->posted || !m_inbox->messages.empty() || m_inbox->reading)
            return true;
    }
    // Only looks: the bytes stay for the reading thread.
    int waiting = 0;
    return ::ioctl(m_input, FIONREAD, &waiting) == 0 && waiting > 0;
}

void PipeChannel::readInput()
{
    if (m_inbox) {
        drain();
        return;
    }
    QByteArray bytes;
    const bool open = PipeInput::readAvailable(m_input, bytes);
    const std::vector<QByteArray> messages = m_framing.read(std::move(bytes));
    if (deliver(messages, m_framing.greeted()))
        endReading(m_framing.fault(), open);
}

void PipeChannel::drain()
{
    std::vector<QByteArray> messages;
    bool greeted = false;
    bool open = true;
    PipeFraming::Fault fault = PipeFraming::Fault::None;
    {
        const std::lock_guard<std::mutex> hold(m_inbox->lock);
        messages.swap(m_inbox->messages);
        m_inbox->bytes = 0;
        // Reading goes on as these are handed on. (The notifier lives while the thread runs,
        // which only this thread ends.)
        if (QSocketNotifier *held = std::exchange(m_inbox->held, nullptr); held && m_thread && !m_closed) {
            QMetaObject::invokeMethod(
                held,
                [held, inbox = m_inbox] {
                    const std::lock_guard<std::mutex> hold(inbox->lock);
                    if (inbox->fault == PipeFraming::Fault::None && inbox->open)
                        held->setEnabled(true);
                },
                Qt::QueuedConnection);
        }
        greeted = m_inbox->greeted;
        fault = m_inbox->fault;
        if (fault != PipeFraming::Fault::None && m_faultText.isEmpty())
            m_faultText = m_inbox->faultText;
        open = m_inbox->open;
        m_inbox->posted = false;
    }
    if (!m_closed && deliver(messages, greeted))
        endReading(fault, open);
}

bool PipeChannel::deliver(const std::vector<QByteArray> &messages, bool greeted)
{
    m_greeted = greeted;
    if (m_helloOwed != 0 && greeted)
        settle(std::exchange(m_helloOwed, 0));
    // A receiver may stop the channel, or destroy it.
    const QPointer<PipeChannel> self(this);
    for (const QByteArray &message : messages) {
        if (!self || m_closed)
            return false;
        emit received(message);
    }
    return self && !m_closed;
}

void PipeChannel::endReading(PipeFraming::Fault fault, bool open)
{
    if (fault != PipeFraming::Fault::None)
        close(fault);
    else if (!open)
        close(PipeFraming::Fault::None);
}

void PipeChannel::writeOutput()
{
    while (m_written < m_unwritten.size()) {
        const char *from = m_unwritten.constData() + m_written;
        const size_t length = size_t(m_unwritten.size() - m_written);
        // A side that has gone is a failed write, not a signal that ends this process.
        const ssize_t count =
            m_outputIsSocket ? ::send(m_output, from, length, MSG_NOSIGNAL) : ::write(m_output, from, length);
        if (count > 0) {
            m_written += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_written >= kCompactAfter) {
                m_unwritten.remove(0, m_written);
                m_written = 0;
            }
            m_writable.setEnabled(true);
            return;
        }
        // The other side has gone. What it said before it went is still to be read (a window
        // program's "closed" may be there, behind the show that found it gone): the end of
        // its input closes the channel.
        m_otherSideGone = true;
        break;
    }
    m_unwritten.clear();
    m_written = 0;
    m_writable.setEnabled(false);
}

void PipeChannel::close(PipeFraming::Fault fault)
{
    if (m_closed)
        return;
    stop();
    QMetaObject::invokeMethod(
        this, [this, fault] { emit closed(fault); }, Qt::QueuedConnection);
}
