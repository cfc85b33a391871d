/*
 * Opens the realtime socket with a bearer token and decides who retries when that fails. The
 * launch loop, connectWithStoredToken() and reconnect() all go through connect(), which wraps
 * open() and signals a refused build before passing the failure on. The hooks that open() installs
 * lead to the same two handlers, for a rejected token and a refused build. With a PhoenixSocket
 * the socket's own state is asked; for any other kind m_isOpen stands in. A coroutine can outlive
 * the manager, so the connect path checks a QPointer after each wait before it touches a member.
 */
#include "Services/WebSocketManager.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Networking/AccountApi/MacLoginClient.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Platform/CancelledError.h"
#include "Platform/Captured.h"
#include "Platform/Sleep.h"
#include "Settings/UserDefaults.h"
#include "Services/WebSocketError.h"

#include <algorithm>

namespace {

const QString kWebSocketManagerComponent = QStringLiteral("websocket");

// Lets a caller tell a manager that went away during a wait from a connection that failed.
CancelledError connectionManagerGone()
{
    return CancelledError(QStringLiteral("connection manager destroyed"));
}

} // namespace

WebSocketManager &WebSocketManager::shared()
{
    // Never destroyed: its socket may still be closing when the event loop has ended.
    static WebSocketManager *const instance = new WebSocketManager();
    return *instance;
}

WebSocketManager::WebSocketManager(QObject *parent)
    : WebSocketManager(nullptr, AppConfig::serverURL(), parent)
{
}

