#include "Activity/ActivityMonitor.h"

#include "Logging/Logger.h"
#include "Platform/ContinuousClock.h"
#include "Platform/DBusIdleTimeSource.h"
#include "Platform/LogindSleepWakeSource.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Platform/XScreenSaverIdleTimeSource.h"

#include <QDBusConnection>

#include <algorithm>

namespace {

const QString kComponent = QStringLiteral("activity");

} // namespace

ActivityMonitor::ActivityMonitor(QObject *parent)
    : ActivityMonitor(Dependencies{}, parent)
{
}

ActivityMonitor::ActivityMonitor(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_idleSources(std::move(dependencies.idleSources))
    , m_sleepWake(std::move(dependencies.sleepWake))
    , m_repeatingScheduler(std::move(dependencies.repeatingScheduler))
    , m_now(std::move(dependencies.now))
{
    if (m_idleSources.empty())
        m_idleSources = systemIdleSources();
    if (!m_sleepWake)
        m_sleepWake = LogindSleepWakeSource::system();
    if (!m_repeatingScheduler)
        m_repeatingScheduler = Scheduling::continuousRepeating();
    if (!m_now)
        m_now = ContinuousClock::now;
}

ActivityMonitor::~ActivityMonitor()
{
    stop();
}

std::vector<std::shared_ptr<IdleTimeSource>> ActivityMonitor::systemIdleSources()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return {std::make_shared<DBusIdleTimeSource>(bus, DBusIdleTimeSource::kMutter),
            std::make_shared<DBusIdleTimeSource>(bus, DBusIdleTimeSource::kScreenSaver),
            std::make_shared<XScreenSaverIdleTimeSource>()};
}

QCoro::Task<> ActivityMonitor::start()
{
    if (m_isMonitoring)
        co_return;
    const Generation::Stamp stamp = m_run.advance();
    m_isMonitoring = true;
    m_secondsSinceActivity = 0;
    if (m_currentState != ActivityState::Active)
        setState(ActivityState::Active);

    const QPointer<ActivityMonitor> guard(this);
    m_sleepObservation = m_sleepWake->observeDelaying([guard](SleepWakeSource::Transition transition, SleepHold hold) {
        if (guard)
            guard->handleTransition(transition, std::move(hold));
    });
    m_lastReadingAt = m_now();
    m_idleTimer = m_repeatingScheduler(kTick, [guard] {
        if (guard)
            guard->tick();
    });
    co_await chooseIdleSource(stamp);
}

QCoro::Task<> ActivityMonitor::chooseIdleSource(Generation::Stamp stamp)
{
    m_idleSource.reset();
    const std::vector<std::shared_ptr<IdleTimeSource>> sources = m_idleSources;
    for (const std::shared_ptr<IdleTimeSource> &source : sources) {
        const std::optional<std::chrono::milliseconds> idle = co_await source->idleTime();
        if (!stamp.isCurrent())
            co_return;
        if (idle) {
            Logger::shared().info(kComponent, {"Idle time from ", pub(source->name())});
            m_idleSource = source;
            m_lastReadingAt = m_now();
            co_return;
        }
    }
    Logger::shared().warning(kComponent, "No idle time source answered: idle detection is off");
}

void ActivityMonitor::stop()
{
    if (!m_isMonitoring)
        return;
    m_isMonitoring = false;
    m_run.advance();
    if (m_idleTimer)
        std::exchange(m_idleTimer, {})();
    if (m_sleepObservation)
        std::exchange(m_sleepObservation, {})();
    m_idleSource.reset();
    m_readingOut = false;
    m_asleep = false;
    m_sleepHold.release();
}

void ActivityMonitor::tick()
{
    // Without a source nothing tells input apart from its absence, so nothing is counted;
    // a reading still out (a slow bus) makes this firing wait for the next.
    if (!m_isMonitoring || !m_idleSource || m_readingOut || m_asleep)
        return;
    m_readingOut = true;
    spawn(QStringLiteral("idle time"), readIdleTime(m_run.current()));
}

QCoro::Task<> ActivityMonitor::readIdleTime(Generation::Stamp stamp)
{
    const std::shared_ptr<IdleTimeSource> source = m_idleSource;
    const std::optional<std::chrono::milliseconds> idle = co_await source->idleTime();
    if (!stamp.isCurrent())
        co_return;
    m_readingOut = false;
    // Read before the machine began going to sleep, or while it does: not counted.
    if (m_asleep)
        co_return;
    if (!idle) {
        Logger::shared().debug(kComponent, {"No idle time from ", pub(source->name())});
        co_return;
    }
    const ContinuousInstant now = m_now();
    const auto sincePrevious = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastReadingAt);
    m_lastReadingAt = now;
    if (*idle < sincePrevious)
        recordUserActivity();
    m_secondsSinceActivity += 1;
    checkState();
}

void ActivityMonitor::recordUserActivity()
{
    m_secondsSinceActivity = 0;
    if (m_currentState != ActivityState::Active)
        setState(ActivityState::Active);
}

void ActivityMonitor::checkState()
{
    ActivityState state = ActivityState::Active;
    if (m_secondsSinceActivity >= awayThresholdSeconds)
        state = ActivityState::Away;
    else if (m_secondsSinceActivity >= idleThresholdSeconds)
        state = ActivityState::Idle;
    if (state != m_currentState)
        setState(state);
}

void ActivityMonitor::handleTransition(SleepWakeSource::Transition transition, SleepHold hold)
{
    if (!m_isMonitoring)
        return;
    if (transition == SleepWakeSource::Transition::GoingToSleep) {
        m_asleep = true;
        // Already away: nothing new to tell, and the sleep need not wait.
        if (m_currentState != ActivityState::Away) {
            m_sleepHold = std::move(hold);
            setState(ActivityState::Away);
            m_sleepHold.release();
        }
        return;
    }
    m_asleep = false;
    m_secondsSinceActivity = 0;
    m_lastReadingAt = m_now();
    checkState();
}

void ActivityMonitor::setState(ActivityState state)
{
    m_currentState = state;
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [](const WeakActivityObserver &box) { return !box.object; }),
                      m_observers.end());
    // An observer may add or remove observers while it is told.
    const std::vector<WeakActivityObserver> observers = m_observers;
    for (const WeakActivityObserver &box : observers) {
        if (box.object)
            box.value->activityStateDidChange(state);
    }
}

void ActivityMonitor::removeObserverObject(QObject *object)
{
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [object](const WeakActivityObserver &box) { return box.object == object; }),
                      m_observers.end());
}
