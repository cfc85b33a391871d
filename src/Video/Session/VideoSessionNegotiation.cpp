// The peer links of the video session: who offers, offers and answers, candidates, "bye",
// consent, and the one chain of outgoing messages.

#include "Video/Session/VideoSession.h"

#include "Logging/Logger.h"
#include "Networking/Channel/DecimalInteger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Platform/Captured.h"
#include "Platform/Completion.h"
#include "Platform/Spawn.h"
#include "Video/VideoCameraError.h"

#include <algorithm>

namespace {

const QString kNegotiationComponent = QStringLiteral("video");
const QString kRateLimitedReason = QStringLiteral("rate_limited");

// Rethrowing is how the stored exception gets its type back. A camera error that wraps a cause is
// summed up by that cause, so the log names what went wrong underneath. The pointer must hold an
// exception, since rethrowing a null one is undefined.
QString summaryOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VideoCameraError &cameraError) {
        if (cameraError.underlying())
            return Logger::summary(*cameraError.underlying());
        return Logger::summary(cameraError);
    } catch (const std::exception &other) {
        return Logger::summary(other);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

VideoSignalBody bye()
{
    return {VideoSignalBody::Bye{}};
}

} // namespace

// --- The rules

bool VideoSession::isOfferer(const QString &peerId) const
{
    // Without an own id there is nothing to compare, so this side does not offer; connect() and
    // lose() then do nothing towards a new link.
    if (!m_currentUserId)
        return false;
    const QString &own = *m_currentUserId;
    const std::optional<qint64> ownNumber = DecimalInteger::parse(own);
    const std::optional<qint64> peerNumber = DecimalInteger::parse(peerId);
    // Numeric ids compare as numbers, because text would order them differently: 9 is below 10,
    // yet "10" sorts before "9". If either id is not a number, both are compared as text. The
    // smaller id offers, so two sides applying this rule to the same pair never both offer, and
    // equal ids give no offerer.
    if (ownNumber && peerNumber)
        return *ownNumber < *peerNumber;
    return own != peerId && own < peerId;
}

bool VideoSession::isReady(const QString &peerId) const
{
    // A peer that already has a link stays ready when the limit is reached, because its new offer
    // replaces that link and takes no further slot. A peer without one needs a free slot.
    return m_isCameraOn && m_peersOn.contains(peerId) && m_members.contains(peerId)
        && (m_peers.contains(peerId) || m_peers.size() < static_cast<std::size_t>(kMaxLinks));
}

bool VideoSession::isAllowed(const QString &peerId) const
{
    if (!m_isCameraOn || !m_peersOn.contains(peerId))
        return false;
    const auto state = m_peerStates.constFind(peerId);
    // Consent is weighed only for a public peer. One with no recorded state, or recorded as not
    // public, gets the camera whatever the consent says.
    return state == m_peerStates.cend() || !state->isPublic || state->consent == Consent::Granted;
}

VideoSession::PeerPointer VideoSession::peer(const QString &peerId, const QUuid &tag) const
{
    // The tag tells one link from a later one to the same peer. Code that waited, or a callback
    // from an older link, gets null here once that link was closed or replaced, and must then
    // stop. The shared pointer returned keeps the Peer alive for a caller that suspends while
    // holding it.
    const auto found = m_peers.find(peerId);
    if (found == m_peers.end() || found->second->tag != tag)
        return nullptr;
    return found->second;
}

// --- Opening and offering

