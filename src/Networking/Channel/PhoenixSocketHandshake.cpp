// The connect request, the handshake that proves a fresh transport live, and the
// "socket-connect" timing interval.

#include "Networking/Channel/PhoenixSocket.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Platform/CancelledError.h"

#include <QPointer>
#include <QUrlQuery>

namespace {

// Builds the upgrade request for a service URL and tests a fresh transport with a single ping.
// awaitPong races the pong against a timer; performHandshake turns a lost race into a PhoenixError
// and, if that transport is still the socket's current one, releases it and marks the socket
// disconnected before throwing. A status of 401, 403 or 426 in the upgrade response outranks the
// ping's own error.
const QString kHandshakeComponent = QStringLiteral("websocket");
const QString kWebSocketPath = QStringLiteral("websocket");

// Errors that make performHandshake stop supervising; after other failures it leaves supervision
// as it was.
bool isRefusal(const PhoenixError &error)
{
    return error.is(PhoenixError::Code::Unauthorised) || error.is(PhoenixError::Code::UpgradeRequired);
}

} // namespace

UpgradeRequest PhoenixSocket::connectRequest(const QUrl &url, const std::optional<QString> &token)
{
    QUrl requestURL = url;
    if (requestURL.isValid()) {
        const QString path = requestURL.path();
        // "/socket" and "/socket/" both become "/socket/websocket", an empty path becomes
        // "/websocket", and a path already ending that way is kept.
        if (!path.endsWith(u"/websocket")) {
            QString appended = path;
            if (!appended.endsWith(u'/'))
                appended += u'/';
            requestURL.setPath(appended + kWebSocketPath);
        }
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("2.0.0"));
        // Replaces the whole query, so parameters that came with the URL are not sent.
        requestURL.setQuery(query);
    }
    // A URL without scheme or host names no server to open a socket to.
    if (!requestURL.isValid() || requestURL.isRelative() || requestURL.host().isEmpty()) {
        Logger::shared().error(kHandshakeComponent, "Failed to construct WebSocket URL");
        throw PhoenixError::invalidResponse();
    }

    UpgradeRequest request;
    request.url = requestURL;
    request.timeout = kConnectRequestTimeout;
    request.setHeader("x-app-build", AppConfig::buildNumber().toUtf8());
    if (token)
        request.setHeader("x-auth-token", token->toUtf8());
    return request;
}

QString PhoenixSocket::loggableURL(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid())
        return {};
    return url->adjusted(QUrl::RemoveQuery | QUrl::RemovePassword).toString();
}

// Uses only its by-value parameters, never a member, so the wait itself does not depend on the
// socket staying alive.
QCoro::Task<> PhoenixSocket::awaitPong(std::shared_ptr<WebSocketTransport> transport, std::chrono::milliseconds within,
                                       Scheduler scheduler)
{
    // The first outcome settles the completion; the loser's later outcome is ignored.
    // The timer is left to run out: it then finds the race decided.
    Completion<> pong;
    scheduler(within, [pong] { pong.fail(PhoenixError::timeout()); });
    transport->sendPing([pong](std::optional<TransportError> error) {
        if (error)
            pong.fail(PhoenixError::connectionFailed(*error));
        else
            pong.complete();
    });
    co_await pong.wait();
}

QCoro::Task<> PhoenixSocket::performHandshake(std::shared_ptr<WebSocketTransport> transport)
{
    const QPointer<PhoenixSocket> guard(this);
    std::optional<PhoenixError> failure;
    try {
        co_await awaitPong(transport, m_handshakeTimeout, m_scheduler);
        co_return;
    } catch (const PhoenixError &error) {
        failure = error;
    } catch (const AppError &error) {
        failure = PhoenixError::connectionFailed(error);
    }
    if (!guard)
        throw CancelledError(QStringLiteral("socket destroyed"));

    Logger::shared().warning(kHandshakeComponent, {"Handshake failed: ", priv(Logger::summary(*failure))});
    // Another transport has taken over during the wait, so the connection state now belongs to it
    // and must not be touched here.
    if (transport != m_webSocketTask)
        throw PhoenixError::superseded();

    endConnectInterval();
    transport->cancel();
    releaseTransport();
    setConnectionState(ConnectionState::disconnected());
    // The transport parameter still holds a reference after the release above, so the upgrade
    // response can be read here.
    const PhoenixError mapped = handshakeError(*failure, transport->response());
    if (isRefusal(mapped))
        stopSupervising();
    throw mapped;
}

// A timeout with status 403 becomes unauthorised; with status 500, or without a response, it stays
// a timeout.
PhoenixError PhoenixSocket::handshakeError(const PhoenixError &error,
                                           const std::optional<WebSocketTransport::UpgradeResponse> &response)
{
    if (!response)
        return error;
    switch (response->statusCode) {
    case 401:
    case 403:
        return PhoenixError::unauthorised();
    case 426:
        return PhoenixError::upgradeRequired();
    default:
        return error;
    }
}

void PhoenixSocket::beginConnectInterval()
{
    m_connectInterval.begin();
}

// Reached from a failed handshake and from the lobby's join reply, whether accepted or refused.
void PhoenixSocket::endConnectInterval()
{
    m_connectInterval.end();
}
