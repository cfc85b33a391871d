#include "Networking/Account/SystemKeychainStorage.h"

#include "Networking/Account/KeychainError.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"

#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <type_traits>

namespace {

struct JobOutcome {
    bool timedOut = false;
    int status = QKeychain::NoError;
    QString errorText;
    QByteArray data;
};

// Runs one QtKeychain job to its end, or until `timeout`. The job is ours until it has
// finished: a job that timed out deletes itself once it finishes, since QtKeychain may
// still call back into it.
template <typename Job>
QCoro::Task<JobOutcome> runJob(Job *job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // The job may finish in the very turn the wait runs out: whichever comes second finds
    // the completion settled or its waiter gone, and reaches nothing of this step.
    const Completion<> finished;
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { finished.complete(); });
    job->start(); // QtKeychain begins on the next turn of the event loop
    bool expired = false;
    try {
        co_await finished.wait(timeout, nullptr);
    } catch (const CancelledError &) {
        expired = true;
    }
    if (expired) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        JobOutcome timedOut;
        timedOut.timedOut = true;
        timedOut.status = KeychainError::kTimedOutStatus;
        co_return timedOut;
    }
    JobOutcome outcome;
    outcome.status = int(job->error());
    outcome.errorText = job->errorString();
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>)
        outcome.data = job->binaryData();
    job->deleteLater();
    co_return outcome;
}

} // namespace

SystemKeychainStorage::SystemKeychainStorage(QString service, QString account, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_account(std::move(account))
    , m_timeout(timeout)
{
}

std::optional<QByteArray> SystemKeychainStorage::itemData(const QString &token)
{
    if (!QStringView(token).isValidUtf16() || token.contains(QChar(u'\0')))
        return std::nullopt;
    return token.toUtf8();
}

std::optional<QString> SystemKeychainStorage::tokenFromItemData(const QByteArray &data)
{
    // A leading byte-order mark is part of the token, not an encoding hint.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString token = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return token;
}

QCoro::Task<> SystemKeychainStorage::store(QString token)
{
    return storeItem(m_service, m_account, m_timeout, std::move(token));
}

QCoro::Task<std::optional<QString>> SystemKeychainStorage::retrieve()
{
    return retrieveItem(m_service, m_account, m_timeout);
}

QCoro::Task<> SystemKeychainStorage::remove()
{
    return removeItem(m_service, m_account, m_timeout);
}

QCoro::Task<> SystemKeychainStorage::storeItem(QString service, QString account, std::chrono::milliseconds timeout,
                                               QString token)
{
    const std::optional<QByteArray> data = itemData(token);
    if (!data)
        throw KeychainError::invalidData(QString::fromLatin1("token is not exact UTF-8 text"));

    // Whatever was there goes first, so exactly one item remains, however an earlier
    // writer stored it.
    auto *removal = new QKeychain::DeletePasswordJob(service);
    removal->setKey(account);
    const JobOutcome removed = co_await runJob(removal, timeout);
    if (removed.timedOut)
        throw KeychainError::storeFailed(removed.status, QString::fromLatin1("keychain did not answer"));

    auto *write = new QKeychain::WritePasswordJob(service);
    write->setKey(account);
    write->setTextData(token);
    const JobOutcome written = co_await runJob(write, timeout);
    if (written.status != QKeychain::NoError)
        throw KeychainError::storeFailed(written.status, written.errorText);
}

QCoro::Task<std::optional<QString>> SystemKeychainStorage::retrieveItem(QString service, QString account,
                                                                        std::chrono::milliseconds timeout)
{
    auto *read = new QKeychain::ReadPasswordJob(service);
    read->setKey(account);
    const JobOutcome outcome = co_await runJob(read, timeout);
    if (outcome.status == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.status != QKeychain::NoError)
        throw KeychainError::retrieveFailed(outcome.status, outcome.errorText);
    std::optional<QString> token = tokenFromItemData(outcome.data);
    if (!token)
        throw KeychainError::invalidData(QString::fromLatin1("stored secret is not UTF-8 text"));
    co_return token;
}

QCoro::Task<> SystemKeychainStorage::removeItem(QString service, QString account, std::chrono::milliseconds timeout)
{
    auto *removal = new QKeychain::DeletePasswordJob(service);
    removal->setKey(account);
    const JobOutcome outcome = co_await runJob(removal, timeout);
    if (outcome.status != QKeychain::NoError && outcome.status != QKeychain::EntryNotFound)
        throw KeychainError::deleteFailed(outcome.status, outcome.errorText);
}
