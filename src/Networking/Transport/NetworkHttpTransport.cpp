#include "Networking/Transport/NetworkHttpTransport.h"

#include "Networking/Transport/HttpTransportError.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// How much of an answer Qt reads ahead of us; past that it leaves the bytes to TCP's own
// flow control.
constexpr qint64 kReadBufferSize = 64 * 1024;

// The answer's body as read so far, never more than the cap.
class BodyReader {
public:
    explicit BodyReader(qint64 cap) : m_cap(cap) {}

    // Takes what the reply has; false, and nothing more is taken, once the body would
    // pass the cap.
    bool take(QIODevice &reply)
    {
        while (!m_tooLarge && reply.bytesAvailable() > 0) {
            // One byte past the room left is enough to tell an overflow.
            const QByteArray chunk = reply.read(std::min(reply.bytesAvailable(), m_cap - m_bytes.size() + 1));
            if (chunk.isEmpty())
                break;
            if (m_bytes.size() + chunk.size() > m_cap)
                m_tooLarge = true;
            else
                m_bytes += chunk;
        }
        return !m_tooLarge;
    }

    // Whether a Content-Length value announces more than the cap; a length of digits too
    // long to count counts as more.
    bool declaredTooLarge(const QByteArray &contentLength)
    {
        const QByteArray digits = contentLength.trimmed();
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        bool ok = false;
        const qint64 length = digits.toLongLong(&ok);
        if (!ok || length > m_cap)
            m_tooLarge = true;
        return m_tooLarge;
    }

    bool tooLarge() const { return m_tooLarge; }
    QByteArray bytes() const { return m_bytes; }

private:
    const qint64 m_cap;
    QByteArray m_bytes;
    bool m_tooLarge = false;
};

// A request body that can be read once and never rewound. When a connection closes before
// any answer arrives, Qt's HTTP/1 code quietly sends the request again on a new one, which
// it can do only by reading the body from the start once more; with this body it fails the
// exchange instead (ContentReSendError). A method that is not idempotent must go at most
// once: the service may already have acted on the first copy (minted a code, say).
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_bytes.size(); }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, m_bytes.size() - m_read);
        std::memcpy(data, m_bytes.constData() + m_read, std::size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qint64 m_read = 0;
};

// RFC 9110's idempotent methods: a second copy of one of them does no more than the first.
bool isIdempotent(const QByteArray &method)
{
    static const QByteArrayList idempotent{"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"};
    return idempotent.contains(method);
}

QNetworkAccessManager *sharedManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// Failures of the connection itself; any other error Qt reports alongside an HTTP status
// is only Qt's reading of that status.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        || error == QNetworkReply::ProtocolFailure;
}

