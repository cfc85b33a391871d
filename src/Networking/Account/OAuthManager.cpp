#include "Networking/Account/OAuthManager.h"

#include "Logging/Logger.h"
#include "Networking/AccountApi/MacLoginClient.h"
#include "Networking/Account/SignInError.h"
#include "Networking/Account/SystemKeychainStorage.h"
#include "Platform/CancelledError.h"
#include "Platform/Captured.h"
#include "Platform/Spawn.h"
#include "Settings/UserDefaults.h"

namespace {

const QString kOAuthComponent = QStringLiteral("oauth");

CancelledError managerGone()
{
    return CancelledError(QStringLiteral("account manager destroyed"));
}

} // namespace

OAuthManager::OAuthManager(QObject *parent)
    : OAuthManager(Dependencies{}, parent)
{
}

OAuthManager::OAuthManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_keychainStorage(std::move(dependencies.keychainStorage))
    , m_defaults(dependencies.defaults)
    , m_endSession(std::move(dependencies.endSession))
    , m_revokeSession(std::move(dependencies.revokeSession))
{
    if (!m_keychainStorage)
        m_keychainStorage = std::make_shared<SystemKeychainStorage>(kKeychainService, kKeychainAccount);
    if (!m_defaults)
        m_defaults = &UserDefaults::standard();
    if (!m_endSession)
        m_endSession = []() -> QCoro::Task<> { co_return; };
    if (!m_revokeSession)
        m_revokeSession = [](QString token) { return MacLoginClient().revokeSession(std::move(token)); };
}

OAuthManager::~OAuthManager() = default;

void OAuthManager::setParticipant(QObject *object, SignOutParticipant *participant)
{
    m_participantObject = object;
    m_participant = participant;
}

SignOutParticipant *OAuthManager::signOutParticipant() const
{
    return m_participantObject ? m_participant : nullptr;
}

void OAuthManager::setCurrentToken(std::optional<QString> token)
{
    if (m_currentToken == token)
        return;
    m_currentToken = std::move(token);
    emit currentTokenChanged();
}

void OAuthManager::setIsSigningOut(bool signingOut)
{
    if (m_isSigningOut == signingOut)
        return;
    m_isSigningOut = signingOut;
    emit isSigningOutChanged();
}

void OAuthManager::setDeletionPending()
{
    m_defaults->set(kDeletionPendingKey, true);
    // On disk at once: a sign-out cut short by a crash must not leave a token that the
    // next launch would believe.
    m_defaults->sync();
}

QCoro::Task<> OAuthManager::loadTokenIfNeeded()
{
    if (m_currentToken)
        co_return;
    const QPointer<OAuthManager> self(this);
    std::optional<QString> token;
    try {
        std::optional<QString> retrieved = co_await retrieveToken();
        token = std::move(retrieved);
    } catch (...) {
        if (self)
            Logger::shared().error(kOAuthComponent,
                                   {"Failed to load token: ", priv(Logger::summary(std::current_exception()))});
        co_return;
    }
    if (!self || !token)
        co_return;
    // The read began before whatever happened meanwhile: a token stored since is newer,
    // and a sign-out begun since must not be undone by what the keychain still held.
    if (m_currentToken || m_logoutInFlight.isRunning() || m_defaults->boolValue(kDeletionPendingKey))
        co_return;

    setCurrentToken(*token);
    Logger::shared().info(kOAuthComponent, "Loaded existing token from Keychain");
    if (SignOutParticipant *participant = signOutParticipant())
        co_await participant->beginActivity();
}