VideoSession::PeerPointer VideoSession::open(const QString &peerId)
{
    // Each link gets its own tag, and the callbacks below carry it, so a late event of a closed
    // link cannot touch its successor.
    const QUuid tag = QUuid::createUuid();
    const QPointer<VideoSession> self(this);
    VideoLinkEvents events;
    events.candidate = [self, peerId, tag](const VideoCandidate &candidate) {
        if (self && self->peer(peerId, tag))
            self->signal(peerId, {VideoSignalBody::Ice{candidate}});
    };
    events.remoteVideo = [self, peerId, tag](std::shared_ptr<VideoTrackHandle> track) {
        if (self)
            self->videoArrived(std::move(track), peerId, tag);
    };
    events.ended = [self, peerId, tag] {
        if (!self || !self->peer(peerId, tag))
            return;
        Logger::shared().warning(kNegotiationComponent, "A video connection failed");
        self->lose(peerId);
    };
    events.interrupted = [self, peerId, tag](bool interrupted) {
        if (self)
            self->linkInterrupted(peerId, tag, interrupted);
    };
    // With no configuration the link is still made, just without any ICE servers.
    std::vector<VideoIceServer> servers = m_config ? m_config->iceServers : std::vector<VideoIceServer>{};
    std::shared_ptr<VideoPeerLink> link = engine()->makeLink(std::move(servers), std::move(events));
    if (!link)
        return nullptr;
    auto opened = std::make_shared<Peer>(tag, std::move(link));
    // Until this entry exists, peer() does not find the tag, so an event raised while the link was
    // being made is dropped.
    m_peers[peerId] = opened;
    return opened;
}

void VideoSession::connect(const QString &peerId)
{
    // Safe to call repeatedly: an existing link is left as it is, and the answering side waits for
    // the other's offer instead.
    if (m_peers.contains(peerId) || !isReady(peerId) || !isOfferer(peerId))
        return;
    const PeerPointer opened = open(peerId);
    if (!opened)
        return;
    // The transceiver comes before the offer is created, so that the offer has a video section to
    // describe. Setting hasSender before feed() matters too, because feed() skips links without a
    // sender.
    opened->link->addVideoTransceiver();
    opened->hasSender = true;
    feed(peerId);
    const QUuid tag = opened->tag;
    run([self = QPointer<VideoSession>(this), peerId, tag]() -> QCoro::Task<> {
        return self ? self->sendOffer(peerId, tag) : nextTurn();
    });
}

QCoro::Task<> VideoSession::sendOffer(QString peerId, QUuid tag)
{
    const PeerPointer current = peer(peerId, tag);
    if (!current)
        co_return;
    // The setup begun here does not end with the offer going out: videoArrived() or close() ends
    // it.
    current->beginSetup();
    const std::optional<VideoDescription> offer =
        co_await negotiate(QStringLiteral("Offer"), current->link->createOffer(), peerId, tag);
    // negotiate() can return an offer for a link that was replaced while it was being created.
    // Sending that one would have the peer answer a link that is gone.
    if (offer && peer(peerId, tag))
        signal(peerId, {VideoSignalBody::Offer{*offer}});
}

void VideoSession::accept(const QString &peerId, const std::optional<VideoDescription> &description)
{
    // An answer makes sense only for a link that exists here, so one from an unlinked peer, an
    // unreadable one or a description of another kind is dropped without a reply.
    const auto found = m_peers.find(peerId);
    if (found == m_peers.end() || !description || description->type != VideoDescription::Kind::Answer)
        return;
    const QUuid tag = found->second->tag;
    run([self = QPointer<VideoSession>(this), description = *description, peerId, tag]() -> QCoro::Task<> {
        return self ? self->applyAnswer(description, peerId, tag) : nextTurn();
    });
}

QCoro::Task<> VideoSession::applyAnswer(VideoDescription description, QString peerId, QUuid tag)
{
    const PeerPointer current = peer(peerId, tag);
    if (!current)
        co_return;
    const auto applied = co_await negotiate(QStringLiteral("Applying the answer"),
                                            current->link->setRemote(std::move(description)), peerId, tag);
    if (!applied)
        co_return;
    // Candidates that arrived before the answer was applied were parked in pending; with the
    // remote description in place they can go to the link.
    if (const PeerPointer still = peer(peerId, tag))
        flush(*still);
}

// --- Answering

void VideoSession::answer(const QString &peerId, const std::optional<VideoDescription> &description)
{
    // The candidates that came ahead of the offer belong to it.
    QList<VideoCandidate> early;
    // Taken out of m_early whatever becomes of the offer, so that candidates of a refused offer
    // cannot attach themselves to a later one.
    if (const auto waiting = m_early.find(peerId); waiting != m_early.end()) {
        early = std::move(waiting->second);
        m_early.erase(waiting);
    }
    if (!description || description->type != VideoDescription::Kind::Offer || !isReady(peerId)) {
        turnAway(peerId);
        return;
    }
    if (holdOffer(peerId, *description, early))
        return;
    takeOffer(peerId, *description, std::move(early));
}

