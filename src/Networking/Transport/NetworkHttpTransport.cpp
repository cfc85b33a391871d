#include "Networking/Transport/NetworkHttpTransport.h"

#include "Networking/Transport/HttpResponseReader.h"
#include "Networking/Transport/HttpTarget.h"
#include "Networking/Transport/HttpTransportError.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"
#include "Platform/Scheduling.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// How much of an answer the socket takes from the kernel ahead of us. It is in place before
// the connection opens, and nothing but this thread reads the connection: while this thread
// is busy the server is held back by TCP's own flow control.
constexpr qint64 kReadBufferSize = 64 * 1024;

// Headers that frame the request; a caller's own copy would contradict ours.
bool isTransportHeader(QByteArrayView name)
{
    static const QByteArrayView reserved[] = {"host", "content-length", "transfer-encoding", "connection"};
    return std::any_of(std::begin(reserved), std::end(reserved),
                       [&](QByteArrayView candidate) { return candidate.compare(name, Qt::CaseInsensitive) == 0; });
}

// RFC 9110's idempotent methods: a second copy of one of them does no more than the first.
bool isIdempotent(const QByteArray &method)
{
    static const QByteArrayList idempotent{"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"};
    return idempotent.contains(method);
}

// The request as it goes on the wire.
QByteArray requestBytes(const HttpRequest &request)
{
    QByteArray bytes = request.method + ' ' + HttpTarget::path(request.url)
        + " HTTP/1.1\r\nHost: " + HttpTarget::host(request.url) + "\r\n";
    for (const auto &[name, value] : request.headers.fields)
        bytes += name + ": " + value + "\r\n";
    // A request that is not idempotent says it has no body with a length of 0.
    if (request.body || !isIdempotent(request.method))
        bytes += "Content-Length: " + QByteArray::number(request.body ? request.body->size() : 0) + "\r\n";
    // Asked for, a compressed answer would be a small body on the wire that stands for a
    // huge one: ask for the body as it is, so the cap counts what is really held.
    if (!request.headers.value("Accept-Encoding"))
        bytes += "Accept-Encoding: identity\r\n";
    // Every exchange has a connection of its own: nothing is ever sent twice on the chance
    // that a reused connection was closed under it, and a request that must go at most
    // once (POST, PATCH, ...) does.
    bytes += "Connection: close\r\n\r\n";
    if (request.body)
        bytes += *request.body;
    return bytes;
}

// Qt's number for what went wrong with the connection, as Qt's own HTTP code reports it.
int networkErrorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// One request and its answer on a connection of its own, read on this thread only.
class Exchange : public QObject {
public:
    Exchange(const HttpRequest &request, qint64 maxBodySize, QPointer<QNetworkAccessManager> scope)
        : m_request(requestBytes(request))
        , m_reader(request.method == "HEAD", maxBodySize)
    {
        const QUrl &url = request.url;
        const bool secure = url.scheme() == QLatin1String("https");
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            fail(HttpTransportError(HttpTransportError::Code::TimedOut, QStringLiteral("no answer in time"),
                                    QNetworkReply::TimeoutError));
        });
        m_timer.start(request.timeout);
        if (scope) {
            connect(scope, &QObject::destroyed, this, [this] {
                fail(HttpTransportError(HttpTransportError::Code::Failed, QStringLiteral("network access is gone")));
            });
        }
        // An answer still to come when the application ends never comes: the exchange ends
        // there, and so does whatever awaits it.
        m_endAtExit =
            Scheduling::atExit([this] { fail(CancelledError(QStringLiteral("the application is closing"))); });
        if (secure && !QSslSocket::supportsSsl()) {
            fail(HttpTransportError(HttpTransportError::Code::Failed, QStringLiteral("TLS is not available"),
                                    QNetworkReply::ProtocolUnknownError));
        }
        if (m_result.isSettled())
            return;

        if (secure) {
            auto *socket = new QSslSocket(this);
            connect(socket, &QSslSocket::encrypted, this, &Exchange::onConnected);
            m_socket = socket;
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &Exchange::onConnected);
        }
        // Set before the connection opens, so it holds from the answer's first byte.
        m_socket->setReadBufferSize(kReadBufferSize);
        if (scope)
            m_socket->setProxy(scope->proxy());
        connect(m_socket, &QTcpSocket::readyRead, this, &Exchange::onReadyRead);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &Exchange::onSocketError);
        connect(m_socket, &QTcpSocket::disconnected, this, &Exchange::onDisconnected);

        // Certificate errors are never ignored: the handshake fails with them.
        const auto port = quint16(url.port(secure ? 443 : 80));
        if (secure)
            static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(url.host(), port);
        else
            m_socket->connectToHost(url.host(), port);
    }

    ~Exchange() override
    {
        stop();
        if (const Cancel endAtExit = std::exchange(m_endAtExit, nullptr))
            endAtExit();
    }

    Completion<HttpResponse> result() const { return m_result; }

