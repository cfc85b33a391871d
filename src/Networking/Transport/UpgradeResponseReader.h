#pragma once

#include "Networking/Transport/WebSocketTransport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>

// Reads the server's HTTP answer to a WebSocket upgrade request as its bytes arrive.
// Interim answers (1xx other than 101) are passed over; the final answer's head is parsed
// and what followed it (the first WebSocket frames, which may come in the same read as
// the head) is kept for the frame reader.
//
// The reader never holds more than one head's worth of bytes: the caller reads no more
// than room() from the network, so a server that never ends its head cannot make it grow.
class UpgradeResponseReader {
public:
    // The most an answer head may take before it counts as garbage.
    static constexpr qsizetype kMaxHeadSize = 16 * 1024;

    // How many bytes append() takes now; 0 once the final answer was taken.
    qsizetype room() const;
    // Adds received bytes; those beyond room() are ignored.
    void append(QByteArrayView bytes);
    // The final answer once its head is complete, else nothing. Throws TransportError
    // (ProtocolError) for a head longer than kMaxHeadSize or one that is not a response
    // head; the reader then stays failed.
    std::optional<WebSocketTransport::UpgradeResponse> take();
    // What came after the final answer's head; empty before take() answered.
    QByteArray takeRest();

    // Reads an HTTP response head (status line and header lines, without the blank line
    // that ends it). Lines may end in CRLF or LF; folded header lines are joined. Throws
    // TransportError (ProtocolError) when it is not a response head.
    static WebSocketTransport::UpgradeResponse parseHead(QByteArrayView head);
    // Where the blank line that ends a head begins in `bytes`, and its length (CRLF CRLF or
    // LF LF); -1 while there is none. Only bytes after the first `scanned` can complete it
    // (all but the last three of those were searched before), so a server that sends its
    // head a byte at a time costs a pass over each byte, not over the whole head each time.
    static std::pair<qsizetype, qsizetype> findHeadEnd(QByteArrayView bytes, qsizetype scanned);

private:
    QByteArray m_buffer;
    // How much of m_buffer was already searched for the end of the head.
    qsizetype m_scanned = 0;
    bool m_done = false;
    bool m_failed = false;
};