bool VideoSession::holdOffer(const QString &peerId, const VideoDescription &offer, QList<VideoCandidate> &early)
{
    // Returns true when the offer was put aside, with its candidates moved into the pace entry. On
    // false the candidates are untouched, and the caller goes on to take the offer now.
    OfferPace &pace = m_offerPaces[peerId];
    // A turn is already scheduled: the newer offer and its candidates replace the held ones, and
    // the timer keeps its original moment, so a stream of offers cannot push the turn back.
    if (pace.turn) {
        pace.held = offer;
        pace.heldCandidates = std::move(early);
        return true;
    }
    const ContinuousInstant now = m_now();
    // A quiet spell of twice the longest delay since the last taken offer clears the count, and
    // the next offer is taken at once.
    if (pace.taken > 0 && now - pace.lastTaken >= 2 * kLongestReofferDelay)
        pace.taken = 0;
    if (pace.taken > 0) {
        // The wait doubles with the offers already taken: after one it is kFirstReofferDelay,
        // after two twice that, after three four times. The shift stops growing at kMaxReoffers -
        // 1, which keeps it in range, and kLongestReofferDelay caps the result.
        const std::chrono::milliseconds wait =
            std::min(kFirstReofferDelay * (1 << std::min(pace.taken - 1, kMaxReoffers - 1)), kLongestReofferDelay);
        const ContinuousInstant turn = pace.lastTaken + wait;
        if (now < turn) {
            Logger::shared().warning(kNegotiationComponent,
                                     "A member offers video faster than offers are taken: the latest waits its turn");
            pace.held = offer;
            pace.heldCandidates = std::move(early);
            // Rounded up, so that the timer does not fire before the turn: 1.2 ms left becomes 2
            // ms.
            pace.turn = m_scheduler(std::chrono::ceil<std::chrono::milliseconds>(turn - now),
                                    [self = QPointer<VideoSession>(this), peerId] {
                                        if (self)
                                            self->takeHeldOffer(peerId);
                                    });
            return true;
        }
    }
    ++pace.taken;
    pace.lastTaken = now;
    return false;
}

void VideoSession::takeHeldOffer(const QString &peerId)
{
    const auto found = m_offerPaces.find(peerId);
    if (found == m_offerPaces.end())
        return;
    OfferPace &pace = found->second;
    // Cleared before anything else: while turn is set, holdOffer() would only swap the held offer
    // and count on a timer that has already fired.
    pace.turn = nullptr;
    // Emptying held also redirects candidates: addCandidate() appends to heldCandidates as long as
    // an offer is held, and from here on they must reach the new link.
    std::optional<VideoDescription> offer = std::exchange(pace.held, std::nullopt);
    QList<VideoCandidate> candidates = std::exchange(pace.heldCandidates, {});
    if (!offer)
        return;
    // The camera, the membership or the free slot may have gone during the wait, so readiness is
    // checked again.
    if (!isReady(peerId)) {
        turnAway(peerId);
        return;
    }
    ++pace.taken;
    pace.lastTaken = m_now();
    takeOffer(peerId, *offer, std::move(candidates));
}

void VideoSession::takeOffer(const QString &peerId, const VideoDescription &offer, QList<VideoCandidate> early)
{
    // A new offer from a linked peer replaces its link, tile and all: the old link is
    // closed before the new one is made.
    close(peerId);
    const PeerPointer opened = open(peerId);
    if (!opened)
        return;
    // These wait in pending until sendAnswer() has applied the offer and flushes them. If no link
    // could be made, they are dropped along with the offer.
    opened->pending = std::move(early);
    const QUuid tag = opened->tag;
    run([self = QPointer<VideoSession>(this), remote = offer, peerId, tag]() -> QCoro::Task<> {
        return self ? self->sendAnswer(peerId, remote, tag) : nextTurn();
    });
}

