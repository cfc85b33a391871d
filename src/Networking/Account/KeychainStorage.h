#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Where the one bearer token of the application is kept. The account manager owns the
// one storage object and is its only writer; everything else only reads through it.
// Every operation is a complete transaction of its own and fails with a KeychainError.
class KeychainStorage {
public:
    virtual ~KeychainStorage() = default;

    // Replaces whatever token is stored by this one.
    virtual QCoro::Task<> store(QString token) = 0;
    // The stored token, or nothing when none is stored.
    virtual QCoro::Task<std::optional<QString>> retrieve() = 0;
    // Removes the stored token; succeeds when none is stored.
    virtual QCoro::Task<> remove() = 0;
};
