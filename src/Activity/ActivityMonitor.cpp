/*
 * Runs a loop around one idle-time source. start() settles on a source, scheduleNext() arms a
 * timed reading, an input watch or both, and read() spawns readIdleTime(), whose answer moves
 * m_quietSince or the state and arms the next wait. Sleep and wake enter through
 * handleTransition(), which blocks the loop with m_asleep and starts it again. Coroutines carry a
 * stamp of m_run and compare it after an await, before they touch a member, so an answer that
 * arrives after stop() changes nothing.
 */
#include "Activity/ActivityMonitor.h"

#include "Logging/Logger.h"
#include "Platform/ContinuousClock.h"
#include "Platform/Desktop/DBusIdleTimeSource.h"
#include "Platform/Desktop/LogindSleepWakeSource.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Platform/Desktop/XScreenSaverIdleTimeSource.h"

#include <QDBusConnection>

#include <algorithm>
#include <chrono>

using namespace std::chrono;

namespace {

const QString kActivityComponent = QStringLiteral("activity");
// Added before cutting to whole seconds and subtracted from the thresholds, so that the display of
// 300 and the reading due for it fall on the same instant, 299.5 s.
constexpr nanoseconds kHalfSecond = 500ms;

} // namespace

ActivityMonitor::ActivityMonitor(QObject *parent)
    : ActivityMonitor(Dependencies{}, parent)
{
}

