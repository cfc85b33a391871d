#pragma once

#include "Networking/Channel/PhoenixMessage.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>

#include <cstddef>
#include <exception>
#include <optional>

class QThread;

// Reads received frames into messages on a thread of its own. A lobby's picture is
// megabytes of text; reading one takes milliseconds, but a frame at the 16 MiB cap takes
// its reader fresh memory by the hundred megabytes, and touching that held the main thread
// for a second. The socket hands large frames here and goes on with what comes back.
//
// The object lives on the main thread; the reading thread starts with the first frame and
// is stopped and waited for when the object goes (a frame being read is finished first:
// every frame is within FrameBounds). Readings come back through frameRead(), queued to
// the main thread, one per frame and in the order the frames were given; a reading still
// queued when the object goes is dropped with it. Nothing else is shared: a frame's bytes
// and its message are implicitly shared values, handed over whole.
class FrameReadingThread : public QObject {
    Q_OBJECT
public:
    struct Reading {
        quint64 ticket = 0;
        std::optional<PhoenixMessage> message;
        // Why the frame did not read (JsonCodingError, or anything the reader threw).
        std::exception_ptr error;
    };

    explicit FrameReadingThread(QObject *parent = nullptr);
    ~FrameReadingThread() override;

    FrameReadingThread(const FrameReadingThread &) = delete;
    FrameReadingThread &operator=(const FrameReadingThread &) = delete;

    // Reads the frame as PhoenixMessage::decode() does; its reading comes with this ticket.
    quint64 read(QByteArray frame);
    // MemoryRelease::returnFreedMemory(keepBytes), on the reading thread once it runs, so
    // that the memory kept is in the allocator's pool of the thread that reads the next
    // picture; on the calling thread until then.
    void returnFreedMemory(std::size_t keepBytes);

signals:
    void frameRead(const FrameReadingThread::Reading &reading);

private:
    class Reader;

    QThread *m_thread = nullptr;
    Reader *m_reader = nullptr;
    quint64 m_lastTicket = 0;
};

Q_DECLARE_METATYPE(FrameReadingThread::Reading)