WebSocketManager::WebSocketManager(std::unique_ptr<PhoenixSocketProtocol> socket, QUrl serviceURL, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_serviceURL(std::move(serviceURL))
{
    if (!m_socket)
        m_socket = std::make_unique<PhoenixSocket>();
    // Cast after the default is filled in, so a null argument also ends up with a client.
    m_client = dynamic_cast<PhoenixSocket *>(m_socket.get());
}

WebSocketManager::~WebSocketManager()
{
    // A loop resumed during this call still finds its QPointer set, since that clears only in
    // ~QObject; it stops on the cancelled token instead.
    m_lifetime.cancel();
    // The socket's hooks hold this manager weakly; nothing else refers back to it.
}

std::optional<QUrl> WebSocketManager::socketURL(const QUrl &serviceURL)
{
    QString scheme;
    if (serviceURL.scheme() == QLatin1String("https"))
        scheme = QStringLiteral("wss");
    else if (serviceURL.scheme() == QLatin1String("http"))
        scheme = QStringLiteral("ws");
    // Any scheme but https and http ends here, as its socket scheme stayed empty.
    if (scheme.isEmpty() || !serviceURL.isValid() || serviceURL.host().isEmpty())
        return std::nullopt;
    // Built anew, so the service's own path, query and user info are not carried over: https on
    // port 8443 with path /api gives wss, the same host, port 8443 and path /socket.
    QUrl url;
    url.setScheme(scheme);
    url.setHost(serviceURL.host());
    // port() is -1 when the address names none; the scheme's default then applies.
    if (serviceURL.port() != -1)
        url.setPort(serviceURL.port());
    url.setPath(QStringLiteral("/socket"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool WebSocketManager::isConnected() const
{
    if (m_client) {
        // m_isOpen never becomes true on this path, so the live state is the only source.
        return m_client->connectionState() == ConnectionState::connected()
            && m_client->channelJoinRefs().contains(kLobbyTopic);
    }
    return m_isOpen;
}

bool WebSocketManager::socketIsRecovering() const
{
    // Without a PhoenixSocket there is no loop to yield to, and the launch loop goes on retrying.
    if (!m_client)
        return false;
    // The socket's own reconnect loop owns the current connection, or it is up anyway.
    return m_client->isReconnecting() || isConnected();
}

bool WebSocketManager::yieldsToSocket(const std::optional<QString> &token)
{
    if (!socketIsRecovering())
        return false;
    // Connected meanwhile (a sign-in connects on its own), or the socket's reconnect loop
    // owns the connection: another connect would tear that down, and with it the loop's
    // back-off, which then never grows in a long outage.
    if (!isConnected()) {
        Logger::shared().info(kWebSocketManagerComponent,
                              "The reconnect loop owns the connection, launch attempts end");
        // Kept for a later reconnect(), as no open() of ours succeeded to store it. Null while no
        // read has succeeded yet; the earlier token then stays.
        if (token)
            m_storedToken = token;
    }
    return true;
}

void WebSocketManager::setUpgradeRequired(bool required)
{
    if (m_isUpgradeRequired == required)
        return;
    m_isUpgradeRequired = required;
    emit isUpgradeRequiredChanged();
}

void WebSocketManager::handleRefusedBuild()
{
    Logger::shared().info(kWebSocketManagerComponent, "Build refused, update required");
    m_isOpen = false;
    // Set before the handler runs, so that it already reads isUpgradeRequired() as true.
    setUpgradeRequired(true);
    // A copy: the handler may replace itself.
    if (const std::function<void()> handler = m_onUpgradeRequired)
        handler();
}

// Static, with the pointer copied into the coroutine's frame: the task depends neither on the
// hook's lambda nor on a raw this, and does nothing once the manager is gone.
QCoro::Task<> WebSocketManager::runUnauthorised(QPointer<WebSocketManager> self)
{
    if (self)
        co_await self->handleUnauthorised();
}

QCoro::Task<> WebSocketManager::runRefusedBuild(QPointer<WebSocketManager> self)
{
    if (self)
        self->handleRefusedBuild();
    // Makes this a coroutine, as the hook has to return a task although the handler is
    // synchronous.
    co_return;
}

QCoro::Task<> WebSocketManager::open(QString token)
{
    const std::optional<QUrl> url = socketURL(m_serviceURL);
    if (!url)
        throw WebSocketError::connectionFailed();

    const QPointer<WebSocketManager> self(this);
    if (PhoenixSocket *client = m_client) {
        client->setOnUnauthorised([self] { return runUnauthorised(self); });
        client->setOnUpgradeRequired([self] { return runRefusedBuild(self); });
        client->addDesiredChannel(kLobbyTopic);
        co_await client->connect(*url, token);
        if (!self)
            throw connectionManagerGone();
        // The topic was already named as desired, so connect() may have joined it; a second join
        // is sent only when there is no join ref.
        if (!client->channelJoinRefs().contains(kLobbyTopic)) {
            co_await client->joinChannel(kLobbyTopic);
            if (!self)
                throw connectionManagerGone();
        }
        // Reached only after both connect and join went through; a failed open() leaves the
        // earlier token in place.
        m_storedToken = token;
        co_return;
    }

    // For any other socket the join push stands for the whole open; the token is not sent, only
    // remembered.
    co_await m_socket->push(QStringLiteral("phx_join"), {}, std::nullopt);
    if (!self)
        throw connectionManagerGone();
    m_isOpen = true;
    m_storedToken = token;
}

QCoro::Task<> WebSocketManager::connect(QString token)
{
    const QPointer<WebSocketManager> self(this);
    // Held as a value, so the manager's survival is checked before the outcome is acted on.
    const auto opened = co_await captured(open(std::move(token)));
    if (!self)
        throw connectionManagerGone();
    if (!opened.failed()) {
        // Only a successful open lowers the flag; a network failure after a refusal leaves it
        // raised.
        setUpgradeRequired(false);
        co_return;
    }
    if (PhoenixError::codeOf(opened.error()) == PhoenixError::Code::UpgradeRequired)
        handleRefusedBuild();
    // The refused build is passed on too, so connectRetrying() can see its code and stop.
    opened.rethrowFailure();
}

QCoro::Task<> WebSocketManager::connectWithStoredToken(std::shared_ptr<KeychainStorage> keychainStorage)
{
    const QPointer<WebSocketManager> self(this);
    const std::optional<QString> token = co_await keychainStorage->retrieve();
    if (!self)
        throw connectionManagerGone();
    // A token that could not be sent counts as none, and the socket is not touched.
    if (!token || !MacLoginClient::isSendableToken(*token))
        throw WebSocketError::noStoredToken();
    co_await connect(*token);
}

QCoro::Task<> WebSocketManager::connectRetrying(OAuthManager &oauthManager, Sleep sleep, CancelToken cancel)
{
    const QPointer<WebSocketManager> self(this);
    const QPointer<OAuthManager> oauth(&oauthManager);
    // handleUnauthorised() logs out through this pointer; before the first launch loop it can only
    // drop the token.
    m_oauthManager = oauth;

    // One token for the loop's own waits: the caller's cancel or the manager going ends
    // them.
    const CancelToken loopCancel;
    const CancelToken::Registration byCaller = cancel.onCancel([loopCancel] { loopCancel.cancel(); });
    const CancelToken::Registration byLifetime = m_lifetime.onCancel([loopCancel] { loopCancel.cancel(); });
    // A sleep supplied by the caller is not tied to loopCancel, so a cancel is then noticed once
    // that sleep returns.
    if (!sleep)
        sleep = [loopCancel](std::chrono::seconds delay) { return sleepFor(delay, loopCancel); };

    std::size_t attempts = 0;
    std::optional<QString> lastToken;
    for (;;) {
        if (loopCancel.isCancelled() || !self || !oauth)
            co_return;
        // Skipped in the first round, so the loop reads a token before it may yield.
        if (attempts > 0 && yieldsToSocket(lastToken))
            co_return;

        // The account manager's reading: no token while a deletion is pending, and a
        // token that could not be sent signs the user out instead of being retried.
        const auto read = co_await captured(oauth->retrieveToken());
        if (!self || !oauth)
            co_return;

        // A failed read skips the connect and shares the retry path below; a read that succeeds
        // without a token ends the loop.
        std::exception_ptr failure = read.error();
        if (!failure) {
            const std::optional<QString> &token = read.value();
            if (!token) {
                Logger::shared().info(kWebSocketManagerComponent, "No stored OAuth token");
                co_return;
            }
            lastToken = token;
            // The socket may have taken over while the token was read.
            if (attempts > 0 && yieldsToSocket(token))
                co_return;
            const auto connected = co_await captured(connect(*token));
            if (!connected.failed() || !self)
                co_return;
            failure = connected.error();
            const std::optional<PhoenixError::Code> code = PhoenixError::codeOf(failure);
            // The two final codes are left out so that they reach their own handling below. An
            // error that is no PhoenixError has no code and counts as retryable.
            if (code != PhoenixError::Code::UpgradeRequired && code != PhoenixError::Code::Unauthorised
                && socketIsRecovering()) {
                Logger::shared().info(
                    kWebSocketManagerComponent,
                    {"Connect cut short, the reconnect loop owns it: ", priv(Logger::summary(failure))});
                m_storedToken = token;
                co_return;
            }
        }

        const std::optional<PhoenixError::Code> code = PhoenixError::codeOf(failure);
        // The refused build was recorded and signalled by connect().
        if (code == PhoenixError::Code::UpgradeRequired)
            co_return;
        if (code == PhoenixError::Code::Unauthorised) {
            co_await handleUnauthorised();
            co_return;
        }

        // The index is the number of earlier failures: 0 waits 1 s, 3 waits 10 s, and from 4 on it
        // stays at the last entry, 30 s.
        const std::chrono::seconds wait = kRetryDelays[std::min(attempts, kRetryDelays.size() - 1)];
        ++attempts;
        Logger::shared().error(
            kWebSocketManagerComponent,
            {"Connect failed, retrying in ", pub(qint64(wait.count())), "s: ", priv(PhoenixError::describe(failure))});
        // Whatever the sleep throws is dropped; the check at the loop's head tells a cancel from a
        // wait that is over.
        try {
            co_await sleep(wait);
        } catch (...) {
        }
    }
}

QCoro::Task<> WebSocketManager::handleUnauthorised()
{
    Logger::shared().info(kWebSocketManagerComponent, "Token rejected, logging out");
    m_isOpen = false;
    // Dropped before the logout is awaited, so a reconnect() meanwhile throws noStoredToken
    // instead of sending the rejected token again.
    m_storedToken.reset();
    const QPointer<OAuthManager> oauth = m_oauthManager;
    if (!oauth)
        co_return;
    const QPointer<WebSocketManager> self(this);
    // A failed logout is logged, not thrown, so the hook and the launch loop end normally.
    try {
        co_await oauth->logout();
    } catch (...) {
        if (self)
            Logger::shared().error(
                kWebSocketManagerComponent,
                {"Failed to clear rejected token: ", priv(PhoenixError::describe(std::current_exception()))});
    }
}

QCoro::Task<> WebSocketManager::signOut()
{
    m_storedToken.reset();
    if (PhoenixSocket *client = m_client) {
        co_await client->disconnect();
        // Until the next user's snapshot arrives, what the lobby held would otherwise
        // speak for them: the signed-out user's friends, and their id as "you".
        client->forgetPresence();
        co_return;
    }
    m_isOpen = false;
}

// Keeps m_storedToken, unlike signOut(), so reconnect() can open the connection again.
QCoro::Task<> WebSocketManager::disconnect()
{
    if (PhoenixSocket *client = m_client) {
        co_await client->disconnect();
        co_return;
    }
    m_isOpen = false;
}

QCoro::Task<> WebSocketManager::reconnect()
{
    if (!m_storedToken)
        throw WebSocketError::noStoredToken();
    // Passed by value: the attempt keeps its own copy even if a sign-out resets m_storedToken
    // while it runs.
    co_await connect(*m_storedToken);
}
