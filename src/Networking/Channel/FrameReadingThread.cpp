/*
 * Decodes frames on a worker thread that is created by the first read. Frames go to the reader
 * object as queued calls, and its readings return by a queued signal, so one event queue in each
 * direction keeps their order. A failed decode travels back as data in the reading.
 */
#include "Networking/Channel/FrameReadingThread.h"

#include "Platform/MemoryRelease.h"

#include <QThread>

// Lives on the reading thread; its signal reaches the owner on the main thread queued.
class FrameReadingThread::Reader : public QObject {
    Q_OBJECT
public:
    void read(quint64 ticket, QByteArray frame)
    {
        Reading reading;
        reading.ticket = ticket;
        // Nothing may be thrown into the thread's event loop, so any exception is carried to the
        // owner.
        try {
            reading.message = PhoenixMessage::decode(frame);
        } catch (...) {
            reading.error = std::current_exception();
        }
        // Drops this thread's hold on the bytes before the owner is told; a decoded message may
        // still share them.
        frame = QByteArray();
        emit frameRead(reading);
    }

signals:
    void frameRead(const FrameReadingThread::Reading &reading);
};

FrameReadingThread::FrameReadingThread(QObject *parent)
    : QObject(parent)
{
    // A queued signal copies its argument through the meta-type system, which must know the type
    // by then.
    qRegisterMetaType<FrameReadingThread::Reading>();
}

FrameReadingThread::~FrameReadingThread()
{
    if (!m_thread)
        return;
    // The thread must have ended before either object is deleted: the reader may be in use until
    // then, and destroying a running QThread aborts the program.
    m_thread->quit();
    m_thread->wait();
    delete m_reader;
    delete m_thread;
}

quint64 FrameReadingThread::read(QByteArray frame)
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("FrameReading"));
        m_reader = new Reader;
        // Moving needs a reader without a parent; calls queued to it then run on the new thread.
        m_reader->moveToThread(m_thread);
        connect(m_reader, &Reader::frameRead, this, &FrameReadingThread::frameRead, Qt::QueuedConnection);
        m_thread->start();
    }
    // Tickets start at 1, so a default Reading's 0 matches no frame.
    const quint64 ticket = ++m_lastTicket;
    QMetaObject::invokeMethod(
        m_reader,
        [reader = m_reader, ticket, frame = std::move(frame)]() mutable { reader->read(ticket, std::move(frame)); },
        Qt::QueuedConnection);
    return ticket;
}

void FrameReadingThread::returnFreedMemory(std::size_t keepBytes)
{
    // Releasing memory doesn't start the thread. Once it runs, the release waits behind frames
    // queued earlier.
    if (!m_thread) {
        MemoryRelease::returnFreedMemory(keepBytes);
        return;
    }
    QMetaObject::invokeMethod(
        m_reader, [keepBytes] { MemoryRelease::returnFreedMemory(keepBytes); }, Qt::QueuedConnection);
}

#include "FrameReadingThread.moc"