void VideoSession::forgetOfferPace(const QString &peerId)
{
    const auto found = m_offerPaces.find(peerId);
    if (found == m_offerPaces.end())
        return;
    // What the scheduler returned cancels the callback when called. Erasing the entry then drops
    // the held offer, its candidates and the count together.
    if (found->second.turn)
        found->second.turn();
    m_offerPaces.erase(found);
}

void VideoSession::restartOfferPace(const QString &peerId)
{
    const auto found = m_offerPaces.find(peerId);
    if (found == m_offerPaces.end())
        return;
    // With nothing held, dropping the entry is enough: the next offer finds a count of zero and is
    // taken immediately.
    if (!found->second.held) {
        forgetOfferPace(peerId);
        return;
    }
    // The timer is cancelled before the offer is taken by hand; left running, it could later take
    // another held offer ahead of its turn.
    if (found->second.turn)
        std::exchange(found->second.turn, nullptr)();
    found->second.taken = 0;
    takeHeldOffer(peerId);
}

void VideoSession::forgetOfferPaces()
{
    for (auto &[id, pace] : m_offerPaces) {
        if (pace.turn)
            std::exchange(pace.turn, nullptr)();
    }
    m_offerPaces.clear();
}

QCoro::Task<> VideoSession::sendAnswer(QString peerId, VideoDescription remote, QUuid tag)
{
    PeerPointer current = peer(peerId, tag);
    if (!current)
        co_return;
    current->beginSetup();
    // The order of steps matters: the offer is applied first, then the parked candidates are
    // added, the transceiver that came with the offer is adopted and fed, and only then is the
    // answer created. The link is looked up again after each wait.
    const auto applied =
        co_await negotiate(QStringLiteral("Answer"), current->link->setRemote(std::move(remote)), peerId, tag);
    if (!applied)
        co_return;
    current = peer(peerId, tag);
    if (!current)
        co_return;
    flush(*current);
    current->link->adoptVideoTransceiver();
    current->hasSender = true;
    feed(peerId);
    // The local pointer keeps the Peer alive but says nothing about whether it is still the
    // current link, so that is checked once more before the answer is created.
    if (!peer(peerId, tag))
        co_return;
    const std::optional<VideoDescription> answer =
        co_await negotiate(QStringLiteral("Answer"), current->link->createAnswer(), peerId, tag);
    if (answer && peer(peerId, tag))
        signal(peerId, {VideoSignalBody::Answer{*answer}});
}

// --- Both sides

template <typename T>
QCoro::Task<std::optional<typename Captured<T>::Stored>> VideoSession::negotiate(QString step, QCoro::Task<T> task,
                                                                                 QString peerId, QUuid tag)
{
    using Result = std::optional<typename Captured<T>::Stored>;
    // The session may be destroyed while the task runs, so members are touched only after this
    // pointer has been checked.
    const QPointer<VideoSession> self(this);
    auto done = co_await captured(std::move(task));
    if (!self)
        co_return Result();
    // An empty result tells the caller to stop; the loss has already been dealt with by then, and
    // callers need no error handling of their own.
    if (done.failed()) {
        negotiationFailed(step, done.error(), peerId, tag);
        co_return Result();
    }
    // A step without a value still returns a filled optional, so success and failure can be told
    // apart by the same test.
    if constexpr (std::is_void_v<T>)
        co_return Result(std::in_place);
    else
        co_return Result(std::move(done).value());
}

// --- Incoming

