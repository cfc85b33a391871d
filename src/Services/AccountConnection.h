#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class KeychainStorage;
class WebSocketManager;

// Where signing in and out meets the realtime connection. The account side
// (Networking/Account) reaches the connection only through the functions it is given; the
// application's shared account manager and sign-in flow (OAuthManager::shared(),
// SignInFlow::shared()) are made here, wired to the shared connection manager.
namespace AccountConnection {

// Connects `manager` with the token in `storage`; logs the outcome as the sign-in's.
QCoro::Task<bool> connectStoredToken(QPointer<WebSocketManager> manager, std::shared_ptr<KeychainStorage> storage);

} // namespace AccountConnection
