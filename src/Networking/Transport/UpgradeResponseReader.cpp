/*
 * Cuts the HTTP answer to a WebSocket upgrade out of a stream that arrives in pieces. Bytes go
 * through append() into one buffer; take() searches it for the blank line, cuts the head off and
 * has it parsed, and takeRest() hands over what lies behind the final answer. The done and failed
 * flags both bring room() to zero, which closes the buffer to further input. A caller appends,
 * asks take(), and turns to takeRest() once that has answered.
 */
#include "Networking/Transport/UpgradeResponseReader.h"

#include "Networking/Transport/HttpHeaders.h"

#include <algorithm>
#include <utility>

namespace {

TransportError protocolError(const QString &why)
{
    return TransportError(TransportError::Code::ProtocolError, why);
}

} // namespace

qsizetype UpgradeResponseReader::room() const
{
    if (m_done || m_failed)
        return 0;
    // A head of the largest size and its blank line fit; with that much and no end in
    // it, the head is too long.
    return std::max<qsizetype>(kMaxHeadSize + 4 - m_buffer.size(), 0);
}

void UpgradeResponseReader::append(QByteArrayView bytes)
{
    m_buffer.append(bytes.first(std::min(bytes.size(), room())));
}

std::optional<WebSocketTransport::UpgradeResponse> UpgradeResponseReader::take()
{
    if (m_failed)
        throw protocolError(QStringLiteral("upgrade response already refused"));
    if (m_done)
        return std::nullopt;
    for (;;) {
        const auto [end, separator] = findHeadEnd(m_buffer, m_scanned);
        m_scanned = m_buffer.size();
        // With the limit of 16384, a buffer of 16387 bytes without an end may still be a full head
        // and three separator bytes; 16388 without an end is refused.
        if (end < 0 || end > kMaxHeadSize) {
            // Without an end yet, the last three bytes may still begin the separator of a
            // head of the largest size.
            if (end > kMaxHeadSize || m_buffer.size() > kMaxHeadSize + 3) {
                m_failed = true;
                m_buffer.clear();
                throw protocolError(QStringLiteral("upgrade response head longer than %1 bytes").arg(kMaxHeadSize));
            }
            return std::nullopt;
        }

        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + separator);
        // What is left has moved to the front of the buffer, so the next head, after an interim
        // answer, must be searched for from its first byte.
        m_scanned = 0;
        WebSocketTransport::UpgradeResponse response;
        try {
            response = parseHead(head);
        } catch (const TransportError &) {
            m_failed = true;
            m_buffer.clear();
            throw;
        }
        // An interim answer (100 Continue and the like) precedes the real one.
        if (response.statusCode >= 100 && response.statusCode < 200 && response.statusCode != 101)
            continue;
        m_done = true;
        return response;
    }
}

QByteArray UpgradeResponseReader::takeRest()
{
    if (!m_done)
        return {};
    // The exchange empties the buffer, so a second call returns nothing.
    return std::exchange(m_buffer, {});
}

std::pair<qsizetype, qsizetype> UpgradeResponseReader::findHeadEnd(QByteArrayView bytes, qsizetype scanned)
{
    // A separator may straddle two reads. If 10 bytes were searched and they end in CR LF CR, the
    // search restarts at 7 and finds it when the last LF arrives.
    const qsizetype from = std::max<qsizetype>(scanned - 3, 0);
    const qsizetype end = bytes.indexOf("\r\n\r\n", from);
    const qsizetype bareEnd = bytes.indexOf("\n\n", from);
    // The earlier separator wins, so an LF LF further on, in the bytes behind the head, cannot
    // move the end.
    if (bareEnd >= 0 && (end < 0 || bareEnd < end))
        return {bareEnd, 2};
    return {end, 4};
}

WebSocketTransport::UpgradeResponse UpgradeResponseReader::parseHead(QByteArrayView head)
{
    const auto malformed = [](const QString &why) {
        return protocolError(QStringLiteral("malformed upgrade response: ") + why);
    };
    QList<QByteArrayView> lines;
    // The bound includes head.size(), so a head ending in a line feed yields one more, empty line,
    // which is refused below.
    for (qsizetype start = 0; start <= head.size();) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0)
            end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }

    // "HTTP/1.1 101 Switching Protocols"; the reason phrase may be missing.
    const QByteArrayView status = lines.isEmpty() ? QByteArrayView() : lines.first();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first because the tests after it index up to 11; "HTTP/1.1 101" is
    // exactly 12 characters.
    if (status.size() < 12 || !status.startsWith("HTTP/") || !isDigit(status[5]) || status[6] != '.'
        || !isDigit(status[7]) || status[8] != ' ' || !isDigit(status[9]) || !isDigit(status[10])
        || !isDigit(status[11]) || (status.size() > 12 && status[12] != ' '))
        throw malformed(QStringLiteral("status line"));

    WebSocketTransport::UpgradeResponse response;
    response.statusCode = status.sliced(9, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty())
            throw malformed(QStringLiteral("empty header line"));
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded line continues the previous header's value.
            if (response.headers.isEmpty())
                throw malformed(QStringLiteral("continuation line before any header"));
            response.headers.last().second += ' ' + line.trimmed().toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Zero or less covers both a missing colon and an empty name.
        if (colon <= 0 || !HttpHeaders::isToken(line.first(colon)))
            throw malformed(QStringLiteral("header line %1").arg(i));
        // The lines are only views into the caller's head, so names and values are copied to
        // outlive it.
        response.headers.append({line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return response;
}
