/*
 * Builds the shared account manager and sign-in flow and hands each the functions through which it
 * reaches the realtime connection. A connect runs from the flow through connectStoredToken() to
 * the connection manager, and endSession leads to that manager's signOut().
 */
#include "Services/AccountConnection.h"

#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInFlow.h"
#include "Platform/CancelledError.h"
#include "Services/WebSocketManager.h"

namespace {

QCoro::Task<> connectWith(QPointer<WebSocketManager> manager, std::shared_ptr<KeychainStorage> storage)
{
    // The weak pointer may have been cleared before this runs; that ends as a cancellation.
    if (!manager)
        throw CancelledError(QStringLiteral("connection manager destroyed"));
    co_await manager->connectWithStoredToken(std::move(storage));
}

} // namespace

QCoro::Task<bool> AccountConnection::connectStoredToken(QPointer<WebSocketManager> manager,
                                                        std::shared_ptr<KeychainStorage> storage)
{
    // The lambda holds its own copies and passes them by value, so the coroutine does not rely on
    // this call's parameters.
    return SignInFlow::connectLogged([manager, storage] { return connectWith(manager, storage); });
}

OAuthManager &OAuthManager::shared()
{
    // Never destroyed: tasks of the last moments of the process may still reach it.
    static OAuthManager *const instance = [] {
        Dependencies dependencies;
        dependencies.endSession = [] { return WebSocketManager::shared().signOut(); };
        return new OAuthManager(std::move(dependencies));
    }();
    return *instance;
}

SignInFlow &SignInFlow::shared()
{
    // Never destroyed, like the managers it works with.
    static SignInFlow *const instance = [] {
        Dependencies dependencies;
        dependencies.connect = [] {
            // Looked up at each connect, so building the flow builds neither manager.
            return AccountConnection::connectStoredToken(QPointer<WebSocketManager>(&WebSocketManager::shared()),
                                                         OAuthManager::shared().sharedKeychainStorage());
        };
        return new SignInFlow(std::move(dependencies));
    }();
    return *instance;
}
