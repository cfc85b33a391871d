#pragma once

#include "Networking/Account/KeychainError.h"
#include "Networking/Account/KeychainStorage.h"
#include "Platform/Completion.h"

#include <QString>
#include <QStringList>

#include <optional>

// A KeychainStorage in memory with the keychain's contract: a token that is not exact
// text is invalidData, a refused store leaves no token behind (the old item was deleted
// first), removing nothing succeeds.
//
// Tests script failures per operation (persistent until cleared), see the order of calls
// in operations(), and can hold every operation at its start (hold()) until release(),
// to interleave them with other work.
class InMemoryKeychainStorage : public KeychainStorage {
public:
    InMemoryKeychainStorage() = default;
    explicit InMemoryKeychainStorage(std::optional<QString> token)
        : m_token(std::move(token))
    {
    }

    QCoro::Task<> store(QString token) override;
    QCoro::Task<std::optional<QString>> retrieve() override;
    QCoro::Task<> remove() override;

    const std::optional<QString> &storedToken() const { return m_token; }
    void setStoredToken(std::optional<QString> token) { m_token = std::move(token); }

    // Each failure, while set, is thrown by every call of its operation.
    std::optional<KeychainError> storeError;
    std::optional<KeychainError> retrieveError;
    std::optional<KeychainError> removeError;
    void clearErrors();

    // "store", "retrieve", "remove", in the order the calls began.
    const QStringList &operations() const { return m_operations; }
    int count(const QString &operation) const { return int(m_operations.count(operation)); }
    void clearOperations() { m_operations.clear(); }

    // Operations that begin while held wait before doing anything, until release(); they
    // go on in the order they began, on the next turn of the event loop.
    void hold();
    void release();
    bool isHolding() const { return m_holding; }
    int heldCount() const { return int(m_gate.waiterCount()); }

private:
    QCoro::Task<> passGate();

    std::optional<QString> m_token;
    QStringList m_operations;
    bool m_holding = false;
    Completion<> m_gate;
};
