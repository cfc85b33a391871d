#pragma once

#include "Networking/Account/KeychainStorage.h"
#include "Networking/Account/SignOutParticipant.h"
#include "Platform/JoinableTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// The one owner of the signed-in state: the bearer token in memory (none = signed out),
// its keychain item, the one sign-out and the recovery of a sign-out or an erase that
// was cut short. Everything that signs in or out goes through it.
//
// Signing out revokes the token at the service, closes the realtime connection, deletes
// the keychain item and erases the user's local data, in that order. Two marks in the
// user defaults make a half-done sign-out finish later: "oauthTokenDeletionPending" (the
// keychain item must still go; while it is set no stored token is believed) and
// "wendelbrook.stats.erasePending" (the local data must still go; while it is set no new
// token is accepted). The rest of the application takes part through its
// SignOutParticipant.
//
// Main thread only.
class OAuthManager : public QObject {
    Q_OBJECT
    // The token, or undefined when signed out. Views mostly want isSignedIn.
    Q_PROPERTY(QVariant currentToken READ currentTokenValue NOTIFY currentTokenChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY currentTokenChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)

public:
    static inline const QString kDeletionPendingKey = QStringLiteral("oauthTokenDeletionPending");
    static inline const QString kErasePendingKey = QStringLiteral("wendelbrook.stats.erasePending");
    static inline const QString kKeychainService = QStringLiteral("com.thistlebank.wendelbrook");
    static inline const QString kKeychainAccount = QStringLiteral("oauth-token");

    // Ends the realtime session during a sign-out. Never fails.
    using EndSession = std::function<QCoro::Task<>()>;
    // Revokes the token at the service; throws when that did not succeed.
    using RevokeSession = std::function<QCoro::Task<>(QString token)>;

    struct Dependencies {
        // Empty: the system keychain item (kKeychainService, kKeychainAccount).
        std::shared_ptr<KeychainStorage> keychainStorage;
        // Null: UserDefaults::standard().
        UserDefaults *defaults = nullptr;
        // Empty: there is no realtime session to end. The shared instance ends the shared
        // connection manager's (Services/AccountConnection.h).
        EndSession endSession;
        // Empty: "DELETE api/mac/session" at the service of this build.
        RevokeSession revokeSession;
    };

    // The application's instance, made on first use with every default but the session it
    // ends, the shared connection manager's (defined in Services/AccountConnection.cpp).
    static OAuthManager &shared();

    explicit OAuthManager(QObject *parent = nullptr);
    explicit OAuthManager(Dependencies dependencies, QObject *parent = nullptr);
    ~OAuthManager() override;

    const std::optional<QString> &currentToken() const { return m_currentToken; }
    QVariant currentTokenValue() const { return m_currentToken ? QVariant(*m_currentToken) : QVariant(); }
    bool isSignedIn() const { return m_currentToken.has_value(); }
    bool isSigningOut() const { return m_isSigningOut; }

    const std::shared_ptr<KeychainStorage> &sharedKeychainStorage() const { return m_keychainStorage; }
    UserDefaults &defaults() const { return *m_defaults; }

    // Held weakly; the participant is asked only while it exists.
    // clang-format off
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, SignOutParticipant>
    void setSignOutParticipant(T *participant)
    {
        setParticipant(static_cast<QObject *>(participant), static_cast<SignOutParticipant *>(participant));
    }
    // clang-format on
    SignOutParticipant *signOutParticipant() const;

    // Makes currentToken reflect a stored token; does nothing while one is held. Never
    // fails: a read error is logged and leaves the user signed out.
    QCoro::Task<> loadTokenIfNeeded();
    // The stored token, unless a deletion is pending (then the deletion is retried and
    // nothing is returned). A stored token that could not be sent as it is
    // (MacLoginClient::isSendableToken) is none: the user is signed out, and the log says
    // why. Throws KeychainError.
    QCoro::Task<std::optional<QString>> retrieveToken();
    // Keeps a new token and signs the user in. Waits for any sign-out in flight first;
    // throws SignInError when the previous account's data are still not erased, or
    // KeychainError when the keychain refuses the token. On failure the user stays as
    // they were (normally signed out).
    QCoro::Task<> storeToken(QString token);
    // The one sign-out; a sign-out in flight is joined, not repeated. The token is gone
    // from memory before the first suspension. Throws the keychain delete's error, else
    // the erase's error; the user is signed out either way.
    QCoro::Task<> logout();
    // Deletes the keychain item and clears "oauthTokenDeletionPending" on success. Never
    // fails: a failure is logged and the mark stays.
    QCoro::Task<> retryPendingDeletion();

    bool isLogoutInFlight() const { return m_logoutInFlight.isRunning(); }

signals:
    void currentTokenChanged();
    void isSigningOutChanged();

private:
    void setParticipant(QObject *object, SignOutParticipant *participant);
    void setCurrentToken(std::optional<QString> token);
    void setIsSigningOut(bool signingOut);
    void setDeletionPending();
    QCoro::Task<> runLogout(std::optional<QString> token);
    QCoro::Task<> finishLogout(std::optional<QString> token);
    QCoro::Task<> finishPendingErase();
    QCoro::Task<> revoke(std::optional<QString> token);

    std::optional<QString> m_currentToken;
    bool m_isSigningOut = false;
    std::shared_ptr<KeychainStorage> m_keychainStorage;
    QPointer<QObject> m_participantObject;
    SignOutParticipant *m_participant = nullptr;
    UserDefaults *m_defaults = nullptr;
    JoinableTask<> m_logoutInFlight;
    EndSession m_endSession;
    RevokeSession m_revokeSession;
};