void VideoSession::videoStateDidArrive(const VideoPeerAnnouncement &announcement)
{
    const QString &id = announcement.userId;
    if (m_currentUserId && id == *m_currentUserId)
        return;
    // Whatever the peer says now is news: offers lost before it count no more.
    cancelReoffer(id);
    if (!announcement.isOn) {
        // Consent outlives the camera: the peer is not asked again when it comes back.
        m_peersOn.erase(id);
        m_early.erase(id);
        forgetOfferPace(id);
        close(id);
        refresh();
        return;
    }
    Consent consent = Consent::Pending;
    const auto existing = m_peerStates.constFind(id);
    // Earlier consent carries over, except when a peer that was not public becomes public: that
    // starts at Pending again. A public peer with Granted that announces itself as public again
    // keeps Granted; one known as private that now says public has to be decided anew.
    if (existing != m_peerStates.cend() && !(announcement.isPublic && !existing->isPublic))
        consent = existing->consent;
    m_peerStates.insert(id, PeerState{announcement.isPublic, consent});

    // Must be read before the insert below, which would otherwise make every peer look as if it
    // had been on already.
    const bool wasOn = m_peersOn.contains(id);
    m_peersOn.insert(id);
    noteOutsider(id);
    // The newcomer learns of the user's camera; someone outside the session hears it when
    // they join, so a crowd of names the service passes on costs no pushes.
    if (m_isCameraOn && !wasOn && m_members.contains(id))
        announceOn();
    // connect() does nothing for a peer that is already linked, so feed() follows to bring an
    // existing link in line with the state just recorded.
    connect(id);
    feed(id);
    // News for the member's offers too: one waiting for its turn is taken now.
    restartOfferPace(id);
}

void VideoSession::videoSignalDidArrive(const VideoIncomingSignal &signal)
{
    // Handled ahead of the camera check, so a goodbye clears what is kept for the peer even while
    // the camera is off.
    if (signal.kind == VideoSignalKind::Bye) {
        // Candidates that came ahead of an offer belong to no offer after a goodbye, nor
        // does an offer that waits for its turn; the next offer starts anew.
        m_early.erase(signal.from);
        forgetOfferPace(signal.from);
        close(signal.from);
        return;
    }
    if (!m_isCameraOn)
        return;
    const AnyCodable data(signal.data);
    switch (signal.kind) {
    case VideoSignalKind::Ice:
        addCandidate(signal.from, VideoCandidate::read(&data));
        break;
    case VideoSignalKind::Offer:
        answer(signal.from, VideoDescription::read(&data));
        break;
    case VideoSignalKind::Answer:
        accept(signal.from, VideoDescription::read(&data));
        break;
    case VideoSignalKind::Bye:
        break;
    }
}

void VideoSession::addCandidate(const QString &peerId, const std::optional<VideoCandidate> &candidate)
{
    if (!candidate)
        return;
    // Those that follow an offer waiting for its turn belong to it, not to the link it replaces.
    if (const auto pace = m_offerPaces.find(peerId); pace != m_offerPaces.end() && pace->second.held) {
        // Beyond kMaxEarlyCandidates further candidates are dropped; the held offer itself stays.
        if (pace->second.heldCandidates.size() < kMaxEarlyCandidates)
            pace->second.heldCandidates.append(*candidate);
        return;
    }
    const auto found = m_peers.find(peerId);
    if (found == m_peers.end()) {
        // The peer's candidates may overtake its offer. Kept only from peers whose offer
        // would be taken, and only so many.
        if (isReady(peerId)) {
            QList<VideoCandidate> &early = m_early[peerId];
            if (early.size() < kMaxEarlyCandidates)
                early.append(*candidate);
        }
        return;
    }
    Peer &linked = *found->second;
    // A link can use candidates only once it has a remote description. Earlier ones wait for
    // flush(), which sendAnswer() and applyAnswer() call after setting it.
    if (linked.link->hasRemoteDescription())
        linked.link->add(*candidate);
    else
        linked.pending.append(*candidate);
}

void VideoSession::flush(Peer &linked)
{
    // The list is emptied before the candidates are added, so a second flush does not add them
    // twice.
    const QList<VideoCandidate> waiting = std::exchange(linked.pending, {});
    for (const VideoCandidate &candidate : waiting)
        linked.link->add(candidate);
}

void VideoSession::linkInterrupted(const QString &peerId, const QUuid &tag, bool interrupted)
{
    const PeerPointer current = peer(peerId, tag);
    if (!current)
        return;
    // The connection recovered in time: cancelling the timer keeps the link, and a later
    // interruption gets the full limit again.
    if (!interrupted) {
        if (current->interruption)
            std::exchange(current->interruption, nullptr)();
        return;
    }
    // A repeated report does not restart the timer, so the limit runs from the first one.
    if (current->interruption)
        return;
    current->interruption = m_scheduler(kInterruptionLimit, [self = QPointer<VideoSession>(this), peerId, tag] {
        if (!self || !self->peer(peerId, tag))
            return;
        Logger::shared().warning(kNegotiationComponent, "A video link stayed interrupted and was closed");
        self->lose(peerId);
    });
}

