#include "Services/SessionOutbox.h"

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Presence/PresenceParser.h"
#include "Platform/Captured.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Services/PomoManager.h"
#include "Services/StoredOutbox.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace {

const QString kOutboxComponent = QStringLiteral("outbox");
const QString kRateLimited = QStringLiteral("rate_limited");

QString typeName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// The refusal reason of a push the service refused; nothing for any other failure.
std::optional<QString> refusalReason(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PhoenixError &error) {
        if (error.is(PhoenixError::Code::ServerError))
            return error.reason();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

SessionOutbox::SessionOutbox(std::shared_ptr<SessionOutboxStorage> storage, SocketProvider getSocket, int capacity,
                             std::chrono::milliseconds retryDelay, WallClock now, Scheduler schedule, QObject *parent)
    : QObject(parent)
    , m_storage(std::move(storage))
    , m_getSocket(std::move(getSocket))
    , m_capacity(std::max(capacity, 0))
    , m_retryDelay(retryDelay)
    , m_now(now ? std::move(now) : WallClock(&QDateTime::currentDateTimeUtc))
    , m_schedule(schedule ? std::move(schedule) : Scheduling::continuous())
{
    bool incomplete = false;
    m_pending = restore(m_storage->load(), &incomplete);
    // What could not be read is the user's too, and the next save would write over it.
    if (incomplete)
        m_storage->keepUnreadable();
    // A queue an earlier version kept may hold what this one no longer queues: labels past
    // today's limits, more events than the capacity. Written back as it was, it would make a
    // file larger than the storage reads back (FileOutboxStorage::kFileLimit), and the next
    // start would restore none of it. Labels within the limits stay exactly as they were queued.
    for (Event &event : m_pending) {
        const Start *start = event.start();
        if (start && start->taskLabel && !PomoManager::isWithinTaskLabelLimits(*start->taskLabel)) {
            Start normalised = *start;
            normalised.taskLabel = PomoManager::normalisedTaskLabel(start->taskLabel);
            event = std::move(normalised);
        }
    }
    const qsizetype restored = m_pending.size();
    fitCapacity();
    if (m_pending.size() < restored) {
        Logger::shared().error(kOutboxComponent,
                               {"dropped ", priv(restored - m_pending.size()), " of ", priv(restored),
                                " stored events past the capacity"});
    }
}

SessionOutbox::~SessionOutbox()
{
    cancelRetry();
    cancelWake();
}

void SessionOutbox::enqueue(Event event)
{
    m_pending.append(std::move(event));
    fitCapacity();
    save();
}

void SessionOutbox::fitCapacity()
{
    while (m_pending.size() > m_capacity) {
        // The oldest event always shares its own key, so every round removes something.
        const QUuid key = m_pending.first().evictionKey();
        m_pending.removeIf([&key](const Event &queued) { return queued.evictionKey() == key; });
    }
}

QCoro::Task<> SessionOutbox::flush()
{
    const QPointer<SessionOutbox> self(this);
    while (m_draining.isRunning()) {
        const JoinableTask<> running = m_draining;
        co_await running.join();
        if (!self)
            co_return;
    }
    m_draining = JoinableTask<>::start([self] { return pass(self); });
    const JoinableTask<> mine = m_draining;
    co_await mine.join();
}

void SessionOutbox::erase()
{
    m_pending.clear();
    // A wait the service imposed on the previous account must not hold back the next
    // account's first events.
    cancelRetry();
    cancelWake();
    save();
}

void SessionOutbox::lobbyDidUpdate(const LobbyPresence &presence)
{
    Q_UNUSED(presence)
    // The socket is in the middle of telling its observers: deliver from the next turn of
    // the event loop, not from inside that walk.
    Scheduling::post(
        [self = QPointer<SessionOutbox>(this)] { spawn(QStringLiteral("outbox flush"), flushIfAlive(self)); });
}

QCoro::Task<> SessionOutbox::flushIfAlive(QPointer<SessionOutbox> self)
{
    if (self)
        co_await self->flush();
}

QCoro::Task<> SessionOutbox::pass(QPointer<SessionOutbox> self)
{
    try {
        const bool stoppedEarly = co_await self->drain();
        if (self)
            self->scheduleWake(!stoppedEarly);
    } catch (...) {
        // Nothing in a pass is meant to throw; should something, the flush()es waiting
        // for this pass still return and the next pass starts afresh.
        Spawn::report(QStringLiteral("outbox pass"), std::current_exception());
    }
}

QCoro::Task<bool> SessionOutbox::drain()
{
    const QPointer<SessionOutbox> self(this);
    for (;;) {
        if (m_rateLimited)
            co_return true;
        const auto index = firstReady();
        if (!index)
            co_return false;
        PhoenixSocketProtocol *socket = m_getSocket ? m_getSocket() : nullptr;
        if (!socket)
            co_return true;

        // The queue may change while the push is awaited (an enqueue with its eviction, an
        // erase), so the sent event is found again by equality, not by position.
        const Event event = m_pending.at(*index);
        const QString name = event.name();
        const auto pushed = co_await captured(socket->push(name, event.payload(), std::nullopt));
        if (!self)
            co_return true;

        if (!pushed.failed()) {
            reportStored(event, pushed.value());
            if (!self)
                co_return true;
            cancelRetry();
            if (removeFirst(event))
                save();
            continue;
        }

        const std::exception_ptr failure = pushed.error();
        const std::optional<QString> reason = refusalReason(failure);
        if (reason && *reason == kRateLimited) {
            Logger::shared().info(kOutboxComponent, {pub(name), " rate limited"});
            waitOutRateLimit();
            co_return true;
        }
        if (reason) {
            if (const auto copy = heldCopy(event, *reason)) {
                if (replace(event, *copy))
                    save();
                continue;
            }
            Logger::shared().error(kOutboxComponent, {pub(name), " refused, dropped: ", priv(*reason)});
            cancelRetry();
            if (removeFirst(event))
                save();
            continue;
        }
        Logger::shared().info(kOutboxComponent,
                              {pub(name), " kept for retry: ", priv(PhoenixError::describe(failure))});
        scheduleRetry();
        co_return true;
    }
}

std::optional<qsizetype> SessionOutbox::firstReady() const
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const Outcome *outcome = m_pending.at(i).outcome();
        if (!outcome || !outcome->heldUntil || *outcome->heldUntil <= m_now())
            return i;
    }
    return std::nullopt;
}

