#include "Statistics/UserDataEraser.h"

#include "Networking/Account/OAuthManager.h"
#include "Settings/UserDefaults.h"
#include "Services/PomoManager.h"
#include "Statistics/UserDataError.h"
#include "Services/FileOutboxStorage.h"
#include "Platform/UnreadableCopies.h"
#include "Statistics/StatisticsManager.h"

const QStringList UserDataEraser::kUserDataKeys{
    FileOutboxStorage::kLegacyKey,
    QStringLiteral("wendelbrook.stats.lastSync"),
    QStringLiteral("wendelbrook.recentObjectives"),
};

UserDataEraser::UserDataEraser(UserDefaults &settings, UserDefaults &marks, PomoManager *pomoManager,
                               StatisticsManager *statistics, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_marks(marks)
    , m_pomoManager(pomoManager)
    , m_statistics(statistics)
{
}

QCoro::Task<> UserDataEraser::beginActivity()
{
    co_return;
}

void UserDataEraser::markUserDataForErasure()
{
    m_marks.set(OAuthManager::kErasePendingKey, true);
    m_marks.sync();
    if (m_statistics)
        m_statistics->markErasePending();
}

QCoro::Task<> UserDataEraser::endActivity()
{
    // Checked and stopped without a suspension in between, so the stop cannot find the
    // pomo gone.
    if (PomoManager *pomoManager = m_pomoManager; pomoManager && pomoManager->currentPomo())
        co_await pomoManager->stopPomo();
}

QCoro::Task<> UserDataEraser::eraseUserData()
{
    // Whoever asks for the erase, a failure must leave the mark set.
    m_marks.set(OAuthManager::kErasePendingKey, true);
    if (m_pomoManager)
        m_pomoManager->outbox().erase();
    for (const QString &key : kUserDataKeys)
        m_settings.remove(key);
    // The queue's own file goes too, whether or not an outbox is running to empty it.
    const bool outboxErased = FileOutboxStorage(FileOutboxStorage::pathBeside(m_settings.filePath())).erase();
    // Settings once kept aside as unreadable hold the same keys, the recent objectives too.
    const bool copiesErased = UnreadableCopies::removeAll(m_settings.filePath());
    if (!m_settings.sync() || !outboxErased || !copiesErased)
        throw UserDataError::notErased();
    if (m_statistics)
        m_statistics->deleteAllData();
    m_marks.remove(OAuthManager::kErasePendingKey);
    m_marks.sync();
    co_return;
}
