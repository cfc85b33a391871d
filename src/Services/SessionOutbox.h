#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Networking/Presence/SessionPresenceObserver.h"
#include "Platform/JoinableTask.h"
#include "Platform/Scheduler.h"
#include "Services/SessionOutboxEnd.h"
#include "Services/SessionOutboxEvent.h"
#include "Services/SessionOutboxOutcome.h"
#include "Services/SessionOutboxPomoRef.h"
#include "Services/SessionOutboxStart.h"
#include "Services/SessionOutboxStorage.h"
#include "Services/StoredOutbox.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one road by which the service hears about the user's own sessions: that a pomo
// started, that it ended, and how the end-of-session task question was answered.
//
// Events wait in a first-in, first-out queue that is written to storage after every
// change, so they survive quitting, sleeping and being offline. They are delivered one at
// a time, oldest first, as pushes with reply on the lobby channel, and leave the queue
// only when the service acknowledged them or refused them for good:
// - "rate_limited" stops delivery until the retry timer fires (retryDelay, counted from
//   that answer); no flush pushes anything before then, whatever started it;
// - an answer refused as not found while its pomo's row still runs, or ended less than
//   two minutes ago, is held back and tried again when the row ends (or every retry
//   step before that);
// - any other refusal drops the event with an error line;
// - any other failure (no connection, no reply in time) keeps it and arms the retry timer.
//
// A delivery pass starts with every flush(): after a start, a stop, a completion or an
// answer, on every lobby update (the outbox is a session observer of the socket), and
// when the retry timer or the wake-up for held answers fires. Only one pass runs at a
// time; a flush() during a pass gets a pass of its own after it. While the service's rate
// limit is being waited out, a pass ends at once: a busy lobby (a friend joining every
// second) would otherwise re-push the refused event on every update.
//
// Main thread only. Waits (retry, wake-up) run on the injected scheduler, by default the
// continuous clock, so they span a suspend; holds are instants of the injected wall clock.
class SessionOutbox : public QObject, public SessionPresenceObserver {
    Q_OBJECT

public:
    using Start = SessionOutboxStart;
    using End = SessionOutboxEnd;
    using PomoRef = SessionOutboxPomoRef;
    using Outcome = SessionOutboxOutcome;
    using Event = SessionOutboxEvent;

    // Asked before every push; nothing while there is no socket to push through.
    using SocketProvider = std::function<PhoenixSocketProtocol *()>;
    using WallClock = std::function<QDateTime()>;
    // (start's client id, the service's pomo id)
    using StartStored = std::function<void(const QUuid &clientID, const QString &serverId)>;

    // Refusal reasons that mean "this answer cannot be taken yet".
    static inline const QStringList notYetAnswerable{QStringLiteral("not_found"), QStringLiteral("Pomo not found")};
    // How long after its row's end a not-yet-answerable answer is still held.
    static constexpr std::chrono::seconds kRowEndGrace{120};
    static constexpr std::chrono::seconds kMinimumHoldStep{1};
    // The application's values.
    static constexpr int kDefaultCapacity = 500;
    static constexpr std::chrono::seconds kDefaultRetryDelay{60};

    // Restores the queue from storage, held to what enqueue() keeps: every task label as
    // PomoManager::normalisedTaskLabel makes it, at most `capacity` events (the capacity rule
    // of enqueue(), with an error line). Writes nothing and sends nothing.
    SessionOutbox(std::shared_ptr<SessionOutboxStorage> storage, SocketProvider getSocket, int capacity,
                  std::chrono::milliseconds retryDelay, WallClock now = {}, Scheduler schedule = {},
                  QObject *parent = nullptr);
    ~SessionOutbox() override;

    // The events not yet acknowledged, oldest first.
    const QList<Event> &pending() const { return m_pending; }

    // Told when the service's reply to a start names its pomo.
    void setOnStartStored(StartStored callback) { m_onStartStored = std::move(callback); }

    // Appends the event and writes the queue. When the queue then holds more than
    // `capacity` events, the oldest event's key (see Event::evictionKey) is dropped with
    // every event sharing it, until it fits; that may drop the event just added.
    // Does not deliver: callers flush() next.
    void enqueue(Event event);

    // Returns once a delivery pass that began after this call has ended. Never throws.
    QCoro::Task<> flush();

    // Empties the queue and writes it. A push in flight is left to finish; its reply then
    // removes nothing.
    void erase();

    // Every lobby update starts a delivery pass from the next turn of the event loop; the
    // presence itself is not looked at.
    void lobbyDidUpdate(const LobbyPresence &presence) override;

    int capacity() const { return m_capacity; }
    std::chrono::milliseconds retryDelay() const { return m_retryDelay; }
    bool isDraining() const { return m_draining.isRunning(); }
    bool isRetryPending() const { return bool(m_retry); }
    // True from a "rate_limited" answer until its retry timer fires.
    bool isRateLimited() const { return m_rateLimited; }
    bool isWakePending() const { return bool(m_wake); }

    // The events of a stored blob (see StoredOutbox). No blob gives none, silently; a
    // blob that cannot be read gives none, and unreadable events are dropped, each with
    // an error line. `incomplete`, when given, tells whether anything was not read.
    static QList<Event> restore(const std::optional<QByteArray> &blob, bool *incomplete = nullptr);

private:
    static QCoro::Task<> pass(QPointer<SessionOutbox> self);
    static QCoro::Task<> flushIfAlive(QPointer<SessionOutbox> self);
    // Delivers ready events until none is left; answers whether it stopped early instead
    // (no socket, rate limit, a failure that is not a refusal).
    QCoro::Task<bool> drain();
    // Drops the oldest events, by eviction key, until the queue holds at most `capacity`.
    void fitCapacity();
    std::optional<qsizetype> firstReady() const;
    void reportStored(const Event &event, const AnyCodable::Object &reply);
    std::optional<Event> heldCopy(const Event &event, const QString &reason) const;
    bool replace(const Event &sent, const Event &copy);
    bool removeFirst(const Event &sent);
    void scheduleRetry();
    void waitOutRateLimit();
    void cancelRetry();
    void scheduleWake(bool includeOverdue);
    void cancelWake();
    void save();

    std::shared_ptr<SessionOutboxStorage> m_storage;
    SocketProvider m_getSocket;
    int m_capacity;
    std::chrono::milliseconds m_retryDelay;
    WallClock m_now;
    Scheduler m_schedule;

    QList<Event> m_pending;
    // The queue's events as last written, with their texts, reused by the next write.
    std::vector<StoredOutbox::EncodedEvent> m_encoded;
    StartStored m_onStartStored;
    JoinableTask<> m_draining;
    Cancel m_retry;
    bool m_rateLimited = false;
    Cancel m_wake;
};