QCoro::Task<std::optional<QString>> OAuthManager::retrieveToken()
{
    if (m_defaults->boolValue(kDeletionPendingKey)) {
        co_await retryPendingDeletion();
        co_return std::nullopt;
    }
    const QPointer<OAuthManager> self(this);
    const std::shared_ptr<KeychainStorage> storage = m_keychainStorage;
    std::optional<QString> token = co_await storage->retrieve();
    if (!token || MacLoginClient::isSendableToken(*token))
        co_return token;
    // Sign-in never stores such a token, so something else put it there: it would go out
    // as nothing, as bytes a header cannot hold, or not at all, and no connection could
    // ever succeed with it. The user is signed out as after a rejected token.
    if (!self)
        throw managerGone();
    if (!m_logoutInFlight.isRunning() && !m_defaults->boolValue(kDeletionPendingKey)) {
        Logger::shared().error(kOAuthComponent,
                               "Stored token cannot be sent (blank, or holding a control, format or "
                               "space character): signing out");
        try {
            co_await logout();
        } catch (...) {
            Logger::shared().error(
                kOAuthComponent,
                {"Sign-out of the unusable token failed: ", priv(Logger::summary(std::current_exception()))});
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> OAuthManager::storeToken(QString token)
{
    const QPointer<OAuthManager> self(this);
    // A sign-in never overlaps the sign-out before it; a sign-out that starts while this
    // one is awaited is awaited too.
    while (m_logoutInFlight.isRunning()) {
        const JoinableTask<> inFlight = m_logoutInFlight;
        try {
            co_await inFlight.join();
        } catch (...) {
        }
        if (!self)
            throw managerGone();
    }

    co_await finishPendingErase();
    if (!self)
        throw managerGone();

    const std::shared_ptr<KeychainStorage> storage = m_keychainStorage;
    co_await storage->store(token);
    if (!self)
        throw managerGone();

    m_defaults->remove(kDeletionPendingKey);
    setCurrentToken(token);
    Logger::shared().info(kOAuthComponent, "Token stored in Keychain, UI notified");
    if (SignOutParticipant *participant = signOutParticipant())
        co_await participant->beginActivity();
}

QCoro::Task<> OAuthManager::finishPendingErase()
{
    if (!m_defaults->boolValue(kErasePendingKey))
        co_return;
    const QPointer<OAuthManager> self(this);
    if (SignOutParticipant *participant = signOutParticipant()) {
        try {
            co_await participant->eraseUserData();
        } catch (...) {
            Logger::shared().error(
                kOAuthComponent,
                {"Retried erase failed, refusing sign in: ", priv(Logger::summary(std::current_exception()))});
        }
        if (!self)
            throw managerGone();
    }
    // Without a participant nobody can erase the data, so the mark stays and so does the
    // refusal.
    if (m_defaults->boolValue(kErasePendingKey))
        throw SignInError::lastAccountNotErased();
}

QCoro::Task<> OAuthManager::logout()
{
    if (m_logoutInFlight.isRunning()) {
        const JoinableTask<> inFlight = m_logoutInFlight;
        co_await inFlight.join();
        co_return;
    }

    // Up to the start of the task nothing suspends: observers see the token gone and the
    // sign-out begun at once.
    const std::optional<QString> token = m_currentToken;
    setCurrentToken(std::nullopt);
    setIsSigningOut(true);
    setDeletionPending();
    if (SignOutParticipant *participant = signOutParticipant())
        participant->markUserDataForErasure();

    const JoinableTask<> task = JoinableTask<>::start([this, token] { return runLogout(token); });
    // A sign-out that ended without suspending has already cleared itself.
    if (task.isRunning())
        m_logoutInFlight = task;
    co_await task.join();
}

QCoro::Task<> OAuthManager::runLogout(std::optional<QString> token)
{
    const QPointer<OAuthManager> self(this);
    const auto finished = co_await captured(finishLogout(std::move(token)));
    if (self) {
        m_logoutInFlight = {};
        setIsSigningOut(false);
    }
    finished.rethrowFailure();
}

QCoro::Task<> OAuthManager::finishLogout(std::optional<QString> token)
{
    const QPointer<OAuthManager> self(this);

    // A participant's step that throws anyway must not keep the token in the keychain.
    if (SignOutParticipant *participant = signOutParticipant()) {
        try {
            co_await participant->endActivity();
        } catch (...) {
            Spawn::report(QStringLiteral("end activity"), std::current_exception());
        }
        if (!self)
            throw managerGone();
    }

    co_await revoke(std::move(token));
    if (!self)
        throw managerGone();

    const EndSession endSession = m_endSession;
    try {
        co_await endSession();
    } catch (...) {
        Spawn::report(QStringLiteral("end session"), std::current_exception());
    }
    if (!self)
        throw managerGone();

    const std::shared_ptr<KeychainStorage> storage = m_keychainStorage;
    const auto deleted = co_await captured(storage->remove());
    if (!self)
        throw managerGone();
    if (!deleted.failed())
        m_defaults->remove(kDeletionPendingKey);

    std::exception_ptr eraseError;
    if (SignOutParticipant *participant = signOutParticipant()) {
        const auto erased = co_await captured(participant->eraseUserData());
        if (!self)
            throw managerGone();
        eraseError = erased.error();
    }

    deleted.rethrowFailure();
    if (eraseError)
        std::rethrow_exception(eraseError);
    Logger::shared().info(kOAuthComponent, "Logged out - token and user data cleared");
}

QCoro::Task<> OAuthManager::revoke(std::optional<QString> token)
{
    if (!token) {
        // The deletion mark is set by now: read the item itself.
        const std::shared_ptr<KeychainStorage> storage = m_keychainStorage;
        try {
            std::optional<QString> stored = co_await storage->retrieve();
            token = std::move(stored);
        } catch (...) {
            Logger::shared().error(kOAuthComponent,
                                   {"Token read for revoke failed: ", priv(Logger::summary(std::current_exception()))});
            co_return;
        }
        if (!token)
            co_return;
    }
    // A token that cannot be sent revokes nothing.
    if (!MacLoginClient::isSendableToken(*token))
        co_return;
    const RevokeSession revokeSession = m_revokeSession;
    try {
        co_await revokeSession(*token);
    } catch (...) {
        Logger::shared().error(
            kOAuthComponent,
            {"Token revoke failed, signing out anyway: ", priv(Logger::summary(std::current_exception()))});
    }
}

QCoro::Task<> OAuthManager::retryPendingDeletion()
{
    const QPointer<OAuthManager> self(this);
    const std::shared_ptr<KeychainStorage> storage = m_keychainStorage;
    try {
        co_await storage->remove();
    } catch (...) {
        Logger::shared().error(kOAuthComponent,
                               {"Retried token delete failed: ", priv(Logger::summary(std::current_exception()))});
        co_return;
    }
    if (self)
        m_defaults->remove(kDeletionPendingKey);
}
