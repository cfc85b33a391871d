// The heartbeat that finds a dead connection, the reaction to the machine waking from
// sleep, and the process activity held while the socket holds or tries to hold a
// connection.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"
#include "Platform/Captured.h"
#include "Platform/Spawn.h"

#include <QPointer>

namespace {

const QString kHeartbeatComponent = QStringLiteral("websocket");
const QString kHeartbeatTopic = QStringLiteral("phoenix");
const QString kAppNapReason = QStringLiteral("Keeping friends' presence live");

} // namespace

void PhoenixSocket::startHeartbeat()
{
    stopHeartbeat();
    const QPointer<PhoenixSocket> guard(this);
    m_heartbeatTimer = m_repeatingScheduler(m_timings.heartbeatInterval, [guard] {
        if (guard)
            guard->sendHeartbeat();
    });
}

void PhoenixSocket::stopHeartbeat()
{
    if (const Cancel timer = std::exchange(m_heartbeatTimer, nullptr))
        timer();
    m_pendingHeartbeatRef.reset();
}

void PhoenixSocket::sendHeartbeat()
{
    // The previous heartbeat went a whole period without its reply.
    if (m_pendingHeartbeatRef) {
        Logger::shared().error(kHeartbeatComponent, "Heartbeat timed out");
        connectionLost(PhoenixError::timeout());
        return;
    }
    const QString ref = nextRef();
    m_pendingHeartbeatRef = ref;

    const QPointer<PhoenixSocket> guard(this);
    spawn(QStringLiteral("heartbeat"),
          [guard, message = PhoenixMessage(std::nullopt, ref, kHeartbeatTopic, QStringLiteral("heartbeat"))]()
              -> QCoro::Task<> {
              if (!guard)
                  co_return;
              const auto sent = co_await captured(guard->sendMessage(message));
              // The reference stays pending: the next round declares the connection lost.
              if (sent.failed() && guard)
                  guard->logSendFailure(QStringLiteral("Heartbeat"), sent.error());
          });
}

void PhoenixSocket::observeWake()
{
    const QPointer<PhoenixSocket> guard(this);
    m_wakeObservation = m_sleepWake->observe([guard](SleepWakeSource::Transition transition) {
        if (guard && transition == SleepWakeSource::Transition::Woke)
            guard->handleWake();
    });
}

void PhoenixSocket::handleWake()
{
    // A connection that was open across a sleep cannot be trusted, and one being opened
    // may wait out a back-off that the sleep made pointless.
    switch (m_connectionState.kind()) {
    case ConnectionState::Kind::Disconnected:
        Logger::shared().warning(kHeartbeatComponent, "Woke from sleep, disconnected");
        return;
    case ConnectionState::Kind::Connected:
        Logger::shared().warning(kHeartbeatComponent, "Woke from sleep, reconnecting");
        connectionLost(PhoenixError::notConnected());
        return;
    case ConnectionState::Kind::Connecting:
    case ConnectionState::Kind::Reconnecting:
        Logger::shared().warning(kHeartbeatComponent,
                                 {"Woke from sleep while ", pub(m_connectionState.description()), ", retrying now"});
        m_reconnectionAttempt = 0;
        connectionLost(PhoenixError::notConnected());
        return;
    }
}

void PhoenixSocket::updateAppNapActivity()
{
    if (m_connectionState != ConnectionState::disconnected()) {
        if (!m_appNapToken) {
            m_appNapToken =
                m_processActivity->beginActivity(ProcessActivity::kUserInitiatedAllowingIdleSystemSleep, kAppNapReason);
        }
        return;
    }
    endAppNapActivity();
}

void PhoenixSocket::endAppNapActivity()
{
    if (const auto token = std::exchange(m_appNapToken, std::nullopt))
        m_processActivity->endActivity(*token);
}
