#pragma once

#include "Activity/ActivityObserver.h"
#include "Activity/ActivityState.h"
#include "Platform/ContinuousNow.h"
#include "Platform/Generation.h"
#include "Platform/Desktop/IdleTimeSource.h"
#include "Platform/Scheduler.h"
#include "Platform/Desktop/SleepWakeSource.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <memory>
#include <vector>

// Turns the user's input into an activity state: idle after 300 seconds without input,
// away after 900, away at once when the machine goes to sleep; input or waking makes the
// user active again. Observers hear changes only.
//
// From "going to sleep" until the wake nothing is read or counted: the last seconds
// before a suspend often hold input (the key or lid that started it), which would make
// the user active again before the away state reached anyone. An observer that tells
// the away state of a sleep onwards takes sleepHold() while it hears of it, and the
// machine waits for that (within the sleep source's limit).
//
// Input is seen through the session's idle time, from the first source that answers when
// monitoring starts. The quiet time runs from the latest of the start, a wake and the last
// input the source reported; suspended time does not count, since the sources measure idle
// time on a clock that stops in suspend. A tray application runs all day, so the source is
// asked only when the state could change: while the user is active, once the quiet time
// could have reached the idle threshold (input meanwhile moves that moment on); while idle
// or away, input is awaited through the source's own watch where it has one, else it is
// asked every second, the delay within which input makes the user active again. With no
// answering source nothing is read (idle detection is off, logged once per start), and only
// sleep makes the user away. Main thread only.
class ActivityMonitor : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Asked in this order. Empty: Mutter, the screen saver service, XScreenSaver.
        std::vector<std::shared_ptr<IdleTimeSource>> idleSources;
        // Null: logind on the system bus.
        std::shared_ptr<SleepWakeSource> sleepWake;
        // When the source is next asked. Empty: the continuous clock's timer.
        Scheduler scheduler;
        // Empty: ContinuousClock::now.
        ContinuousNow now;
    };

    // How often the source is asked while idle or away where it cannot watch for input,
    // and after a reading that got no answer.
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    explicit ActivityMonitor(QObject *parent = nullptr);
    explicit ActivityMonitor(Dependencies dependencies, QObject *parent = nullptr);
    ~ActivityMonitor() override;

    // The application's idle sources, in the order they are tried.
    static std::vector<std::shared_ptr<IdleTimeSource>> systemIdleSources();

    ActivityState currentState() const { return m_currentState; }
    bool isMonitoring() const { return m_isMonitoring; }
    // Whole seconds of quiet time (rounded to the nearest): since the latest of the start, a
    // wake and the last input seen. 0 without an answering source.
    double secondsSinceActivity() const;
    double idleThresholdSeconds = 300;
    double awayThresholdSeconds = 900;
    // The source in use, or null while none answered.
    const IdleTimeSource *idleSource() const { return m_idleSource.get(); }
    // While observers hear of the away state a sleep brought: a share in putting that sleep
    // off, to keep until the state has been told onwards. Empty at any other time.
    SleepHold sleepHold() const { return m_sleepHold; }

    // Active with no quiet time, the sleep watch and idle source set up; returns once the
    // first source answered or none did. Does nothing while monitoring.
    QCoro::Task<> start();
    // Ends every watch; the state stays as it is. Does nothing while not monitoring.
    void stop();

    // Held weakly in the order added, duplicates included; released ones are pruned at the
    // next notification.
    // clang-format off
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
    // clang-format on
    std::size_t observerCount() const { return m_observers.size(); }

private:
    struct WeakActivityObserver {
        QPointer<QObject> object;
        ActivityObserver *value = nullptr;
    };

    QCoro::Task<> chooseIdleSource(Generation::Stamp stamp);
    // Asks the source, unless a reading is out already.
    void read();
    QCoro::Task<> readIdleTime(Generation::Stamp stamp);
    // Input at `at` (or earlier, already counted) ends the quiet time there.
    void recordUserActivity(ContinuousInstant at);
    std::chrono::nanoseconds quietTime() const { return m_now() - m_quietSince; }
    ActivityState stateForQuietTime() const;
    // Sets up the next reading or input watch for the current state; cancels any other.
    void scheduleNext();
    void cancelWaits();
    void handleTransition(SleepWakeSource::Transition transition, SleepHold hold);
    void setState(ActivityState state);
    void removeObserverObject(QObject *object);

    ActivityState m_currentState = ActivityState::Active;
    bool m_isMonitoring = false;
    std::vector<WeakActivityObserver> m_observers;
    Cancel m_nextReading;
    Cancel m_inputWatch;
    Cancel m_sleepObservation;
    std::vector<std::shared_ptr<IdleTimeSource>> m_idleSources;
    std::shared_ptr<IdleTimeSource> m_idleSource;
    // The source in use refused or lost a watch: it is asked every second instead.
    bool m_sourceWatches = true;
    std::shared_ptr<SleepWakeSource> m_sleepWake;
    Scheduler m_scheduler;
    ContinuousNow m_now;
    // Where the quiet time starts: the start, the last wake or the last input seen.
    ContinuousInstant m_quietSince{};
    // The quiet time when monitoring stopped, for reading afterwards.
    double m_stoppedSeconds = 0;
    bool m_readingOut = false;
    // Between going to sleep and the wake.
    bool m_asleep = false;
    SleepHold m_sleepHold;
    // Advanced by every start and stop, so a reading of an earlier run is dropped.
    Generation m_run;
};
