/*
 * Turns activity changes and the own timer's start and end into presence states for the socket.
 * Every path builds its status and ends in publish(), which records the state and then hands it to
 * the socket if a transport is running. Activity changes arrive only between start() and stop(),
 * while the timer calls work without either.
 */
#include "Networking/Channel/PresenceSyncManager.h"

#include "Networking/Channel/PhoenixSocket.h"
#include "Platform/Spawn.h"

PresenceSyncManager::PresenceSyncManager(ActivityMonitor &activityMonitor, PhoenixSocket &socket, Now now,
                                         QObject *parent)
    : QObject(parent)
    , m_activityMonitor(activityMonitor)
    , m_socket(socket)
    , m_now(now ? std::move(now) : Now([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QString PresenceSyncManager::statusWord(ActivityState state)
{
    switch (state) {
    case ActivityState::Active:
        return QStringLiteral("online");
    case ActivityState::Idle:
        return QStringLiteral("idle");
    case ActivityState::Away:
        return QStringLiteral("away");
    }
    // Reached only by a value outside the three enumerators.
    return QStringLiteral("online");
}

QCoro::Task<> PresenceSyncManager::start()
{
    // Observing begins before the await, so a change that comes while the first publish is
    // suspended is still delivered.
    m_activityMonitor.addObserver(this);
    co_await publish(statusWord(m_activityMonitor.currentState()), std::nullopt, std::nullopt);
}

QCoro::Task<> PresenceSyncManager::stop()
{
    // Publishes nothing: the last recorded state stays as it was.
    m_activityMonitor.removeObserver(this);
    co_return;
}

QCoro::Task<> PresenceSyncManager::notifyTimerStarted(QDateTime endsAt)
{
    const QString focusing = QStringLiteral("focusing");
    co_await publish(focusing, m_now(), endsAt);
}

QCoro::Task<> PresenceSyncManager::notifyTimerCompleted()
{
    co_await publish(statusWord(m_activityMonitor.currentState()), std::nullopt, std::nullopt);
}

void PresenceSyncManager::activityStateDidChange(ActivityState state)
{
    // The observer callback returns void and cannot await, so the publish runs as a spawned task.
    spawn(QStringLiteral("presence update"), publish(statusWord(state), std::nullopt, std::nullopt));
}

QCoro::Task<> PresenceSyncManager::publish(QString status, std::optional<QDateTime> startedAt,
                                           std::optional<QDateTime> endsAt)
{
    PresenceState state;
    state.status = std::move(status);
    state.isOnline = true;
    state.pomoStartedAt = std::move(startedAt);
    state.pomoEndsAt = std::move(endsAt);
    // Recorded before the transport check, so lastPresenceState() may hold a state that was never
    // sent. It has to be a copy, as the state is moved from below.
    m_lastPresenceState = state;
    if (!m_socket.hasRunningTransport())
        co_return;
    co_await m_socket.updatePresence(std::move(state));
}
