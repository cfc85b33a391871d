#include "Networking/Transport/HttpResponseReader.h"

#include "Networking/Transport/HttpTransportError.h"
#include "Networking/Transport/UpgradeResponseReader.h"

#include <QNetworkReply>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// A chunk-size line: up to 16 hex digits and whatever extensions a server adds.
constexpr qsizetype kMaxChunkLine = 4096;

HttpTransportError malformed(const QString &why)
{
    return HttpTransportError(HttpTransportError::Code::Failed, QStringLiteral("not an HTTP/1.1 answer: ") + why,
                              QNetworkReply::ProtocolFailure);
}

HttpTransportError tooLarge()
{
    return HttpTransportError(HttpTransportError::Code::BodyTooLarge, QStringLiteral("answer body too large"));
}

// The comma-separated elements of every field of that name, trimmed, empty ones left out.
QList<QByteArray> elements(const HttpHeaders &headers, QByteArrayView name)
{
    QList<QByteArray> found;
    for (const auto &[key, value] : headers.fields) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(',')) {
            const QByteArray element = part.trimmed();
            if (!element.isEmpty())
                found.append(element);
        }
    }
    return found;
}

// A run of decimal digits, as a length; nothing when it is not one. Too many digits to
// count is a length larger than any cap.
std::optional<qint64> decimalLength(QByteArrayView digits)
{
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 length = digits.toLongLong(&ok);
    return ok ? length : std::numeric_limits<qint64>::max();
}

// Hex digits, as a chunk's size; nothing when they are not, or when they count past what a
// length can hold. Leading zeros count for nothing, however many a server writes.
std::optional<qint64> hexLength(QByteArrayView digits)
{
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isHex))
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0')
        digits = digits.sliced(1);
    if (digits.size() > 15)
        return std::nullopt;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

} // namespace

HttpResponseReader::HttpResponseReader(bool answersHead, qint64 maxBodySize)
    : m_answersHead(answersHead)
    , m_maxBodySize(maxBodySize)
{
}

void HttpResponseReader::append(QByteArrayView bytes)
{
    if (m_phase == Phase::Failed)
        throw malformed(QStringLiteral("the answer was refused already"));
    if (!bytes.isEmpty())
        m_begun = true;
    try {
        while (!bytes.isEmpty() && m_phase != Phase::Done)
            bytes = step(bytes);
    } catch (...) {
        m_phase = Phase::Failed;
        m_pending.clear();
        m_response = {};
        throw;
    }
}

void HttpResponseReader::endOfStream()
{
    switch (m_phase) {
    case Phase::Done:
        return;
    case Phase::ToEnd:
        m_phase = Phase::Done;
        return;
    case Phase::Failed:
        throw malformed(QStringLiteral("the answer was refused already"));
    default:
        break;
    }
    m_phase = Phase::Failed;
    m_pending.clear();
    m_response = {};
    throw HttpTransportError(HttpTransportError::Code::Failed,
                             m_begun ? QStringLiteral("the connection closed before the answer's end")
                                     : QStringLiteral("the connection closed without an answer"),
                             QNetworkReply::RemoteHostClosedError);
}

HttpResponse HttpResponseReader::take()
{
    Q_ASSERT(isComplete());
    return std::exchange(m_response, {});
}

QByteArrayView HttpResponseReader::step(QByteArrayView bytes)
{
    switch (m_phase) {
    case Phase::Head:
        return readHead(bytes);
    case Phase::ChunkSize: {
        const std::optional<QByteArray> line = takeLine(bytes, kMaxChunkLine);
        if (!line)
            return bytes;
        // "1a2b;name=value": the extensions mean nothing to us.
        const qsizetype extensions = line->indexOf(';');
        const std::optional<qint64> size =
            hexLength(extensions < 0 ? line->trimmed() : line->left(extensions).trimmed());
        if (!size)
            throw malformed(QStringLiteral("chunk size"));
        if (*size == 0) {
            m_phase = Phase::Trailer;
            return bytes;
        }
        checkRoom(*size);
        m_left = *size;
        m_phase = Phase::ChunkData;
        return bytes;
    }
    case Phase::Sized:
    case Phase::ChunkData: {
        const qint64 taken = std::min<qint64>(bytes.size(), m_left);
        takeBody(bytes.first(taken));
        m_left -= taken;
        if (m_left == 0)
            m_phase = m_phase == Phase::Sized ? Phase::Done : Phase::ChunkEnd;
        return bytes.sliced(taken);
    }
    case Phase::ChunkEnd: {
        const std::optional<QByteArray> line = takeLine(bytes, 2);
        if (!line)
            return bytes;
        if (!line->isEmpty())
            throw malformed(QStringLiteral("chunk longer than its size"));
        m_phase = Phase::ChunkSize;
        return bytes;
    }
    case Phase::Trailer: {
        const qsizetype before = bytes.size();
        const std::optional<QByteArray> line = takeLine(bytes, kMaxHeadSize);
        m_trailerSize += before - bytes.size();
        if (m_trailerSize > kMaxHeadSize)
            throw malformed(QStringLiteral("trailer longer than %1 bytes").arg(kMaxHeadSize));
        // Trailer fields may not change what the head said: they are read past.
        if (line && line->isEmpty())
            m_phase = Phase::Done;
        return bytes;
    }
    case Phase::ToEnd:
        takeBody(bytes);
        return {};
    case Phase::Done:
    case Phase::Failed:
        break;
    }
    return {};
}

