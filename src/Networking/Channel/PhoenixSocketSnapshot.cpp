// Complete presence pictures: asking for one ("sync") and taking in its reply, the
// pictures and increments the service pushes on its own, the periodic and event-driven
// requests, and the user's own running pomo.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"
#include "Networking/Presence/PresenceParser.h"
#include "Platform/MemoryRelease.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

const QString kComponent = QStringLiteral("websocket");

const QString kStatus = QStringLiteral("status");
const QString kResponse = QStringLiteral("response");
const QString kState = QStringLiteral("state");
const QString kOwnPomo = QStringLiteral("own_pomo");
const QString kPomo = QStringLiteral("pomo");
const QString kOk = QStringLiteral("ok");
const QString kFocusing = QStringLiteral("focusing");

} // namespace

void PhoenixSocket::requestSnapshot()
{
    if (m_connectionState != ConnectionState::connected())
        return;
    // The reply already awaited will serve.
    if (m_snapshotSync.pendingRef)
        return;
    const auto lobby = m_channelJoinRefs.find(kLobbyTopic);
    if (lobby == m_channelJoinRefs.end())
        return;
    const QString joinRef = lobby->second;
    const QString ref = nextRef();

    m_snapshotSync.pendingRef = ref;
    m_snapshotSync.interval.begin();
    armSnapshotTimeout(ref, joinRef);

    const QPointer<PhoenixSocket> guard(this);
    spawn(QStringLiteral("sync send"),
          [guard, message = PhoenixMessage(joinRef, ref, kLobbyTopic, QStringLiteral("sync"))]() -> QCoro::Task<> {
              if (!guard)
                  co_return;
              // A send that fails is left to the time-out, which then ends the sync.
              try {
                  co_await guard->sendMessage(message);
              } catch (...) {
                  Logger::shared().debug(kComponent, "Sync request not sent");
              }
          });
}

void PhoenixSocket::armSnapshotTimeout(const QString &ref, const QString &joinRef)
{
    if (const Cancel cancel = std::exchange(m_snapshotSync.timeoutTask, nullptr))
        cancel();
    const QPointer<PhoenixSocket> guard(this);
    m_snapshotSync.timeoutTask = m_scheduler(m_snapshotSync.timeout, [guard, ref, joinRef] {
        if (!guard || guard->m_snapshotSync.pendingRef != ref)
            return;
        guard->m_snapshotSync.timeoutTask = nullptr;
        guard->cancelSnapshotRequest();
        // A lobby joined again meanwhile has its own sync coming; this one is just late.
        const auto lobby = guard->m_channelJoinRefs.find(kLobbyTopic);
        if (lobby == guard->m_channelJoinRefs.end() || lobby->second != joinRef)
            return;
        Logger::shared().error(kComponent, "Sync reply timed out");
        guard->connectionLost(PhoenixError::timeout());
    });
}

void PhoenixSocket::cancelSnapshotRequest()
{
    m_snapshotSync.interval.end();
    if (const Cancel cancel = std::exchange(m_snapshotSync.timeoutTask, nullptr))
        cancel();
    m_snapshotSync.pendingRef.reset();
    m_snapshotSync.bufferedDiffs.clear();
}

void PhoenixSocket::handleSnapshotReply(const PhoenixMessage &message)
{
    const QList<BufferedDiff> taken = std::exchange(m_snapshotSync.bufferedDiffs, {});
    cancelSnapshotRequest();
    // The taken diffs are already in the store; only a fresh picture needs them again.
    if (isStale(message)) {
        Logger::shared().debug(kComponent, "Dropped stale sync reply");
        return;
    }

    const AnyCodable &payload = message.payloadValue();
    if (payload[kStatus].toString() != kOk) {
        handleSyncError(message);
        return;
    }
    const AnyCodable::Object *response = payload[kResponse].asObject();
    const auto state = response ? response->find(kState) : AnyCodable::Object::const_iterator();
    if (!response || state == response->end() || !state->second.isObject()) {
        handleSyncError(message);
        return;
    }

    renewSyncWatchdog();
    replacePresence(PresenceParser::parseEntries(state->second));
    // What changed while the reply was on its way may be newer than the picture.
    for (const BufferedDiff &diff : taken)
        m_presence.apply(diff);
    // Copied first: an observer may call back into the socket.
    std::optional<AnyCodable> ownPomo;
    if (const auto found = response->find(kOwnPomo); found != response->end())
        ownPomo = found->second;
    notifyObservers();
    if (ownPomo)
        notifyOwnPomo(*ownPomo);
}

void PhoenixSocket::handlePresenceState(const PhoenixMessage &message)
{
    renewSyncWatchdog();
    // A pending sync stays pending; what it replays starts from this picture.
    m_snapshotSync.bufferedDiffs.clear();
    if (auto entries = message.takePresenceState())
        replacePresence(*std::move(entries));
    else
        replacePresence(PresenceParser::parseEntries(message.payloadValue()));
    notifyObservers();
}

