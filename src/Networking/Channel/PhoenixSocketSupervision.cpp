// The two slow watchers of the lobby: the connection supervisor, which reconnects a lobby
// that is wanted, not live and not making progress, and the sync watchdog, which reads
// what the periodic presence sync brings back.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"

#include <QPointer>

namespace {

const QString kSupervisionComponent = QStringLiteral("websocket");

qint64 wholeSeconds(ContinuousClock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

} // namespace

// --- Supervisor

void PhoenixSocket::startSupervising()
{
    if (m_supervision.isRunning())
        return;
    m_supervision.healthyAt = m_now();
    const QPointer<PhoenixSocket> guard(this);
    m_supervision.timer = m_repeatingScheduler(m_timings.supervisorTick, [guard] {
        if (guard)
            guard->superviseTick(guard->m_now());
    });
    Logger::shared().warning(kSupervisionComponent, "Supervisor started");
}

void PhoenixSocket::stopSupervising()
{
    const Cancel timer = std::exchange(m_supervision.timer, nullptr);
    if (!timer)
        return;
    timer();
    Logger::shared().warning(kSupervisionComponent, "Supervisor stopped");
}

void PhoenixSocket::superviseTick(ContinuousInstant now)
{
    if (!wantsLobby() || lobbyIsLive(now)) {
        m_supervision.healthyAt = now;
        return;
    }
    const auto unhealthyFor = now - m_supervision.healthyAt;
    if (unhealthyFor < m_timings.unreachableLimit || isProgressing(now))
        return;

    Logger::shared().warning(kSupervisionComponent,
                             {"Supervisor: lobby unreachable for ", pub(wholeSeconds(unhealthyFor)), "s while ",
                              pub(m_connectionState.description()), ", connecting again"});
    // The new attempt gets a full allowance. Its back-off goes on from where it stood: an
    // escalation in a long outage must not bring every client back to 2 s waits.
    m_supervision.healthyAt = now;
    connectionLost(PhoenixError::timeout());
}

bool PhoenixSocket::wantsLobby() const
{
    return !m_closedDeliberately && m_lastURL && m_desiredChannels.contains(kLobbyTopic);
}

bool PhoenixSocket::lobbyIsLive(ContinuousInstant now) const
{
    if (m_connectionState != ConnectionState::connected() || !m_channelJoinRefs.contains(kLobbyTopic))
        return false;
    return !m_supervision.awaitingSince || now - *m_supervision.awaitingSince < m_timings.silenceLimit;
}

bool PhoenixSocket::isProgressing(ContinuousInstant now) const
{
    switch (m_connectionState.kind()) {
    case ConnectionState::Kind::Connecting:
        return m_supervision.attemptStartedAt && now - *m_supervision.attemptStartedAt < m_timings.connectLimit;
    case ConnectionState::Kind::Reconnecting:
        return m_supervision.backoffEndsAt && now < *m_supervision.backoffEndsAt + m_timings.backoffGrace;
    case ConnectionState::Kind::Connected:
    case ConnectionState::Kind::Disconnected:
        return false;
    }
    return false;
}

void PhoenixSocket::noteSent()
{
    if (!m_supervision.awaitingSince)
        m_supervision.awaitingSince = m_now();
}

void PhoenixSocket::noteConnectAttemptStarted()
{
    m_supervision.attemptStartedAt = m_now();
    m_supervision.awaitingSince.reset();
}

void PhoenixSocket::noteFrameReceived()
{
    m_supervision.awaitingSince.reset();
}

void PhoenixSocket::noteBackoffEnds(ContinuousInstant endsAt)
{
    m_supervision.backoffEndsAt = endsAt;
}

// --- Sync watchdog

void PhoenixSocket::renewSyncWatchdog()
{
    m_syncWatchdog = SyncWatchdog{m_now(), false, 0};
}

void PhoenixSocket::handleSyncError(const PhoenixMessage &message)
{
    // The head: a large reply's state is not read again for its reason.
    const std::optional<QString> reason =
        message.payloadHead()[QStringLiteral("response")][QStringLiteral("reason")].toString();
    const QString text = reason.value_or(QStringLiteral("unknown"));

    if (text == SyncWatchdog::kDeadChannelReason) {
        Logger::shared().error(kSupervisionComponent, "Sync found no lobby channel");
        dropChannelForRejoin(kLobbyTopic);
        return;
    }
    if (text == SyncWatchdog::kRateLimitedReason)
        return;
    if (++m_syncWatchdog.errors < SyncWatchdog::kErrorLimit)
        return;
    // Not reset here: the sync that starts on the next connection renews the watchdog.
    Logger::shared().error(kSupervisionComponent, "Sync failed three times in a row");
    connectionLost(PhoenixError::serverError(text));
}

bool PhoenixSocket::escalateIfSilent()
{
    if (m_connectionState != ConnectionState::connected() || !m_channelJoinRefs.contains(kLobbyTopic))
        return false;
    const ContinuousInstant now = m_now();
    const auto limit = m_syncWatchdog.rejoined ? m_timings.silenceAfterRejoinLimit : m_timings.lobbySilenceLimit;
    if (now - m_syncWatchdog.heardAt < limit)
        return false;

    if (!m_syncWatchdog.rejoined) {
        Logger::shared().error(kSupervisionComponent, "Lobby silent, rejoining");
        m_syncWatchdog.rejoined = true;
        m_syncWatchdog.heardAt = now;
        dropChannelForRejoin(kLobbyTopic);
        return true;
    }
    Logger::shared().error(kSupervisionComponent, "Lobby silent after rejoin");
    connectionLost(PhoenixError::timeout());
    return true;
}
