// A channel that fails while the connection stays healthy (the service errors or closes
// it, refuses its join, or no longer knows it) is dropped and joined again on the same
// connection after a short, growing delay.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"
#include "Platform/CancelledError.h"
#include "Platform/Captured.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kRejoinComponent = QStringLiteral("websocket");

} // namespace

bool PhoenixSocket::isCurrentJoin(const PhoenixMessage &message) const
{
    // A frame of an older join of the topic, or of a topic not joined now, is no news
    // about the channel as it stands.
    if (!message.joinRef())
        return false;
    const auto current = m_channelJoinRefs.find(message.topic());
    return current != m_channelJoinRefs.end() && current->second == *message.joinRef();
}

void PhoenixSocket::handleChannelFailure(const PhoenixMessage &message)
{
    if (!isCurrentJoin(message))
        return;
    Logger::shared().error(kRejoinComponent, {"Channel ", pub(message.topic()), " received ", pub(message.event())});
    dropChannelForRejoin(message.topic());
}

void PhoenixSocket::handleJoinRefusal(const PhoenixMessage &message)
{
    if (!isCurrentJoin(message))
        return;
    const std::optional<QString> reason =
        message.payloadHead()[QStringLiteral("response")][QStringLiteral("reason")].toString();
    // The reason is the service's text: it may carry anything, so it stays out of the log.
    Logger::shared().error(
        kRejoinComponent,
        {"Join ", pub(message.topic()), " refused: ", priv(reason.value_or(QStringLiteral("unknown")))});
    dropChannelForRejoin(message.topic());
}

void PhoenixSocket::dropChannelForRejoin(const QString &topic)
{
    m_joinedChannels.erase(topic);
    // From here on every frame of the dropped join is stale, its join reply included.
    m_channelJoinRefs.erase(topic);
    std::erase_if(m_pendingJoinRefs, [&topic](const auto &entry) { return entry.second == topic; });
    // Whatever the topic: the presence picture can no longer be trusted, and a sync still
    // out would answer for the dropped join.
    cancelSnapshotRequest();
    awaitSnapshot();
    scheduleRejoin(topic);
}

void PhoenixSocket::scheduleRejoin(const QString &topic)
{
    // A later failure replaces a waiting rejoin instead of adding a second one.
    cancelScheduledRejoin(topic);
    const CancelToken cancel;
    m_rejoinTasks.insert_or_assign(topic, cancel);
    spawn(QStringLiteral("rejoin"), rejoin(topic, cancel));
}

QCoro::Task<> PhoenixSocket::rejoin(QString topic, CancelToken cancel)
{
    const QPointer<PhoenixSocket> guard(this);
    // Only the task still registered for the topic may remove its entry.
    const auto finish = [this, &topic, &cancel] {
        if (cancel.isCancelled())
            return;
        if (const auto it = m_rejoinTasks.find(topic); it != m_rejoinTasks.end() && it->second == cancel)
            m_rejoinTasks.erase(it);
    };

    for (;;) {
        if (cancel.isCancelled())
            co_return;
        const int attempts = m_rejoinAttempts[topic]++;
        const auto delay = m_timings.rejoinDelays[std::size_t(std::clamp(attempts, 0, 3))];
        try {
            co_await sleepFor(delay, cancel, m_scheduler);
        } catch (const CancelledError &) {
        }
        if (!guard || cancel.isCancelled())
            co_return;
        // A reconnect may have joined it meanwhile, or the connection is being replaced
        // and its own recovery joins it afresh.
        if (!isTransportRunning() || m_joinedChannels.contains(topic)) {
            finish();
            co_return;
        }

        const auto joined = co_await captured(joinChannel(topic));
        if (!guard)
            co_return;
        if (!joined.failed()) {
            // A refused reply starts the next rejoin, with the next delay.
            finish();
            co_return;
        }
        Logger::shared().error(kRejoinComponent,
                               {"Rejoin ", pub(topic), " failed: ", priv(PhoenixError::describe(joined.error()))});
    }
}

void PhoenixSocket::cancelScheduledRejoins()
{
    const auto tasks = std::exchange(m_rejoinTasks, {});
    for (const auto &[topic, cancel] : tasks)
        cancel.cancel();
    m_rejoinAttempts.clear();
}

void PhoenixSocket::cancelScheduledRejoin(const QString &topic)
{
    if (const auto it = m_rejoinTasks.find(topic); it != m_rejoinTasks.end()) {
        const CancelToken cancel = it->second;
        m_rejoinTasks.erase(it);
        cancel.cancel();
    }
}

void PhoenixSocket::clearRejoinAttempts(const QString &topic)
{
    m_rejoinAttempts.erase(topic);
}

int PhoenixSocket::rejoinAttempts(const QString &topic) const
{
    const auto it = m_rejoinAttempts.find(topic);
    return it == m_rejoinAttempts.end() ? 0 : it->second;
}
