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

const QString kSnapshotComponent = QStringLiteral("websocket");

const QString kReplyStatus = QStringLiteral("status");
const QString kReplyResponse = QStringLiteral("response");
const QString kState = QStringLiteral("state");
const QString kOwnPomo = QStringLiteral("own_pomo");
const QString kPomo = QStringLiteral("pomo");
const QString kReplyOk = QStringLiteral("ok");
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
                  Logger::shared().debug(kSnapshotComponent, "Sync request not sent");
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
        Logger::shared().error(kSnapshotComponent, "Sync reply timed out");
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
    m_snapshotSync.bufferedRecords = 0;
}

void PhoenixSocket::handleSnapshotReply(const PhoenixMessage &message)
{
    const QList<BufferedDiff> taken = std::exchange(m_snapshotSync.bufferedDiffs, {});
    cancelSnapshotRequest();
    // The taken diffs are already in the store; only a fresh picture needs them again.
    if (isStale(message)) {
        Logger::shared().debug(kSnapshotComponent, "Dropped stale sync reply");
        return;
    }

    const AnyCodable &payload = message.payloadHead();
    if (payload[kReplyStatus].toString() != kReplyOk) {
        handleSyncError(message);
        return;
    }
    const AnyCodable::Object *response = payload[kReplyResponse].asObject();
    PresenceCuts cuts = message.presenceCuts();
    std::optional<PresenceEntryMap> entries = message.takePresenceState();
    if (!entries && response) {
        const auto state = response->find(kState);
        if (state != response->end() && state->second.isObject())
            entries = PresenceParser::parseEntries(state->second, &cuts);
    }
    if (!response || !entries || !acceptWithinBounds("picture", cuts)) {
        handleSyncError(message);
        return;
    }
    renewSyncWatchdog();
    // The sync's picture taken: the connection has held. A picture pushed on the join is
    // not enough; a sync reply that can never be taken (over the frame cap) ends the
    // connection on its time-out, and that must count as a failed attempt.
    noteConnectionHeld();
    replacePresence(*std::move(entries));
    // What changed while the reply was on its way may be newer than the picture.
    for (const BufferedDiff &diff : taken)
        reportOverflow(m_presence.apply(diff));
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
    PresenceCuts cuts = message.presenceCuts();
    std::optional<PresenceEntryMap> entries = message.takePresenceState();
    if (!entries)
        entries = PresenceParser::parseEntries(message.payloadValue(), &cuts);
    // A refused picture leaves the one held as it is.
    if (!acceptWithinBounds("picture", cuts))
        return;
    renewSyncWatchdog();
    // A pending sync stays pending; what it replays starts from this picture.
    m_snapshotSync.bufferedDiffs.clear();
    m_snapshotSync.bufferedRecords = 0;
    replacePresence(*std::move(entries));
    notifyObservers();
}

bool PhoenixSocket::firstOnThisJoin(PresenceOverrun kind)
{
    const unsigned bit = unsigned(kind);
    const bool first = !(m_presenceBoundsLogged & bit);
    m_presenceBoundsLogged |= bit;
    return first;
}

bool PhoenixSocket::acceptWithinBounds(const char *what, const PresenceCuts &cuts)
{
    const QString frame = QString::fromLatin1(what);
    if (cuts.refused == PresenceCuts::Refusal::People && firstOnThisJoin(PresenceOverrun::RefusedPeople)) {
        Logger::shared().warning(kSnapshotComponent,
                                 {"Presence ", pub(frame), " refused: more than ", pub(PresenceBounds::kMaxPeople),
                                  " people, beyond any lobby (later ones on this join are not logged)"});
    } else if (cuts.refused == PresenceCuts::Refusal::Records && firstOnThisJoin(PresenceOverrun::RefusedRecords)) {
        Logger::shared().warning(kSnapshotComponent,
                                 {"Presence ", pub(frame), " refused: more than ", pub(PresenceBounds::kMaxRecords),
                                  " records, beyond any lobby (later ones on this join are not logged)"});
    }
    if (cuts.refused)
        return false;
    if (cuts.trimmedPeople > 0 && firstOnThisJoin(PresenceOverrun::Trimmed)) {
        Logger::shared().warning(kSnapshotComponent,
                                 {"Presence ", pub(frame), " cut: only the newest ",
                                  pub(PresenceBounds::kMaxRecordsPerPerson), " records kept for ",
                                  pub(cuts.trimmedPeople), " person(s) (later ones on this join are not logged)"});
    }
    return true;
}

void PhoenixSocket::reportOverflow(const PresenceStore::Overflow &overflow)
{
    acceptWithinBounds("change", PresenceCuts{std::nullopt, overflow.trimmed});
    if (overflow.leftOut > 0 && firstOnThisJoin(PresenceOverrun::LeftOut)) {
        Logger::shared().warning(kSnapshotComponent,
                                 {"Presence change cut: ", pub(overflow.leftOut),
                                  " person(s) left out of a lobby already at ", pub(PresenceBounds::kMaxPeople),
                                  " people or ", pub(PresenceBounds::kMaxRecords),
                                  " records (later ones on this join are not logged)"});
    }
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
    scheduleMemoryReturn();
}

void PhoenixSocket::scheduleMemoryReturn()
{
    // Freed memory goes back to the system only once large frames have stopped coming. A
    // rejoin soon after a picture writes its records into the pages the last one left; pages
    // handed back would have to be supplied afresh, thousands of page faults that cost
    // several times the reading of the picture itself. So one picture's worth stays when
    // the rest goes back, for the rejoin that comes later: bounded by the last picture.
    if (const Cancel pending = std::exchange(m_memoryReturn, nullptr))
        pending();
    const QPointer<PhoenixSocket> guard(this);
    m_memoryReturn = m_scheduler(kMemoryReturnDelay, [guard] {
        if (guard)
            guard->m_frameReader.returnFreedMemory(guard->m_pictureBytes);
        else
            MemoryRelease::returnFreedMemory(0);
    });
}

void PhoenixSocket::handlePresenceDiff(PresenceDiff diff, const PresenceCuts &cuts)
{
    if (!acceptWithinBounds("change", cuts))
        return;
    reportOverflow(m_presence.apply(diff));
    // A large diff sorts the lobby afresh; what it replaced is freed on the next turn.
    if (std::shared_ptr<const void> replaced = m_presence.takeReplaced())
        Scheduling::post([replaced = std::move(replaced)]() mutable { replaced.reset(); });
    if (m_snapshotSync.pendingRef) {
        qsizetype records = 0;
        for (const PresenceEntryMap *side : {&diff.joins, &diff.leaves}) {
            for (const QList<PresenceEntry> &list : *side)
                records += list.size();
        }
        m_snapshotSync.bufferedRecords += std::max<qsizetype>(records, 1);
        if (m_snapshotSync.bufferedRecords > PresenceBounds::kMaxBufferedRecords) {
            // Replaying this much over the reply's picture would cost more than asking
            // again; the store already holds every change.
            Logger::shared().warning(kSnapshotComponent,
                                     {"Sync given up: more than ", pub(PresenceBounds::kMaxBufferedRecords),
                                      " presence records changed while its reply was awaited; the next "
                                      "sync asks again"});
            cancelSnapshotRequest();
        } else {
            m_snapshotSync.bufferedDiffs.append(std::move(diff));
        }
    }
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
            Logger::shared().debug(kSnapshotComponent, "Ignored own pomo without id");
            return;
        }
        ownPomo = std::move(state);
    } else if (!pomo.isNull()) {
        Logger::shared().debug(kSnapshotComponent, "Ignored own pomo that is no object");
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
