#pragma once

#include "Activity/ActivityObserver.h"
#include "Activity/ActivityState.h"
#include "Platform/ContinuousNow.h"
#include "Platform/Generation.h"
#include "Platform/IdleTimeSource.h"
#include "Platform/Scheduler.h"
#include "Platform/SleepWakeSource.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <memory>
#include <vector>

// Turns the user's input into an activity state: idle at the 300th one-second firing
// without input, away at the 900th, away at once when the machine goes to sleep; input or
// waking makes the user active again. Observers hear changes only.
//
// From "going to sleep" until the wake no firing is counted or read: the last seconds
// before a suspend often hold input (the key or lid that started it), which would make
// the user active again before the away state reached anyone. An observer that tells
// the away state of a sleep onwards takes sleepHold() while it hears of it, and the
// machine waits for that (within the sleep source's limit).
//
// Input is seen through the session's idle time, read at every firing from the first
// source that answers when monitoring starts: an idle time shorter than the time since the
// previous reading means input came in between. With no answering source the firings are
// not counted (idle detection is off, logged once per start), and only sleep makes the
// user away. Firings, not clock time, are counted: time in which the timer does not run
// (a suspended machine) does not count. Main thread only.
class ActivityMonitor : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Asked in this order. Empty: Mutter, the screen saver service, XScreenSaver.
        std::vector<std::shared_ptr<IdleTimeSource>> idleSources;
        // Null: logind on the system bus.
        std::shared_ptr<SleepWakeSource> sleepWake;
        // The one-second timer. Empty: the continuous clock's repeating timer.
        Scheduler repeatingScheduler;
        // Empty: ContinuousClock::now.
        ContinuousNow now;
    };

    static constexpr std::chrono::milliseconds kTick{1000};

    explicit ActivityMonitor(QObject *parent = nullptr);
    explicit ActivityMonitor(Dependencies dependencies, QObject *parent = nullptr);
    ~ActivityMonitor() override;

    // The application's idle sources, in the order they are tried.
    static std::vector<std::shared_ptr<IdleTimeSource>> systemIdleSources();

    ActivityState currentState() const { return m_currentState; }
    bool isMonitoring() const { return m_isMonitoring; }
    double secondsSinceActivity() const { return m_secondsSinceActivity; }
    double idleThresholdSeconds = 300;
    double awayThresholdSeconds = 900;
    // The source in use, or null while none answered.
    const IdleTimeSource *idleSource() const { return m_idleSource.get(); }
    // While observers hear of the away state a sleep brought: a share in putting that sleep
    // off, to keep until the state has been told onwards. Empty at any other time.
    SleepHold sleepHold() const { return m_sleepHold; }

    // Active, count 0, and the timer, sleep watch and idle source set up; returns once the
    // first source answered or none did. Does nothing while monitoring.
    QCoro::Task<> start();
    // Ends every watch; the state stays as it is. Does nothing while not monitoring.
    void stop();

    // Held weakly in the order added, duplicates included; released ones are pruned at the
    // next notification.
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, ActivityObserver>
    void addObserver(T *observer)
    {
        m_observers.push_back({QPointer<QObject>(static_cast<QObject *>(observer)),
                               static_cast<ActivityObserver *>(observer)});
    }
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, ActivityObserver>
    void removeObserver(T *observer)
    {
        removeObserverObject(static_cast<QObject *>(observer));
    }
    std::size_t observerCount() const { return m_observers.size(); }

private:
    struct WeakActivityObserver {
        QPointer<QObject> object;
        ActivityObserver *value = nullptr;
    };

    QCoro::Task<> chooseIdleSource(Generation::Stamp stamp);
    void tick();
    QCoro::Task<> readIdleTime(Generation::Stamp stamp);
    void recordUserActivity();
    void checkState();
    void handleTransition(SleepWakeSource::Transition transition, SleepHold hold);
    void setState(ActivityState state);
    void removeObserverObject(QObject *object);

    ActivityState m_currentState = ActivityState::Active;
    bool m_isMonitoring = false;
    double m_secondsSinceActivity = 0;
    std::vector<WeakActivityObserver> m_observers;
    Cancel m_idleTimer;
    Cancel m_sleepObservation;
    std::vector<std::shared_ptr<IdleTimeSource>> m_idleSources;
    std::shared_ptr<IdleTimeSource> m_idleSource;
    std::shared_ptr<SleepWakeSource> m_sleepWake;
    Scheduler m_repeatingScheduler;
    ContinuousNow m_now;
    // When the idle time was last read (or monitoring began).
    ContinuousInstant m_lastReadingAt{};
    bool m_readingOut = false;
    // Between going to sleep and the wake.
    bool m_asleep = false;
    SleepHold m_sleepHold;
    // Advanced by every start and stop, so a reading of an earlier run is dropped.
    Generation m_run;
};
