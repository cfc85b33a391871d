#include "Networking/Transport/NetworkHttpTransport.h"

#include "Networking/Transport/HttpTransportError.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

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
    for (const auto &[name, value] : request.headers.fields)
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.body ? manager->sendCustomRequest(networkRequest, request.method, *request.body)
                     : manager->sendCustomRequest(networkRequest, request.method));

    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBodySize, tooLarge](qint64 received, qint64) {
        if (received > maxBodySize && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });

    const bool finished = co_await qCoro(raw).waitForFinished(request.timeout);
    if (!finished) {
        QObject::disconnect(raw, &QNetworkReply::downloadProgress, raw, nullptr);
        raw->abort();
        throw HttpTransportError(HttpTransportError::Code::TimedOut, QString::fromLatin1("no answer in time"),
                                 QNetworkReply::TimeoutError);
    }
    if (*tooLarge)
        throw HttpTransportError(HttpTransportError::Code::BodyTooLarge, QString::fromLatin1("answer body too large"));

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isConnectionFailure(raw->error()) || (!status.isValid() && raw->error() != QNetworkReply::NoError))
        throw HttpTransportError(HttpTransportError::Code::Failed, raw->errorString(), int(raw->error()));

    HttpResponse response;
    if (status.isValid())
        response.statusCode = status.toInt();
    for (const auto &[name, value] : raw->rawHeaderPairs())
        response.headers.append(name, value);
    response.body = raw->readAll();
    if (response.body.size() > maxBodySize)
        throw HttpTransportError(HttpTransportError::Code::BodyTooLarge, QString::fromLatin1("answer body too large"));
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