QCoro::Task<HttpResponse> send(QPointer<QNetworkAccessManager> manager, qint64 maxBodySize, HttpRequest request)
{
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw HttpTransportError(HttpTransportError::Code::InvalidRequest, QString::fromLatin1("not an http(s) URL"));
    for (const auto &[name, value] : request.headers.fields) {
        if (!NetworkHttpTransport::isSafeHeader(name, value))
            throw HttpTransportError(HttpTransportError::Code::InvalidRequest,
                                     QString::fromLatin1("unsafe header ") + QString::fromLatin1(name));
    }
    if (!manager)
        throw HttpTransportError(HttpTransportError::Code::Failed, QString::fromLatin1("network access is gone"));

    QNetworkRequest networkRequest(request.url);
    // Never follow: a redirect would carry every header, a bearer token too, to wherever
    // it points.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's read-buffer flow control holds over HTTP/1.1 only: its HTTP/2 code takes in
    // whatever the server sends, so an oversized answer could fill memory before the count
    // below sees it.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : request.headers.fields)
        networkRequest.setRawHeader(name, value);
    // Left to itself Qt asks for compressed answers and inflates them megabytes ahead of
    // any reader, where a small answer on the wire can be a huge body; ask for the body
    // as it is, so the cap below counts what is really held.
    if (!request.headers.value("Accept-Encoding"))
        networkRequest.setRawHeader("Accept-Encoding", "identity");

    const bool sentAtMostOnce = !isIdempotent(request.method);
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    if (sentAtMostOnce) {
        // Sent as is, straight from the body (not from a copy Qt could rewind); a request
        // without a body says so with a length of 0.
        auto *body = new OneShotBody(request.body.value_or(QByteArray()));
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        reply.reset(manager->sendCustomRequest(networkRequest, request.method, body));
        body->setParent(reply.get());
    } else if (request.body) {
        reply.reset(manager->sendCustomRequest(networkRequest, request.method, *request.body));
    } else {
        reply.reset(manager->sendCustomRequest(networkRequest, request.method));
    }

    // Qt's network thread takes the read buffer's size from a signal of the reply, which only
    // reaches a request that has started. One with a body starts on the next turn of the event
    // loop and sends its body only after one more, so the size sent again then is in place
    // before any answer (the first is lost). One without a body starts inside the call above,
    // and nothing public reaches the network thread sooner: should this thread stall right
    // here, what arrives meanwhile is taken in, and the size holds from the network thread's
    // next turn, which comes between two reads unless the server outruns it (only loopback does).
    QNetworkReply *raw = reply.get();
    raw->setReadBufferSize(kReadBufferSize);
    if (request.body || sentAtMostOnce)
        QMetaObject::invokeMethod(raw, [raw] { raw->setReadBufferSize(kReadBufferSize); }, Qt::QueuedConnection);

    // The body is taken from Qt as it arrives, so Qt never holds more than a read buffer
    // of it and this exchange never more than the cap: a declared length over the cap is
    // refused on the head alone, an undeclared one once the count passes the cap.
    auto body = std::make_shared<BodyReader>(maxBodySize);
    // The length of an answer to HEAD, or of a 304, describes a body that does not come.
    if (request.method != "HEAD") {
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, body] {
            if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304)
                return;
            if (body->declaredTooLarge(raw->rawHeader("Content-Length")))
                raw->abort();
        });
    }
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, body] {
        if (!body->take(*raw))
            raw->abort();
    });

    const bool finished = co_await qCoro(raw).waitForFinished(request.timeout);
    if (!finished) {
        raw->abort();
        throw HttpTransportError(HttpTransportError::Code::TimedOut, QString::fromLatin1("no answer in time"),
                                 QNetworkReply::TimeoutError);
    }
    if (body->tooLarge() || !body->take(*raw))
        throw HttpTransportError(HttpTransportError::Code::BodyTooLarge, QString::fromLatin1("answer body too large"));

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (raw->error() == QNetworkReply::ContentReSendError && !status.isValid()) {
        throw HttpTransportError(HttpTransportError::Code::Failed,
                                 QString::fromLatin1("connection closed before an answer; not sent again"),
                                 int(raw->error()));
    }
    // Qt also rewinds the body to be ready for a 307 or 308, even one it will not follow:
    // with a body that cannot be rewound it reports that next to the answer, which stands.
    if (isConnectionFailure(raw->error()) || (!status.isValid() && raw->error() != QNetworkReply::NoError))
        throw HttpTransportError(HttpTransportError::Code::Failed, raw->errorString(), int(raw->error()));

    HttpResponse response;
    if (status.isValid())
        response.statusCode = status.toInt();
    for (const auto &[name, value] : raw->rawHeaderPairs())
        response.headers.append(name, value);
    response.body = body->bytes();
    co_return response;
}

} // namespace

HttpTransport NetworkHttpTransport::make(QNetworkAccessManager *manager, qint64 maxBodySize)
{
    const bool shared = manager == nullptr;
    QPointer<QNetworkAccessManager> given(manager);
    return [shared, given, maxBodySize](HttpRequest request) {
        return send(shared ? QPointer<QNetworkAccessManager>(sharedManager()) : given, maxBodySize,
                    std::move(request));
    };
}

bool NetworkHttpTransport::isSafeHeader(const QByteArray &name, const QByteArray &value)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // RFC 9110 token characters
        const bool tokenChar = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
            || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!tokenChar)
            return false;
    }
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}
