#pragma once

#include "Networking/Account/KeychainStorage.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class OAuthManager;
class PhoenixSocket;

// Ties the bearer token to the application's one realtime socket. It owns the socket and
// hands it to everyone who pushes or observes; it opens it with the token and joins
// "lobby:general"; at launch it retries until the socket is connected or there is
// nothing to connect; a token the service rejects becomes a sign-out, a build it refuses
// becomes the update-required signal.
//
// The socket address comes from the service's origin: https becomes wss (http, a local
// build's service, becomes ws), host and port stay, the path is "/socket"; the socket
// adds "/websocket" and its query itself.
//
// Main thread only.
class WebSocketManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isUpgradeRequired READ isUpgradeRequired NOTIFY isUpgradeRequiredChanged)

public:
    static inline const QString kLobbyTopic = QStringLiteral("lobby:general");
    // Waits before the next launch attempt, by the number of failed attempts so far; the
    // last one repeats.
    static constexpr std::array<std::chrono::seconds, 5> kRetryDelays{std::chrono::seconds(1), std::chrono::seconds(2),
                                                                      std::chrono::seconds(5), std::chrono::seconds(10),
                                                                      std::chrono::seconds(30)};

    // Waits the given time; a failure counts as the time having passed.
    using Sleep = std::function<QCoro::Task<>(std::chrono::seconds)>;

    // The application's instance: a new PhoenixSocket and the service of this build.
    static WebSocketManager &shared();

    explicit WebSocketManager(QObject *parent = nullptr);
    // A null socket means a new PhoenixSocket.
    WebSocketManager(std::unique_ptr<PhoenixSocketProtocol> socket, QUrl serviceURL, QObject *parent = nullptr);
    ~WebSocketManager() override;

    // The one socket, for the whole life of the manager, connected or not.
    PhoenixSocketProtocol &phoenixSocket() const { return *m_socket; }
    // The same socket as the realtime client; null for any other kind of socket.
    PhoenixSocket *phoenixClient() const { return m_client; }

    // The socket address for a service origin; nothing when none can be formed.
    static std::optional<QUrl> socketURL(const QUrl &serviceURL);
    const QUrl &serviceURL() const { return m_serviceURL; }

    // The service refused this build at the last attempt.
    bool isUpgradeRequired() const { return m_isUpgradeRequired; }
    // Run each time the service refuses this build.
    void setOnUpgradeRequired(std::function<void()> handler) { m_onUpgradeRequired = std::move(handler); }
    // The token of the last successful open.
    const std::optional<QString> &storedToken() const { return m_storedToken; }
    // Connected with the lobby joined.
    bool isConnected() const;

    // The launch loop: connects with the stored token, retrying after 1, 2, 5, 10, then
    // every 30 s, until connected, a deletion was pending, there is no token, the service
    // refused the build or the token (the user is then signed out), the socket's own
    // reconnect loop took over (also while this loop waited: one owner of reconnection at
    // a time), or `cancel` fired. Never fails. An empty sleep waits on the continuous
    // clock.
    QCoro::Task<> connectRetrying(OAuthManager &oauthManager, Sleep sleep = {}, CancelToken cancel = {});
    // Reads the token from the storage and connects with it. Throws
    // WebSocketError::noStoredToken without one, or the storage's or the connection's
    // error.
    QCoro::Task<> connectWithStoredToken(std::shared_ptr<KeychainStorage> keychainStorage);
    // Opens the socket with the token and joins the lobby. A refused build is recorded
    // and signalled before PhoenixError::upgradeRequired is thrown on.
    QCoro::Task<> connect(QString token);
    // Forgets the token, closes the connection deliberately and empties the lobby's
    // presence. Never fails.
    QCoro::Task<> signOut();
    QCoro::Task<> disconnect();
    // connect() with the stored token, or WebSocketError::noStoredToken.
    QCoro::Task<> reconnect();

signals:
    void isUpgradeRequiredChanged();

private:
    QCoro::Task<> open(QString token);
    QCoro::Task<> handleUnauthorised();
    void handleRefusedBuild();
    void setUpgradeRequired(bool required);
    bool socketIsRecovering() const;
    bool yieldsToSocket(const std::optional<QString> &token);
    static QCoro::Task<> runUnauthorised(QPointer<WebSocketManager> self);
    static QCoro::Task<> runRefusedBuild(QPointer<WebSocketManager> self);

    std::unique_ptr<PhoenixSocketProtocol> m_socket;
    PhoenixSocket *m_client = nullptr;
    QUrl m_serviceURL;
    bool m_isUpgradeRequired = false;
    std::function<void()> m_onUpgradeRequired;
    std::optional<QString> m_storedToken;
    QPointer<OAuthManager> m_oauthManager;
    // Only for a socket that is not the realtime client.
    bool m_isOpen = false;
    // Cancelled when the manager goes, so a waiting launch loop ends.
    CancelToken m_lifetime;
};
