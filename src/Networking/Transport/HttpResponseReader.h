#pragma once

#include "Networking/Transport/HttpResponse.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Reads one HTTP/1.1 answer as its bytes arrive. Interim answers (1xx) are passed over; the
// final answer's head is parsed and its body taken by the framing the head gives: none (an
// answer to HEAD, a 204 or a 304), a declared length, chunks, or everything up to the end
// of the connection. Bytes after the answer are ignored.
//
// It never holds more than a head's worth of bytes besides the body, and never more than
// maxBodySize of body: a length or a chunk that announces more, or a body that reaches
// more, is refused at once. Failures are HttpTransportErrors: BodyTooLarge, or Failed with
// Qt's ProtocolFailure (not an HTTP/1.1 answer) or RemoteHostClosedError (cut short). A
// reader that failed stays failed.
class HttpResponseReader {
public:
    // The most a head, or the trailer after chunks, may take.
    static constexpr qsizetype kMaxHeadSize = 64 * 1024;

    HttpResponseReader(bool answersHead, qint64 maxBodySize);

    // Takes bytes as they come from the connection.
    void append(QByteArrayView bytes);
    // The connection ended: that ends a body that runs to the end of the connection, and
    // cuts short any other answer not complete yet.
    void endOfStream();

    bool isComplete() const { return m_phase == Phase::Done; }
    // The whole answer, once complete.
    HttpResponse take();

private:
    enum class Phase { Head, Sized, ChunkSize, ChunkData, ChunkEnd, Trailer, ToEnd, Done, Failed };

    QByteArrayView step(QByteArrayView bytes);
    QByteArrayView readHead(QByteArrayView bytes);
    void beginAnswer(const QByteArray &head);
    void chooseFraming();
    // Adds to the line being read, up to its line feed; the whole line without its line
    // ending once it is complete, else nothing (and `bytes` is used up).
    std::optional<QByteArray> takeLine(QByteArrayView &bytes, qsizetype limit);
    void takeBody(QByteArrayView bytes);
    void checkRoom(qint64 more);

    const bool m_answersHead;
    const qint64 m_maxBodySize;
    Phase m_phase = Phase::Head;
    // Whether any byte of an answer came.
    bool m_begun = false;
    // A head, chunk-size line or trailer line not complete yet.
    QByteArray m_pending;
    // How far m_pending was already searched for the end of a head.
    qsizetype m_scanned = 0;
    qsizetype m_trailerSize = 0;
    // Body bytes still to come: of a declared length, or of the current chunk.
    qint64 m_left = 0;
    HttpResponse m_response;
};