void VideoSession::videoArrived(std::shared_ptr<VideoTrackHandle> track, const QString &peerId, const QUuid &tag)
{
    const PeerPointer current = peer(peerId, tag);
    if (!current)
        return;
    current->endSetup();
    current->track = std::move(track);
    // Arriving video proves the link works, so the count of losses starts over; that is why
    // kMaxReoffers limits losses in a row and not in total.
    cancelReoffer(peerId);
    // Clearing the count lets the peer's next offer be taken without a wait, unless one is already
    // held.
    if (const auto pace = m_offerPaces.find(peerId); pace != m_offerPaces.end())
        pace->second.taken = 0;
    if (!m_tileOrder.contains(peerId))
        m_tileOrder.append(peerId);
    refresh();
}

// --- Ending links

void VideoSession::close(const QString &peerId)
{
    const auto found = m_peers.find(peerId);
    if (found == m_peers.end())
        return;
    // Holds the Peer past the erase. The entry goes first, so that events raised while the link
    // closes no longer find it and cannot start a second close or a loss.
    const PeerPointer closing = found->second;
    m_peers.erase(found);
    // Whatever closes the link ends a wait to offer again; a loss starts the next (lose()).
    if (const auto waiting = m_reoffers.find(peerId); waiting != m_reoffers.end() && waiting->second.timer)
        std::exchange(waiting->second.timer, nullptr)();
    if (closing->interruption)
        std::exchange(closing->interruption, nullptr)();
    closing->endSetup();
    closing->link->close();
    m_tileOrder.removeAll(peerId);
    refresh();
}

void VideoSession::closeAll()
{
    // Every peer negotiates anew after this: candidates that came ahead of an offer go too,
    // and offers lost, taken or waiting before count no more.
    m_early.clear();
    cancelReoffers();
    forgetOfferPaces();
    // close() erases from m_peers, which would break a loop running over it, so the ids are copied
    // first.
    QStringList ids;
    for (const auto &[id, linked] : m_peers)
        ids.append(id);
    for (const QString &id : std::as_const(ids))
        close(id);
}

// --- Offering again

void VideoSession::lose(const QString &peerId)
{
    // The old link has to be gone first, since connect() refuses a peer that still has one. Only
    // the offering side schedules a retry; the answering side waits for a new offer.
    close(peerId);
    if (!isOfferer(peerId))
        return;
    Reoffer &again = m_reoffers[peerId];
    if (again.count >= kMaxReoffers) {
        Logger::shared().warning(kNegotiationComponent,
                                 "Video links to a peer were lost too often in a row: not offered again");
        return;
    }
    // The wait doubles with each loss in a row: once, twice, then four times kFirstReofferDelay.
    // close() stops the timer but keeps the count, so the delay goes on growing until
    // cancelReoffer() erases the entry.
    const std::chrono::milliseconds wait = kFirstReofferDelay * (1 << again.count);
    ++again.count;
    again.timer = m_scheduler(wait, [self = QPointer<VideoSession>(this), peerId] {
        if (self)
            self->reoffer(peerId);
    });
}

void VideoSession::reoffer(const QString &peerId)
{
    const auto found = m_reoffers.find(peerId);
    if (found == m_reoffers.end())
        return;
    // This timer has fired, so close() must not find it and try to cancel it. The entry stays, as
    // it holds the count.
    found->second.timer = nullptr;
    // Only to a member who is still on, while the camera is on and a slot is free.
    connect(peerId);
}

void VideoSession::cancelReoffer(const QString &peerId)
{
    const auto found = m_reoffers.find(peerId);
    if (found == m_reoffers.end())
        return;
    if (found->second.timer)
        found->second.timer();
    m_reoffers.erase(found);
}