void SessionOutbox::reportStored(const Event &event, const AnyCodable::Object &reply)
{
    const Start *start = event.start();
    if (!start)
        return;
    const auto pomo = reply.find(QStringLiteral("pomo"));
    if (pomo == reply.end() || !pomo->second.isObject())
        return;
    const std::optional<QString> serverId = PresenceParser::parsePomo(pomo->second, QString()).pomoId;
    if (serverId && m_onStartStored)
        m_onStartStored(start->clientID, *serverId);
}

std::optional<SessionOutbox::Event> SessionOutbox::heldCopy(const Event &event, const QString &reason) const
{
    const Outcome *outcome = event.outcome();
    if (!notYetAnswerable.contains(reason) || !outcome || !outcome->endsAt)
        return std::nullopt;
    const QDateTime now = m_now();
    const QDateTime endsAt = *outcome->endsAt;
    if (now >= endsAt.addSecs(kRowEndGrace.count()))
        return std::nullopt;

    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_retryDelay);
    const qint64 step = std::max(wholeSeconds, kMinimumHoldStep).count();
    Outcome held = *outcome;
    held.heldUntil = endsAt > now ? std::min(now.addSecs(step), endsAt) : now.addSecs(step);
    Logger::shared().info(kOutboxComponent, {pub(event.name()), " held until row ends"});
    return Event(std::move(held));
}

bool SessionOutbox::replace(const Event &sent, const Event &copy)
{
    const qsizetype index = m_pending.indexOf(sent);
    if (index < 0)
        return false;
    m_pending[index] = copy;
    return true;
}

bool SessionOutbox::removeFirst(const Event &sent)
{
    return m_pending.removeOne(sent);
}

void SessionOutbox::scheduleRetry()
{
    if (m_retry)
        return;
    const QPointer<SessionOutbox> self(this);
    m_retry = m_schedule(m_retryDelay, [self] {
        if (!self)
            return;
        self->m_retry = nullptr;
        self->m_rateLimited = false;
        spawn(QStringLiteral("outbox retry"), flushIfAlive(self));
    });
}

void SessionOutbox::waitOutRateLimit()
{
    // The whole wait counts from this answer, even when a retry for another failure was
    // already due sooner.
    cancelRetry();
    m_rateLimited = true;
    scheduleRetry();
}

void SessionOutbox::cancelRetry()
{
    // The service has just taken or refused an event: whatever it limited is over.
    m_rateLimited = false;
    if (m_retry)
        std::exchange(m_retry, nullptr)();
}

void SessionOutbox::scheduleWake(bool includeOverdue)
{
    cancelWake();
    const QDateTime now = m_now();
    std::optional<QDateTime> earliest;
    for (const Event &event : std::as_const(m_pending)) {
        const Outcome *outcome = event.outcome();
        if (!outcome || !outcome->heldUntil)
            continue;
        // After a pass that stopped early (no socket, rate limit, a failure) an overdue
        // hold would wake delivery at once, and it would stop early again, without end.
        // Those are left to the retry timer and the other triggers.
        if (!includeOverdue && *outcome->heldUntil <= now)
            continue;
        if (!earliest || *outcome->heldUntil < *earliest)
            earliest = outcome->heldUntil;
    }
    if (!earliest)
        return;
    const std::chrono::milliseconds delay(std::max<qint64>(now.msecsTo(*earliest), 0));
    const QPointer<SessionOutbox> self(this);
    m_wake = m_schedule(delay, [self] {
        if (!self)
            return;
        self->m_wake = nullptr;
        spawn(QStringLiteral("outbox wake"), flushIfAlive(self));
    });
}

void SessionOutbox::cancelWake()
{
    if (m_wake)
        std::exchange(m_wake, nullptr)();
}

void SessionOutbox::save()
{
    QByteArray blob;
    try {
        blob = StoredOutbox::encode(m_pending, m_encoded);
    } catch (const std::exception &error) {
        Logger::shared().error(kOutboxComponent, {"save failed: ", priv(typeName(error))});
        return;
    }
    m_storage->save(blob);
}

QList<SessionOutbox::Event> SessionOutbox::restore(const std::optional<QByteArray> &blob, bool *incomplete)
{
    if (incomplete)
        *incomplete = false;
    if (!blob)
        return {};
    std::vector<std::optional<Event>> elements;
    try {
        elements = StoredOutbox::decodeLossy(*blob);
    } catch (const std::exception &error) {
        Logger::shared().error(kOutboxComponent, {"stored events unreadable: ", priv(typeName(error))});
        if (incomplete)
            *incomplete = true;
        return {};
    }
    QList<Event> events;
    for (auto &element : elements) {
        if (element)
            events.append(std::move(*element));
    }
    const auto total = qsizetype(elements.size());
    if (events.size() < total) {
        Logger::shared().error(kOutboxComponent,
                               {"dropped ", priv(total - events.size()), " of ", priv(total), " stored events"});
        if (incomplete)
            *incomplete = true;
    }
    return events;
}