ActivityMonitor::ActivityMonitor(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_idleSources(std::move(dependencies.idleSources))
    , m_sleepWake(std::move(dependencies.sleepWake))
    , m_scheduler(std::move(dependencies.scheduler))
    , m_now(std::move(dependencies.now))
{
    if (m_idleSources.empty())
        m_idleSources = systemIdleSources();
    if (!m_sleepWake)
        m_sleepWake = LogindSleepWakeSource::system();
    if (!m_scheduler)
        m_scheduler = Scheduling::continuous();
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

double ActivityMonitor::secondsSinceActivity() const
{
    if (!m_isMonitoring)
        return m_stoppedSeconds;
    if (!m_idleSource)
        return 0;
    // duration_cast cuts off fractions, so the added half second rounds: 299.4 s gives 299, 299.5
    // s gives 300.
    return double(duration_cast<seconds>(quietTime() + kHalfSecond).count());
}

QCoro::Task<> ActivityMonitor::start()
{
    if (m_isMonitoring)
        co_return;
    const Generation::Stamp stamp = m_run.advance();
    m_isMonitoring = true;
    m_quietSince = m_now();
    // Each start tries the watch again, even if the previous run fell back to polling.
    m_sourceWatches = true;
    if (m_currentState != ActivityState::Active)
        setState(ActivityState::Active);

    const QPointer<ActivityMonitor> guard(this);
    m_sleepObservation = m_sleepWake->observeDelaying([guard](SleepWakeSource::Transition transition, SleepHold hold) {
        if (guard)
            guard->handleTransition(transition, std::move(hold));
    });
    co_await chooseIdleSource(stamp);
}

QCoro::Task<> ActivityMonitor::chooseIdleSource(Generation::Stamp stamp)
{
    m_idleSource.reset();
    // The loop suspends at each source, and the monitor may be gone when it resumes; the copy
    // keeps the list and its sources alive.
    const std::vector<std::shared_ptr<IdleTimeSource>> sources = m_idleSources;
    for (const std::shared_ptr<IdleTimeSource> &source : sources) {
        const std::optional<milliseconds> idle = co_await source->idleTime();
        if (!stamp.isCurrent())
            co_return;
        // Tests for an answer, not its size: an idle time of zero selects the source too.
        if (idle) {
            Logger::shared().info(kActivityComponent, {"Idle time from ", pub(source->name())});
            m_idleSource = source;
            scheduleNext();
            co_return;
        }
    }
    Logger::shared().warning(kActivityComponent, "No idle time source answered: idle detection is off");
}

void ActivityMonitor::stop()
{
    if (!m_isMonitoring)
        return;
    // Must come before the flag is cleared and the source reset: after that secondsSinceActivity()
    // returns the stored value or 0.
    m_stoppedSeconds = secondsSinceActivity();
    m_isMonitoring = false;
    m_run.advance();
    cancelWaits();
    if (m_sleepObservation)
        std::exchange(m_sleepObservation, {})();
    m_idleSource.reset();
    // A reading still out returns at its stamp check without clearing this, and a flag left set
    // would block the readings of the next run.
    m_readingOut = false;
    m_asleep = false;
    m_sleepHold.release();
}

void ActivityMonitor::cancelWaits()
{
    // The member is emptied before the cancel function runs, so a call back into here finds
    // nothing to cancel twice.
    if (m_nextReading)
        std::exchange(m_nextReading, {})();
    if (m_inputWatch)
        std::exchange(m_inputWatch, {})();
}

void ActivityMonitor::scheduleNext()
{
    cancelWaits();
    if (!m_isMonitoring || !m_idleSource || m_asleep)
        return;
    const QPointer<ActivityMonitor> guard(this);
    // Rounds up, so that a reading does not land just short of its threshold. A moment already
    // past, say -5 s, becomes 1 ms.
    const auto readLater = [this, guard](nanoseconds delay) {
        // Never sooner than a millisecond: the scheduler counts whole ones.
        const auto wait = std::max(ceil<milliseconds>(delay), 1ms);
        m_nextReading = m_scheduler(wait, [guard] {
            if (guard)
                guard->read();
        });
    };
    // A state is reached once the quiet time rounds to its threshold.
    const auto untilQuiet = [this](double thresholdSeconds) {
        // With a threshold of 300 s and 100 s of quiet: 300 - 0.5 - 100 = 199.5 s from now.
        return duration_cast<nanoseconds>(duration<double>(thresholdSeconds)) - kHalfSecond - quietTime();
    };

    if (m_currentState == ActivityState::Active) {
        readLater(untilQuiet(idleThresholdSeconds));
        return;
    }
    // Idle or away: input makes the user active at once.
    if (m_sourceWatches) {
        m_inputWatch = m_idleSource->watchNextInput([guard](bool sawInput) {
            if (!guard)
                return;
            // The watch has reported and is spent, so its handle is dropped without being called.
            guard->m_inputWatch = {};
            if (guard->m_asleep)
                return;
            if (sawInput) {
                guard->recordUserActivity(guard->m_now());
                return;
            }
            Logger::shared().info(
                kActivityComponent,
                {"Input is no longer watched through ", pub(guard->m_idleSource->name()), ", asking every second"});
            guard->m_sourceWatches = false;
            guard->scheduleNext();
        });
        if (!m_inputWatch)
            m_sourceWatches = false;
    }
    // Tested anew, not as an else, since the block above may just have given up on watching. With
    // a working watch, idle still needs a timer to reach away, while away has no further state to
    // wait for.
    if (!m_sourceWatches)
        readLater(kPollInterval);
    else if (m_currentState == ActivityState::Idle)
        readLater(untilQuiet(awayThresholdSeconds));
}

void ActivityMonitor::read()
{
    // Done with the reading that is due, whatever kind of scheduler ran it.
    if (m_nextReading)
        std::exchange(m_nextReading, {})();
    if (!m_isMonitoring || !m_idleSource || m_readingOut || m_asleep)
        return;
    // Set before the spawn: if the coroutine finishes inside that call it clears the flag, and
    // setting it afterwards would stop all later readings.
    m_readingOut = true;
    spawn(QStringLiteral("idle time"), readIdleTime(m_run.current()));
}

QCoro::Task<> ActivityMonitor::readIdleTime(Generation::Stamp stamp)
{
    const std::shared_ptr<IdleTimeSource> source = m_idleSource;
    const std::optional<milliseconds> idle = co_await source->idleTime();
    if (!stamp.isCurrent())
        co_return;
    m_readingOut = false;
    // Read before the machine began going to sleep, or while it does: not counted.
    if (m_asleep)
        co_return;
    if (!idle) {
        Logger::shared().debug(kActivityComponent, {"No idle time from ", pub(source->name())});
        // Not left to scheduleNext(): with the threshold already reached its delay would be 1 ms,
        // and a silent source would be asked without pause.
        cancelWaits();
        const QPointer<ActivityMonitor> guard(this);
        m_nextReading = m_scheduler(kPollInterval, [guard] {
            if (guard)
                guard->read();
        });
        co_return;
    }
    // An idle time of 20 s read at second 1000 puts the last input at 980. If the run began at
    // 990, that input is older than the quiet time and changes nothing.
    const ContinuousInstant lastInput = m_now() - *idle;
    if (lastInput > m_quietSince) {
        recordUserActivity(lastInput);
        co_return;
    }
    // Without input the state only moves on: away for sleep stays away until input or
    // waking, even while the quiet time is short.
    if (stateForQuietTime() > m_currentState)
        setState(stateForQuietTime());
    scheduleNext();
}

void ActivityMonitor::recordUserActivity(ContinuousInstant at)
{
    m_quietSince = std::max(m_quietSince, at);
    // Computed, not assumed active: input reported 400 s late takes an away user to idle.
    if (stateForQuietTime() != m_currentState)
        setState(stateForQuietTime());
    scheduleNext();
}

ActivityState ActivityMonitor::stateForQuietTime() const
{
    const double quiet = secondsSinceActivity();
    if (quiet >= awayThresholdSeconds)
        return ActivityState::Away;
    if (quiet >= idleThresholdSeconds)
        return ActivityState::Idle;
    return ActivityState::Active;
}

void ActivityMonitor::handleTransition(SleepWakeSource::Transition transition, SleepHold hold)
{
    if (!m_isMonitoring)
        return;
    if (transition == SleepWakeSource::Transition::GoingToSleep) {
        m_asleep = true;
        cancelWaits();
        // Already away: nothing new to tell, and the sleep need not wait.
        if (m_currentState != ActivityState::Away) {
            m_sleepHold = std::move(hold);
            setState(ActivityState::Away);
            m_sleepHold.release();
        }
        return;
    }
    m_asleep = false;
    // Moved before the observers are told, so that they read a quiet time starting at the wake.
    m_quietSince = m_now();
    if (m_currentState != ActivityState::Active)
        setState(ActivityState::Active);
    scheduleNext();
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
        // An observer removed during this round is still in the copy and is told; one destroyed
        // meanwhile has a null QPointer and is skipped.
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
