#pragma once

#include "Networking/Account/KeychainStorage.h"
#include "Networking/AccountApi/MacLoginClient.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignOutParticipant.h"
#include "Platform/AppError.h"
#include "Settings/UserDefaults.h"
#include "support/InMemoryKeychainStorage.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// A sign-out participant that writes each call into a shared journal ("beginActivity",
// "markUserDataForErasure", "endActivity", "eraseUserData") and keeps the erase mark as
// the menu-bar controller does: set on marking, cleared by a successful erase.
class RecordingParticipant : public QObject, public SignOutParticipant {
    Q_OBJECT
public:
    RecordingParticipant(std::shared_ptr<QStringList> journal, UserDefaults &defaults)
        : m_journal(std::move(journal))
        , m_defaults(defaults)
    {
    }

    QCoro::Task<> beginActivity() override;
    void markUserDataForErasure() override;
    QCoro::Task<> endActivity() override;
    QCoro::Task<> eraseUserData() override;

    // While set, eraseUserData throws it and leaves the mark.
    std::optional<AppError> eraseError;

private:
    std::shared_ptr<QStringList> m_journal;
    UserDefaults &m_defaults;
};

// The keychain in memory, with each call also written into the shared journal as
// "keychain.store", "keychain.retrieve", "keychain.remove".
class JournalledKeychain : public KeychainStorage {
public:
    JournalledKeychain(std::shared_ptr<InMemoryKeychainStorage> inner, std::shared_ptr<QStringList> journal)
        : m_inner(std::move(inner))
        , m_journal(std::move(journal))
    {
    }

    QCoro::Task<> store(QString token) override;
    QCoro::Task<std::optional<QString>> retrieve() override;
    QCoro::Task<> remove() override;

private:
    std::shared_ptr<InMemoryKeychainStorage> m_inner;
    std::shared_ptr<QStringList> m_journal;
};

// An account manager over a keychain in memory and user defaults in a temporary file,
// with a journal of every step a sign-in or sign-out takes: the participant's calls, the
// keychain's calls, "revoke <token>" and "endSession". Revocation goes to `revokeService`
// when one is given (the real request), else it is only journalled (and fails with
// revokeError while that is set).
struct AccountFixture {
    explicit AccountFixture(std::optional<QUrl> revokeService = std::nullopt, bool withParticipant = true);
    ~AccountFixture();

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<InMemoryKeychainStorage> keychain = std::make_shared<InMemoryKeychainStorage>();
    std::shared_ptr<JournalledKeychain> journalledKeychain;
    std::optional<AppError> revokeError;
    // Also run to end the session, after it was journalled, when set.
    std::function<QCoro::Task<>()> endSession;
    std::unique_ptr<RecordingParticipant> participant;
    std::unique_ptr<OAuthManager> manager;

    bool deletionPending() const { return defaults->boolValue(OAuthManager::kDeletionPendingKey); }
    bool erasePending() const { return defaults->boolValue(OAuthManager::kErasePendingKey); }
};