void PhoenixSocket::replacePresence(PresenceEntryMap entries)
{
    // From about this size on, a picture leaves megabytes freed behind it: its frame, the
    // parse of the frame and the picture it replaced.
    constexpr qsizetype kLargeLobby = 1000;
    const bool large = std::max(m_presence.userCount(), entries.size()) >= kLargeLobby;
    m_presence.replaceEntries(std::move(entries));
    // The picture replaced is freed on the next turn, once observers hold the new views
    // and have dropped theirs.
    if (std::shared_ptr<const void> replaced = m_presence.takeReplaced())
        Scheduling::post([replaced = std::move(replaced)]() mutable { replaced.reset(); });
    if (!large)
        return;
    m_tookLargePicture = true;
    // Freed memory goes back to the system only once large pictures stop coming. A rejoin
    // soon after a picture writes its records into the pages the last one left; pages
    // handed back would have to be supplied afresh, thousands of page faults that cost
    // several times the reading of the picture itself. So one picture's worth stays when
    // the rest goes back, for the rejoin that comes later: bounded by the last picture.
    if (const Cancel pending = std::exchange(m_memoryReturn, nullptr))
        pending();
    const QPointer<PhoenixSocket> guard(this);
    m_memoryReturn = m_scheduler(kMemoryReturnDelay, [guard] {
        MemoryRelease::returnFreedMemory(guard ? guard->m_pictureBytes : 0);
    });
}

void PhoenixSocket::handlePresenceDiff(PresenceDiff diff)
{
    m_presence.apply(diff);
    if (m_snapshotSync.pendingRef)
        m_snapshotSync.bufferedDiffs.append(std::move(diff));
    notifyObservers();
}

void PhoenixSocket::handleOwnPomoPush(const AnyCodable &payload)
{
    const AnyCodable::Object *object = payload.asObject();
    if (!object)
        return;
    if (const auto pomo = object->find(kPomo); pomo != object->end())
        notifyOwnPomo(pomo->second);
}

void PhoenixSocket::notifyOwnPomo(const AnyCodable &pomo)
{
    std::optional<PresenceState> ownPomo;
    if (pomo.isObject()) {
        PresenceState state = PresenceParser::parsePomo(pomo, kFocusing);
        if (!state.pomoId) {
            Logger::shared().debug(kComponent, "Ignored own pomo without id");
            return;
        }
        ownPomo = std::move(state);
    } else if (!pomo.isNull()) {
        Logger::shared().debug(kComponent, "Ignored own pomo that is no object");
        return;
    }

    const std::vector<WeakSessionObserver> observers = m_sessionObservers;
    for (const WeakSessionObserver &box : observers) {
        if (box.object)
            box.value->ownPomoDidUpdate(ownPomo);
    }
}

void PhoenixSocket::startSnapshotSync()
{
    stopSnapshotSync();
    renewSyncWatchdog();

    const QPointer<PhoenixSocket> guard(this);
    m_snapshotSync.repeatTimer = m_repeatingScheduler(m_timings.syncInterval, [guard] {
        if (!guard || guard->escalateIfSilent())
            return;
        guard->startAwayFlight();
        guard->requestSnapshot();
    });

    const quint64 generation = ++m_snapshotSync.pathMonitorGeneration;
    m_snapshotSync.pathMonitor = m_makePathMonitor();
    if (m_snapshotSync.pathMonitor) {
        m_snapshotSync.pathMonitor->start([guard, generation](bool satisfied) {
            if (guard)
                guard->handlePathReport(generation, satisfied);
        });
    }
}

void PhoenixSocket::handlePathReport(quint64 generation, bool satisfied)
{
    if (!m_snapshotSync.pathMonitor || generation != m_snapshotSync.pathMonitorGeneration)
        return;
    // The first report only tells how things stood when watching began.
    if (!m_snapshotSync.sawFirstPath) {
        m_snapshotSync.sawFirstPath = true;
        return;
    }
    if (satisfied)
        requestSnapshot();
}

void PhoenixSocket::stopSnapshotSync()
{
    if (const Cancel cancel = std::exchange(m_snapshotSync.repeatTimer, nullptr))
        cancel();
    if (const auto monitor = std::exchange(m_snapshotSync.pathMonitor, nullptr))
        monitor->cancel();
    m_snapshotSync.sawFirstPath = false;
    cancelSnapshotRequest();
}

void PhoenixSocket::observeActivation()
{
    const QPointer<PhoenixSocket> guard(this);
    m_activeObservation = m_observeActivation([guard] {
        if (guard)
            guard->requestSnapshot();
    });
}

void PhoenixSocket::awaitSnapshot()
{
    m_presence.markStale();
    notifyObservers();
    notifyVideoChannelReset();
}
