/*
 * Turns logind's sleep signal into calls to registered observers and manages the descriptor that
 * puts sleep off. Observers sit in a map by number; a delaying one also causes an asynchronous
 * request for the lock. When sleep is announced, the lock moves into a shared object that the
 * holds keep alive, and a timer closes it at the limit. After a wake the observers are told first,
 * then a new lock is requested. The request flag, the generation stamp and the sleeping flag
 * together decide whether an answer may still be kept.
 */
#include "Platform/Desktop/LogindSleepWakeSource.h"

#include "Logging/Logger.h"
#include "Platform/Scheduling.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <vector>

namespace {

const QString kSleepWakeComponent = QStringLiteral("power");

// What a hold shares: the lock, closed when the last hold goes or at the limit.
struct DelayShare {
    QDBusUnixFileDescriptor lock;
};

} // namespace

LogindSleepWakeSource::LogindSleepWakeSource(QDBusConnection bus, bool logMissingBus, Scheduler scheduler,
                                             QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduling::continuous())
{
    if (!m_bus.isConnected()) {
        if (!logMissingBus)
            return;
        Logger::shared().warning(
            kSleepWakeComponent,
            {"No system bus: sleep and wake go unnoticed (", pub(m_bus.lastError().message()), ")"});
        return;
    }
    m_listening = m_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    if (!m_listening) {
        Logger::shared().warning(
            kSleepWakeComponent,
            {"Cannot watch logind: sleep and wake go unnoticed (", pub(m_bus.lastError().message()), ")"});
    }
}

LogindSleepWakeSource::~LogindSleepWakeSource()
{
    // A source that outlived the application finds the bus gone with it.
    if (m_listening && QCoreApplication::instance())
        m_bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

std::shared_ptr<SleepWakeSource> LogindSleepWakeSource::system()
{
    static bool missingBusLogged = false;
    const QDBusConnection bus = QDBusConnection::systemBus();
    // The flag is read before it is set below, so the first source made without a bus logs and
    // later ones stay quiet.
    auto source = std::make_shared<LogindSleepWakeSource>(bus, !missingBusLogged);
    if (!bus.isConnected())
        missingBusLogged = true;
    return source;
}

Cancel LogindSleepWakeSource::observe(std::function<void(Transition)> handler)
{
    // Wrapped to fit the common handler shape; with delaying false it is given an empty hold and
    // never causes a lock to be taken.
    return add({[handler = std::move(handler)](Transition transition, SleepHold) { handler(transition); }, false});
}

Cancel LogindSleepWakeSource::observeDelaying(std::function<void(Transition, SleepHold)> handler)
{
    // Added before the lock is requested, because wantsDelayLock looks for a delaying observer in
    // the map.
    const Cancel cancel = add({std::move(handler), true});
    takeDelayLock();
    return cancel;
}

Cancel LogindSleepWakeSource::add(Observer observer)
{
    const std::uint64_t id = ++m_nextId;
    m_observers.emplace(id, std::move(observer));
    // The guarded pointer lets a Cancel outlive the source. Numbers are not reused, so a second
    // call erases nothing.
    return [self = QPointer<LogindSleepWakeSource>(this), id] {
        if (!self)
            return;
        self->m_observers.erase(id);
        self->dropDelayLockUnlessWanted();
    };
}

bool LogindSleepWakeSource::hasDelayingObserver() const
{
    for (const auto &[id, observer] : m_observers) {
        if (observer.delaying)
            return true;
    }
    return false;
}

bool LogindSleepWakeSource::wantsDelayLock() const
{
    return m_listening && !m_goingToSleep && hasDelayingObserver();
}

void LogindSleepWakeSource::takeDelayLock()
{
    // At most one lock is held or on request, however many delaying observers register.
    if (!wantsDelayLock() || m_delayLock.isValid() || m_delayLockRequested)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, kInhibit);
    call << QStringLiteral("sleep") << QStringLiteral("Wendelbrook") << QStringLiteral("Telling friends you are away")
         << QStringLiteral("delay");
    m_delayLockRequested = true;
    const Generation::Stamp stamp = m_delayLockRequest.advance();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, stamp](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        // A stale answer must not touch the flag, which may by now belong to a newer request.
        if (!stamp.isCurrent())
            return;
        // Cleared on failure too, so the next wake or delaying observer asks again; only the
        // warning is limited to once.
        m_delayLockRequested = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError() || !reply.value().isValid()) {
            // Sleep then comes as it comes; the away state may not reach the service first.
            if (!m_delayLockFailureLogged) {
                m_delayLockFailureLogged = true;
                Logger::shared().warning(kSleepWakeComponent, {"Cannot put sleep off: ", pub(reply.error().name())});
            }
            return;
        }
        // Sleep may have begun while the call was under way. A descriptor not stored here closes
        // with the reply, and the wake requests another.
        if (wantsDelayLock())
            m_delayLock = reply.value();
    });
}

void LogindSleepWakeSource::dropDelayLockUnlessWanted()
{
    // With two delaying observers, cancelling one keeps the lock for the other.
    if (hasDelayingObserver())
        return;
    m_delayLock = QDBusUnixFileDescriptor();
    // An answer still on its way finds nobody who wants it.
    m_delayLockRequest.advance();
    m_delayLockRequested = false;
}

void LogindSleepWakeSource::prepareForSleep(bool sleeping)
{
    Logger::shared().info(kSleepWakeComponent, sleeping ? "Machine going to sleep" : "Machine woke from sleep");
    const Transition transition = sleeping ? Transition::GoingToSleep : Transition::Woke;
    // Set before the handlers run, so one that registers a delaying observer during the sleep
    // announcement does not request a lock.
    m_goingToSleep = sleeping;

    // The lock passes to the holds; this source lets go of its own share below, so a
    // sleep nobody holds up goes ahead at once.
    std::shared_ptr<DelayShare> share;
    if (sleeping && m_delayLock.isValid()) {
        share = std::make_shared<DelayShare>(DelayShare{std::exchange(m_delayLock, QDBusUnixFileDescriptor())});
        // The timer holds only a weak reference: a strong one would keep the lock open until the
        // limit even after the last hold was released.
        m_scheduler(kDelayLimit, [weak = std::weak_ptr<DelayShare>(share)] {
            if (const auto kept = weak.lock()) {
                Logger::shared().warning(kSleepWakeComponent, "Sleep put off for as long as allowed, letting it go");
                kept->lock = QDBusUnixFileDescriptor();
            }
        });
    }

    // An observer may cancel itself or others while the list is walked.
    std::vector<std::uint64_t> ids;
    for (const auto &[id, observer] : m_observers)
        ids.push_back(id);
    for (const std::uint64_t id : ids) {
        // Looked up afresh by number: if observer 1 cancels observer 2, 2 is skipped. One added
        // during the walk first hears the next transition.
        const auto it = m_observers.find(id);
        if (it == m_observers.end())
            continue;
        // Copied because a handler that cancels itself erases its map entry, which would destroy
        // the function while it runs.
        const Observer observer = it->second;
        observer.handler(transition, observer.delaying && share ? SleepHold(share) : SleepHold());
    }
    share.reset();

    if (!sleeping)
        takeDelayLock();
}