void VideoSession::cancelReoffers()
{
    for (auto &[id, again] : m_reoffers) {
        if (again.timer)
            again.timer();
    }
    m_reoffers.clear();
}

// --- Consent and the sender

void VideoSession::sendVideo(const QString &peerId)
{
    setConsent(peerId, Consent::Granted);
}

void VideoSession::holdVideo(const QString &peerId)
{
    setConsent(peerId, Consent::Declined);
}

void VideoSession::setConsent(const QString &peerId, Consent consent)
{
    // A peer never announced is recorded as not public.
    m_peerStates[peerId].consent = consent;
    noteOutsider(peerId);
    // Applies the decision to a link already open. Without one it stays in m_peerStates, and
    // feed() reads it when a link gets its sender.
    feed(peerId);
}

void VideoSession::feed(const QString &peerId)
{
    const auto found = m_peers.find(peerId);
    if (found != m_peers.end() && found->second->hasSender)
        found->second->link->sendCamera(isAllowed(peerId));
    refresh();
}

void VideoSession::feedAll()
{
    QStringList ids;
    for (const auto &[id, linked] : m_peers)
        ids.append(id);
    for (const QString &id : std::as_const(ids))
        feed(id);
    refresh();
}

// --- Outgoing

void VideoSession::signal(const QString &peerId, VideoSignalBody body)
{
    // The refusal comes back later, when the peer may have a new link. The tag noted at queueing
    // time limits the close to the link this message was sent for.
    std::optional<QUuid> tag;
    if (const auto found = m_peers.find(peerId); found != m_peers.end())
        tag = found->second->tag;
    // Read here because the body is moved into the message below.
    const bool isBye = body.kind() == VideoSignalKind::Bye;
    // A goodbye still waiting in the strangers' lane would overtake this and undo it: the
    // peer is in the session now, and what goes in the chain is the last word.
    std::erase(m_strangerByes, peerId);
    send(VideoOutgoing::signal(peerId, std::move(body)),
         [self = QPointer<VideoSession>(this), peerId, tag, isBye](const QString &reason) {
             // A refused "bye" changes nothing, and a rate limit passes.
             if (isBye || reason == kRateLimitedReason)
                 return;
             if (self && tag && self->peer(peerId, *tag))
                 self->close(peerId);
         });
}

void VideoSession::send(VideoOutgoing message, RefusalHandler onRefusal)
{
    // The task last queued is taken before m_outbox is overwritten; each message waits for the one
    // before it and becomes the tail that the next one waits for.
    std::optional<JoinableTask<>> previous = m_outbox;
    m_outbox = JoinableTask<>::start(
        [self = QPointer<VideoSession>(this), previous = std::move(previous), message = std::move(message),
         onRefusal = std::move(onRefusal)] { return deliver(self, previous, message, onRefusal); });
}

QCoro::Task<> VideoSession::deliver(QPointer<VideoSession> self, std::optional<JoinableTask<>> previous,
                                    VideoOutgoing message, RefusalHandler onRefusal)
{
    // One message at a time, in the order they were queued; a failure does not stop the chain.
    co_await after(std::move(previous));
    co_await push(std::move(self), std::move(message), std::move(onRefusal));
}

QCoro::Task<> VideoSession::push(QPointer<VideoSession> self, VideoOutgoing message, RefusalHandler onRefusal)
{
    // With no session, provider or socket the message is dropped without a log entry, and the
    // refusal handler is not called.
    if (!self || !self->socketProvider)
        co_return;
    PhoenixSocketProtocol *socket = self->socketProvider();
    if (!socket)
        co_return;
    const QString event = message.event();
    const auto pushed = co_await captured(socket->push(event, message.payload(), std::nullopt));
    if (!pushed.failed())
        co_return;
    const std::exception_ptr failure = pushed.error();
    // Only a server error counts as a refusal and reaches the handler with its reason. Other
    // failures are logged and leave the link alone.
    if (PhoenixError::codeOf(failure) == PhoenixError::Code::ServerError) {
        if (onRefusal) {
            try {
                std::rethrow_exception(failure);
            } catch (const PhoenixError &refusal) {
                onRefusal(refusal.reason());
            }
        }
        co_return;
    }
    Logger::shared().error(kNegotiationComponent, {pub(event), " failed: ", priv(PhoenixError::describe(failure))});
}