private:
    void onConnected()
    {
        if (m_result.isSettled())
            return;
        m_socket->write(std::exchange(m_request, {}));
    }

    void onReadyRead()
    {
        // The answer may come before the request has gone out whole (a refusal of a large
        // body, say): it is read all the same.
        while (m_socket && !m_result.isSettled() && m_socket->bytesAvailable() > 0) {
            try {
                m_reader.append(m_socket->read(kReadBufferSize));
            } catch (const HttpTransportError &error) {
                fail(error);
                return;
            }
            if (m_reader.isComplete())
                succeed();
        }
    }

    void onSocketError(QAbstractSocket::SocketError error)
    {
        if (m_result.isSettled())
            return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // The end of the connection: what is left in the socket is the answer's last part.
            endOfStream();
            return;
        }
        fail(HttpTransportError(HttpTransportError::Code::Failed, m_socket->errorString(), networkErrorFor(error)));
    }

    void onDisconnected()
    {
        if (!m_result.isSettled())
            endOfStream();
    }

    void endOfStream()
    {
        onReadyRead();
        if (m_result.isSettled())
            return;
        try {
            m_reader.endOfStream();
        } catch (const HttpTransportError &error) {
            fail(error);
            return;
        }
        succeed();
    }

    void succeed()
    {
        stop();
        m_result.complete(m_reader.take());
    }

    template <typename Error>
    void fail(Error error)
    {
        stop();
        m_result.fail(std::move(error));
    }

    // Nothing more is read or sent; the connection ends.
    void stop()
    {
        m_timer.stop();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
    }

    QByteArray m_request;
    HttpResponseReader m_reader;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer;
    Cancel m_endAtExit;
    Completion<HttpResponse> m_result;
};

QCoro::Task<HttpResponse> send(bool scoped, QPointer<QNetworkAccessManager> scope, qint64 maxBodySize,
                               HttpRequest request)
{
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw HttpTransportError(HttpTransportError::Code::InvalidRequest, QString::fromLatin1("not an http(s) URL"));
    if (!HttpHeaders::isToken(request.method))
        throw HttpTransportError(HttpTransportError::Code::InvalidRequest, QString::fromLatin1("not a method"));
    for (const auto &[name, value] : request.headers.fields) {
        if (!NetworkHttpTransport::isSafeHeader(name, value))
            throw HttpTransportError(HttpTransportError::Code::InvalidRequest,
                                     QString::fromLatin1("unsafe header ") + QString::fromLatin1(name));
        if (isTransportHeader(name))
            throw HttpTransportError(HttpTransportError::Code::InvalidRequest,
                                     QString::fromLatin1("header set by the transport: ") + QString::fromLatin1(name));
    }
    if (scoped && !scope)
        throw HttpTransportError(HttpTransportError::Code::Failed, QString::fromLatin1("network access is gone"));

    const Exchange exchange(request, maxBodySize, scope);
    HttpResponse response = co_await exchange.result().wait();
    co_return response;
}

} // namespace

HttpTransport NetworkHttpTransport::make(QNetworkAccessManager *manager, qint64 maxBodySize)
{
    const bool scoped = manager != nullptr;
    QPointer<QNetworkAccessManager> scope(manager);
    return [scoped, scope, maxBodySize](HttpRequest request) {
        return send(scoped, scope, maxBodySize, std::move(request));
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
