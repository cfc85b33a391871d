/*
 * Joins the account fixture, a WebSocketManager and a SignInFlow into one set that talks to
 * loopback servers. The socket and the flow take their time from the same virtual clock, so moving
 * it moves both. A sign-out reaches the connections through account.endSession; the flow reaches
 * them through its connect hook, which is given the keychain storage the manager shares.
 */
#include "support/AccountServicesFixture.h"

#include "Networking/Channel/PhoenixSocket.h"
#include "Networking/Account/SystemSignInClock.h"
#include "Services/AccountConnection.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>

namespace {

// The pointer is taken by value and turns null when the connection manager is destroyed, so a
// later sign-out ends without doing anything.
QCoro::Task<> signOut(QPointer<WebSocketManager> connections)
{
    if (connections)
        co_await connections->signOut();
}

} // namespace

AccountServicesFixture::AccountServicesFixture()
{
    service.setResponse(
        "POST", QStringLiteral("/api/mac/login-requests"),
        HttpTestServer::Response::json(201,
                                       QJsonObject{{"device_code", "dev"},
                                                   {"user_code", "CODE-1"},
                                                   {"verification_url", "https://wendelbrook.example/device"},
                                                   {"expires_in", 600},
                                                   {"interval", 5}}));

    PhoenixSocket::Dependencies socket;
    socket.scheduler = clock.scheduler();
    socket.repeatingScheduler = clock.repeatingScheduler();
    socket.now = clock.nowFunction();
    connections = std::make_unique<WebSocketManager>(std::make_unique<PhoenixSocket>(std::move(socket)),
                                                     QUrl(QStringLiteral("http://127.0.0.1:%1").arg(realtime.port())));
    // As in the application, a sign-out ends the realtime session.
    account.endSession = [manager = QPointer<WebSocketManager>(connections.get())] { return signOut(manager); };

    SignInFlow::Dependencies flow;
    flow.client = MacLoginClient(service.url());
    flow.clock = std::make_shared<SystemSignInClock>(clock.nowFunction(), clock.scheduler());
    flow.oauthManager = account.manager.get();
    flow.openURL = [this](const QUrl &url) {
        // The URL is recorded even when browserOpens is false, so a refused opening can still be
        // checked.
        opened.append(url);
        return browserOpens;
    };
    flow.connect = [this] {
        return AccountConnection::connectStoredToken(connections.get(), account.manager->sharedKeychainStorage());
    };
    signIn = std::make_unique<SignInFlow>(std::move(flow));
}

AccountServicesFixture::~AccountServicesFixture()
{
    // The flow goes first: its connect hook uses the connections, and it holds a bare pointer to
    // the account manager.
    signIn.reset();
    connections.reset();
    // Their waits end when they go; let them finish before their clock goes.
    QCoreApplication::processEvents();
}

AppDelegate::AccountServices AccountServicesFixture::services() const
{
    // The pointers are borrowed and hold only as long as the fixture lives.
    return {account.manager.get(), connections.get(), signIn.get()};
}
