// Where the connection lifecycle, the frame dispatch and the snapshot sync call into the
// channel's other concerns: heartbeat and wake, supervision and the sync watchdog,
// channel rejoin, away state, video routing. Until each concern lands, its entry points
// only note the call at debug level; each moves to the file of its concern when it is
// built.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"

namespace {

const QString kComponent = QStringLiteral("websocket");

void note(const char *what)
{
    Logger::shared().debug(kComponent, {"Pending: ", pub(QString::fromLatin1(what))});
}

void note(const char *what, const PhoenixMessage &message)
{
    Logger::shared().debug(kComponent, {"Pending: ", pub(QString::fromLatin1(what)), " ", pub(message.event()),
                                        " on ", pub(message.topic())});
}

} // namespace

// --- Heartbeat, wake and process activity

void PhoenixSocket::startHeartbeat()
{
    stopHeartbeat();
    note("startHeartbeat");
}

void PhoenixSocket::stopHeartbeat()
{
    m_pendingHeartbeatRef.reset();
    note("stopHeartbeat");
}

void PhoenixSocket::observeWake()
{
    note("observeWake");
}

void PhoenixSocket::updateAppNapActivity()
{
}

// --- Supervision

void PhoenixSocket::startSupervising()
{
    note("startSupervising");
}

void PhoenixSocket::stopSupervising()
{
    note("stopSupervising");
}

void PhoenixSocket::noteSent()
{
}

void PhoenixSocket::noteConnectAttemptStarted()
{
}

void PhoenixSocket::noteFrameReceived()
{
}

void PhoenixSocket::noteBackoffEnds(ContinuousInstant endsAt)
{
    Q_UNUSED(endsAt)
}

// --- Channel failure and rejoin

void PhoenixSocket::cancelScheduledRejoins()
{
}

void PhoenixSocket::cancelScheduledRejoin(const QString &topic)
{
    Q_UNUSED(topic)
}

void PhoenixSocket::clearRejoinAttempts(const QString &topic)
{
    Q_UNUSED(topic)
}

void PhoenixSocket::handleJoinRefusal(const PhoenixMessage &message)
{
    note("handleJoinRefusal", message);
}

void PhoenixSocket::handleChannelFailure(const PhoenixMessage &message)
{
    note("handleChannelFailure", message);
}

// --- Away state

QCoro::Task<> PhoenixSocket::setAway(bool away)
{
    Q_UNUSED(away)
    note("setAway");
    co_return;
}

void PhoenixSocket::restoreAwayState()
{
    note("restoreAwayState");
}

// Retried at every periodic sync.
void PhoenixSocket::startAwayFlight()
{
    note("startAwayFlight");
}

// --- Sync watchdog

void PhoenixSocket::renewSyncWatchdog()
{
    note("renewSyncWatchdog");
}

void PhoenixSocket::handleSyncError(const PhoenixMessage &message)
{
    note("handleSyncError", message);
}

bool PhoenixSocket::escalateIfSilent()
{
    note("escalateIfSilent");
    return false;
}

// --- Video routing

void PhoenixSocket::handleJoinVideoSection(const PhoenixMessage &message)
{
    note("handleJoinVideoSection", message);
}

void PhoenixSocket::routeVideoEvent(const PhoenixMessage &message)
{
    note("routeVideoEvent", message);
}

// The presence was declared stale: the video observer starts over.
void PhoenixSocket::notifyVideoChannelReset()
{
    note("videoChannelDidReset");
}
