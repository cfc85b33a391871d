#pragma once

#include "Networking/Account/KeychainStorage.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// The token as one item of the user's keychain (the Secret Service, through QtKeychain),
// found by its service and account. The item's secret is the token's UTF-8 bytes and
// nothing else; nothing is cached here. QtKeychain's plain-file fallback stays off: with
// no Secret Service every operation fails instead of writing the token to disk.
//
// Each QtKeychain step is awaited at most `timeout`: a keychain that waits for an unlock
// prompt or a service that never answers fails the step with kTimedOutStatus. The
// abandoned step still runs to its end in QtKeychain, which runs one step at a time, so
// later operations wait behind it (each with its own time-out).
class SystemKeychainStorage : public KeychainStorage {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

    SystemKeychainStorage(QString service, QString account, std::chrono::milliseconds timeout = kDefaultTimeout);

    const QString &service() const { return m_service; }
    const QString &account() const { return m_account; }

    // Deletes any item first (its outcome is not looked at; only a step that timed out
    // fails the store), then adds the new one. A refused add therefore leaves no token.
    QCoro::Task<> store(QString token) override;
    QCoro::Task<std::optional<QString>> retrieve() override;
    QCoro::Task<> remove() override;

    // The item's secret for a token, or nothing when the token cannot be kept exactly:
    // text that is not valid UTF-16 (a lone surrogate), or a NUL character, which the
    // Secret Service's text items would cut the token at.
    static std::optional<QByteArray> itemData(const QString &token);
    // The token in an item's secret, or nothing when the bytes are not valid UTF-8.
    static std::optional<QString> tokenFromItemData(const QByteArray &data);

private:
    static QCoro::Task<> storeItem(QString service, QString account, std::chrono::milliseconds timeout, QString token);
    static QCoro::Task<std::optional<QString>> retrieveItem(QString service, QString account,
                                                            std::chrono::milliseconds timeout);
    static QCoro::Task<> removeItem(QString service, QString account, std::chrono::milliseconds timeout);

    const QString m_service;
    const QString m_account;
    const std::chrono::milliseconds m_timeout;
};