QByteArrayView HttpResponseReader::readHead(QByteArrayView bytes)
{
    // Take no more than a head of the largest size and its blank line can use.
    const qsizetype before = m_pending.size();
    const qsizetype room = std::max<qsizetype>(kMaxHeadSize + 4 - before, 0);
    const QByteArrayView taken = bytes.first(std::min(bytes.size(), room));
    m_pending.append(taken);

    const auto [end, separator] = UpgradeResponseReader::findHeadEnd(m_pending, m_scanned);
    m_scanned = m_pending.size();
    if (end < 0 || end > kMaxHeadSize) {
        if (end > kMaxHeadSize || m_pending.size() > kMaxHeadSize + 3)
            throw malformed(QStringLiteral("head longer than %1 bytes").arg(kMaxHeadSize));
        return bytes.sliced(taken.size());
    }
    const QByteArray head = m_pending.left(end);
    const qsizetype used = end + separator - before;
    m_pending.clear();
    m_scanned = 0;
    beginAnswer(head);
    return bytes.sliced(used);
}

void HttpResponseReader::beginAnswer(const QByteArray &head)
{
    WebSocketTransport::UpgradeResponse parsed;
    try {
        parsed = UpgradeResponseReader::parseHead(head);
    } catch (const TransportError &error) {
        throw malformed(error.detail());
    }
    if (!head.startsWith("HTTP/1."))
        throw malformed(QStringLiteral("HTTP version"));
    if (parsed.statusCode == 101)
        throw malformed(QStringLiteral("a protocol switch nobody asked for"));
    // An interim answer (100 Continue, 103 Early Hints) precedes the real one.
    if (parsed.statusCode >= 100 && parsed.statusCode < 200)
        return;

    m_response.statusCode = parsed.statusCode;
    m_response.headers.fields = std::move(parsed.headers);
    chooseFraming();
}

void HttpResponseReader::chooseFraming()
{
    const int status = *m_response.statusCode;
    // The length of an answer to HEAD, or of a 304, describes a body that does not come.
    if (m_answersHead || status == 204 || status == 304) {
        m_phase = Phase::Done;
        return;
    }
    const QList<QByteArray> codings = elements(m_response.headers, "transfer-encoding");
    if (!codings.isEmpty()) {
        // Only chunks were asked for (no TE header goes out); any other coding would hand
        // the caller bytes it cannot read.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0)
            throw malformed(QStringLiteral("transfer coding %1").arg(QString::fromLatin1(codings.join(", "))));
        m_phase = Phase::ChunkSize;
        return;
    }
    const QList<QByteArray> lengths = elements(m_response.headers, "content-length");
    if (lengths.isEmpty()) {
        m_phase = Phase::ToEnd;
        return;
    }
    // Repeated lengths must agree, or the answer's end is anybody's guess.
    std::optional<qint64> length;
    for (const QByteArray &text : lengths) {
        const std::optional<qint64> each = decimalLength(text);
        if (!each || (length && *length != *each))
            throw malformed(QStringLiteral("Content-Length"));
        length = each;
    }
    checkRoom(*length);
    m_left = *length;
    m_phase = m_left == 0 ? Phase::Done : Phase::Sized;
}

std::optional<QByteArray> HttpResponseReader::takeLine(QByteArrayView &bytes, qsizetype limit)
{
    const qsizetype feed = bytes.indexOf('\n');
    const qsizetype taken = feed < 0 ? bytes.size() : feed + 1;
    // Room for the line and its CR LF, no more.
    if (m_pending.size() + taken > limit + 2)
        throw malformed(QStringLiteral("line longer than %1 bytes").arg(limit));
    m_pending.append(bytes.first(taken));
    bytes = bytes.sliced(taken);
    if (feed < 0)
        return std::nullopt;
    QByteArray line = std::exchange(m_pending, {});
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > limit)
        throw malformed(QStringLiteral("line longer than %1 bytes").arg(limit));
    return line;
}

void HttpResponseReader::takeBody(QByteArrayView bytes)
{
    checkRoom(bytes.size());
    m_response.body.append(bytes);
}

void HttpResponseReader::checkRoom(qint64 more)
{
    if (more > m_maxBodySize - m_response.body.size())
        throw tooLarge();
}
