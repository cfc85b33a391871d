/*
 * Each operation notes its name, waits at the gate, and only then throws its scripted error or
 * acts on the one token in memory, so a recorded call may not have taken effect yet.
 */
#include "support/InMemoryKeychainStorage.h"

#include "Networking/Account/SystemKeychainStorage.h"

QCoro::Task<> InMemoryKeychainStorage::passGate()
{
    if (!m_holding)
        co_return;
    // Waits on a copy because a later hold() assigns a new Completion to m_gate while this call
    // may still be suspended.
    Completion<> gate = m_gate;
    co_await gate.wait();
}

QCoro::Task<> InMemoryKeychainStorage::store(QString token)
{
    m_operations.append(QString::fromLatin1("store"));
    co_await passGate();
    // Checked ahead of storeError, so a token that is not exact text leaves the stored one in
    // place, while a scripted error drops it.
    if (!SystemKeychainStorage::itemData(token))
        throw KeychainError::invalidData();
    if (storeError) {
        m_token.reset();
        throw *storeError;
    }
    m_token = token;
}

QCoro::Task<std::optional<QString>> InMemoryKeychainStorage::retrieve()
{
    m_operations.append(QString::fromLatin1("retrieve"));
    co_await passGate();
    if (retrieveError)
        throw *retrieveError;
    // A copy: QCoro 0.8 moves from an lvalue handed to co_return, which would empty the
    // stored token.
    co_return std::optional<QString>(m_token);
}

QCoro::Task<> InMemoryKeychainStorage::remove()
{
    m_operations.append(QString::fromLatin1("remove"));
    co_await passGate();
    if (removeError)
        throw *removeError;
    m_token.reset();
}

void InMemoryKeychainStorage::clearErrors()
{
    storeError.reset();
    retrieveError.reset();
    removeError.reset();
}

void InMemoryKeychainStorage::hold()
{
    // A second hold() keeps the current gate; a new one would strand the calls already waiting, as
    // release() completes only m_gate.
    if (m_holding)
        return;
    m_holding = true;
    m_gate = Completion<>();
}

void InMemoryKeychainStorage::release()
{
    m_holding = false;
    m_gate.complete();
}