// --- Offers that cannot be taken

void VideoSession::turnAway(const QString &peerId)
{
    const ContinuousInstant now = m_now();
    if (m_members.contains(peerId)) {
        if (m_membersTurnedAway.admit(peerId, now, byeInterval))
            signal(peerId, bye());
        return;
    }
    // Anyone else may be one of thousands: what waits for them is bounded, and none of it
    // stands in the chain that carries the members' negotiation.
    if (m_strangerByes.size() >= std::size_t(kMaxByesPerInterval)
        || std::find(m_strangerByes.cbegin(), m_strangerByes.cend(), peerId) != m_strangerByes.cend()
        || !m_strangersTurnedAway.admit(peerId, now, byeInterval))
        return;
    // One lane serves all strangers: a running one picks up the name from the queue, and a new one
    // is started only when none is running.
    m_strangerByes.push_back(peerId);
    if (!m_strangerLane || !m_strangerLane->isRunning())
        m_strangerLane =
            JoinableTask<>::start([self = QPointer<VideoSession>(this)] { return sendStrangerByes(self); });
}

QCoro::Task<> VideoSession::sendStrangerByes(QPointer<VideoSession> self)
{
    // Started from inside the socket's callback: the caller finishes first.
    co_await nextTurn();
    // The session is checked again after each push, because it may end during the wait. The name
    // leaves the queue before its push, so from then on signal() can no longer withdraw that
    // goodbye.
    while (self && !self->m_strangerByes.empty()) {
        const QString peerId = self->m_strangerByes.front();
        self->m_strangerByes.pop_front();
        co_await push(self, VideoOutgoing::signal(peerId, bye()), {});
    }
}

// --- Tasks

QCoro::Task<> VideoSession::nextTurn()
{
    Completion<> turn;
    // The completion is posted to the event loop, so whatever follows the wait runs from there and
    // not inside the caller's stack.
    Scheduling::post([turn] { turn.complete(); });
    co_await turn.wait();
}

QCoro::Task<> VideoSession::after(std::optional<JoinableTask<>> previous)
{
    // The first message has nothing to wait for but still gives up one turn, so its push does not
    // start inside send().
    if (!previous) {
        co_await nextTurn();
        co_return;
    }
    try {
        co_await previous->join();
    } catch (...) {
    }
}

void VideoSession::run(std::function<QCoro::Task<>()> operation)
{
    const QUuid key = QUuid::createUuid();
    JoinableTask<> task =
        JoinableTask<>::start([self = QPointer<VideoSession>(this), key, operation = std::move(operation)] {
            return runOne(self, key, operation);
        });
    // A running task is kept under its key until runOne() erases it. One that has already finished
    // is not stored, as nothing would remove it.
    if (!task.isFinished())
        m_work.emplace(key, std::move(task));
}

// The parameters are taken by value so that they live in the coroutine's own frame; references
// could dangle once the caller has returned.
QCoro::Task<> VideoSession::runOne(QPointer<VideoSession> self, QUuid key, std::function<QCoro::Task<>()> operation)
{
    // Started from inside an event of the socket or a link: the caller finishes first.
    co_await nextTurn();
    if (self) {
        try {
            co_await operation();
        } catch (...) {
            Spawn::report(QStringLiteral("video negotiation"), std::current_exception());
        }
    }
    // Tested again, because the session may have been destroyed while the operation ran.
    if (self)
        self->m_work.erase(key);
}

void VideoSession::negotiationFailed(const QString &step, const std::exception_ptr &error, const QString &peerId,
                                     const QUuid &tag)
{
    // Logged even when the link has been replaced meanwhile, but only the current link is then
    // treated as lost, so a late failure of an old one does not close its successor.
    Logger::shared().warning(kNegotiationComponent, {priv(step), " failed: ", priv(summaryOf(error))});
    // No "bye": the peer's own side fails or times out as its connection goes.
    if (peer(peerId, tag))
        lose(peerId);
}
