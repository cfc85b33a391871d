// Idle and away from the session's idle time and from sleep: thresholds of quiet time,
// input seen through the idle time or the source's watch, the source asked only when the
// state could change, observers told of changes only. Virtual time, fake idle and sleep
// sources.

#include "Activity/ActivityMonitor.h"
#include "support/FakeIdleTimeSource.h"
#include "support/FakeSleepWakeSource.h"
#include "support/LogCapture.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

class RecordingActivityObserver : public QObject, public ActivityObserver {
public:
    void activityStateDidChange(ActivityState state) override { heard.append(activityStateText(state)); }
    QStringList heard;
};

// Keeps the sleep's hold while it hears of the away state, as one that tells the service.
class HoldingActivityObserver : public QObject, public ActivityObserver {
public:
    explicit HoldingActivityObserver(const ActivityMonitor *monitor)
        : m_monitor(monitor)
    {
    }
    void activityStateDidChange(ActivityState) override { hold = m_monitor->sleepHold(); }
    SleepHold hold;

private:
    const ActivityMonitor *m_monitor;
};

struct Monitor {
    VirtualClock clock;
    std::shared_ptr<FakeIdleTimeSource> idle = std::make_shared<FakeIdleTimeSource>(clock.nowFunction());
    std::shared_ptr<FakeSleepWakeSource> sleepWake = std::make_shared<FakeSleepWakeSource>();
    RecordingActivityObserver observer;
    std::unique_ptr<ActivityMonitor> monitor;

    explicit Monitor(std::vector<std::shared_ptr<IdleTimeSource>> sources = {})
    {
        if (sources.empty())
            sources = {idle};
        monitor = std::make_unique<ActivityMonitor>(
            ActivityMonitor::Dependencies{std::move(sources), sleepWake, clock.scheduler(), clock.nowFunction()});
        monitor->addObserver(&observer);
    }

    void settle()
    {
        for (int round = 0; round < 4; ++round)
            clock.advance(0ms);
    }
    bool start()
    {
        const auto probe = TaskProbe<>::start(monitor->start());
        settle();
        return probe.succeeded();
    }
    // Lets `seconds` pass, one second at a time.
    void wait(int seconds)
    {
        for (int second = 0; second < seconds; ++second) {
            clock.advance(1s);
            settle();
        }
    }
    QString state() const { return activityStateText(monitor->currentState()); }
};

} // namespace

class ActivityMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void stateTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("active") << "active" << true;
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("away") << "away" << true;
        QTest::newRow("capitalised") << "Away" << false;
        QTest::newRow("empty") << "" << false;
    }
    void stateTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        const auto state = activityStateFromText(text);
        QCOMPARE(state.has_value(), decodes);
        if (state)
            QCOMPARE(activityStateText(*state), text);
    }

    void quietTimeMakesIdleThenAway()
    {
        Monitor m;
        QVERIFY(m.start());
        // A fresh monitor is active and tells nobody.
        QCOMPARE(m.state(), "active");
        m.wait(299);
        QCOMPARE(m.state(), "active");
        QVERIFY(m.observer.heard.isEmpty());
        m.wait(1);
        QCOMPARE(m.observer.heard, QStringList{"idle"});
        m.wait(599);
        QCOMPARE(m.observer.heard, QStringList{"idle"});
        m.wait(1);
        QCOMPARE(m.observer.heard, (QStringList{"idle", "away"}));
        QCOMPARE(m.monitor->secondsSinceActivity(), 900.0);

        // Input shows within a second and makes the user active; more input tells nobody.
        m.clock.advance(400ms);
        m.idle->input();
        m.wait(1);
        QCOMPARE(m.observer.heard, (QStringList{"idle", "away", "active"}));
        QCOMPARE(m.monitor->secondsSinceActivity(), 1.0);
        for (int second = 0; second < 400; ++second) {
            m.idle->input();
            m.wait(1);
        }
        QCOMPARE(m.observer.heard, (QStringList{"idle", "away", "active"}));
    }

    // While the user is active nothing can change before the quiet time could reach the
    // idle threshold: the source is asked then, and input found there moves that moment on.
    void activeUserIsAskedOnlyWhenIdleIsDue()
    {
        Monitor m;
        QVERIFY(m.start());
        const int atStart = m.idle->readings;
        m.wait(100);
        m.idle->input();
        m.wait(199);
        QCOMPARE(m.idle->readings, atStart);
        m.wait(1);
        QCOMPARE(m.idle->readings, atStart + 1);
        QCOMPARE(m.state(), "active");
        QCOMPARE(m.monitor->secondsSinceActivity(), 200.0);
        m.wait(99);
        QCOMPARE(m.idle->readings, atStart + 1);
        QCOMPARE(m.state(), "active");
        m.wait(1);
        QCOMPARE(m.idle->readings, atStart + 2);
        QCOMPARE(m.observer.heard, QStringList{"idle"});
    }

    // Idle or away, input must make the user active at once: through the source's own watch
    // where it has one (nothing is asked then but the away threshold), else by asking every
    // second. A watch the source loses is replaced by asking.
    void idleUserIsWatchedOrAskedEverySecond_data()
    {
        QTest::addColumn<bool>("watches");
        QTest::addColumn<bool>("watchLost");
        QTest::addColumn<int>("readingsInAMinute");
        QTest::newRow("source watches") << true << false << 0;
        QTest::newRow("source cannot watch") << false << false << 60;
        QTest::newRow("watch lost") << true << true << 60;
    }
    void idleUserIsWatchedOrAskedEverySecond()
    {
        QFETCH(bool, watches);
        QFETCH(bool, watchLost);
        QFETCH(int, readingsInAMinute);
        Monitor m;
        m.idle->watches = watches;
        QVERIFY(m.start());
        m.wait(300);
        QCOMPARE(m.state(), "idle");
        QCOMPARE(m.idle->isWatching(), watches);
        if (watchLost) {
            m.idle->loseWatch();
            m.settle();
        }
        const int readings = m.idle->readings;
        m.wait(60);
        QCOMPARE(m.idle->readings - readings, readingsInAMinute);
        QCOMPARE(m.idle->isWatching(), watches && !watchLost);

        m.clock.advance(300ms);
        m.idle->input();
        if (!watches || watchLost)
            m.clock.advance(700ms);
        m.settle();
        QCOMPARE(m.observer.heard, (QStringList{"idle", "active"}));
        QVERIFY(!m.idle->isWatching());
        // Active again: quiet until idle is due once more.
        const int active = m.idle->readings;
        m.wait(298);
        QCOMPARE(m.idle->readings, active);

        // Away is reached with the watch still waiting for input.
        m.wait(900);
        QCOMPARE(m.observer.heard, (QStringList{"idle", "active", "idle", "away"}));
        QCOMPARE(m.idle->isWatching(), watches && !watchLost);
    }

    void unansweredReadingsAreRepeatedEverySecond()
    {
        Monitor m;
        QVERIFY(m.start());
        m.idle->answers = false;
        m.wait(300);
        QCOMPARE(m.state(), "active");
        const int readings = m.idle->readings;
        m.wait(5);
        QCOMPARE(m.idle->readings - readings, 5);
        m.idle->answers = true;
        m.wait(1);
        QCOMPARE(m.observer.heard, QStringList{"idle"});
    }

    void sleepAndWake_data()
    {
        QTest::addColumn<int>("quietSeconds");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("active") << 0 << QStringList{"away", "active"};
        QTest::newRow("idle") << 300 << QStringList{"idle", "away", "active"};
        QTest::newRow("away") << 900 << QStringList{"idle", "away", "active"};
    }
    void sleepAndWake()
    {
        QFETCH(int, quietSeconds);
        QFETCH(QStringList, heard);
        Monitor m;
        QVERIFY(m.start());
        m.wait(quietSeconds);
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        QCOMPARE(m.state(), "away");
        m.sleepWake->wake();
        QCOMPARE(m.observer.heard, heard);
        QCOMPARE(m.monitor->secondsSinceActivity(), 0.0);
    }

    // The key or lid that sent the machine to sleep shows up as input at the next idle
    // readings; until the wake nothing may undo the away state of the sleep.
    void sleepStopsCountingUntilTheWake()
    {
        Monitor m;
        QVERIFY(m.start());
        m.wait(10);
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        QCOMPARE(m.observer.heard, QStringList{"away"});
        const int readings = m.idle->readings;
        m.idle->input();
        m.wait(3);
        m.idle->input();
        m.wait(2);
        QCOMPARE(m.observer.heard, QStringList{"away"});
        QCOMPARE(m.idle->readings, readings);

        m.sleepWake->wake();
        QCOMPARE(m.observer.heard, (QStringList{"away", "active"}));
        m.wait(2);
        QCOMPARE(m.monitor->secondsSinceActivity(), 2.0);
    }

    // The sleep waits for an observer that takes the hold while it hears of the away state;
    // a sleep that brings no new state is not held up.
    void observersMayHoldTheSleepWhileTheyTellOfIt()
    {
        Monitor m;
        HoldingActivityObserver keeper(m.monitor.get());
        m.monitor->addObserver(&keeper);
        QVERIFY(m.start());
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        QVERIFY(!keeper.hold.isEmpty());
        QVERIFY(m.sleepWake->isSleepHeld());
        QVERIFY(m.monitor->sleepHold().isEmpty());
        keeper.hold.release();
        QVERIFY(!m.sleepWake->isSleepHeld());

        m.sleepWake->wake();
        keeper.hold.release();
        m.wait(900);
        QCOMPARE(m.state(), "away");
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        QVERIFY(!m.sleepWake->isSleepHeld());
    }

    void startAndStopAreIdempotentAndStopKeepsTheState()
    {
        Monitor m;
        QVERIFY(m.start());
        QVERIFY(m.start());
        m.wait(10);
        QCOMPARE(m.monitor->secondsSinceActivity(), 10.0);
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        m.monitor->stop();
        m.monitor->stop();
        QVERIFY(!m.monitor->isMonitoring());
        QCOMPARE(m.state(), "away");
        QCOMPARE(m.sleepWake->observerCount(), 0);
        QCOMPARE(m.clock.pendingCount(), 0u);
        QVERIFY(!m.idle->isWatching());

        // Nothing reaches a stopped monitor.
        const int readings = m.idle->readings;
        m.idle->input();
        m.wait(5);
        m.sleepWake->wake();
        QCOMPARE(m.idle->readings, readings);
        QCOMPARE(m.state(), "away");

        // The next start makes the user active again.
        QVERIFY(m.start());
        QCOMPARE(m.observer.heard, (QStringList{"away", "active"}));
    }

    void observersAreHeldWeaklyAndMayBeListedTwice()
    {
        Monitor m;
        RecordingActivityObserver twice;
        auto released = std::make_unique<RecordingActivityObserver>();
        m.monitor->addObserver(&twice);
        m.monitor->addObserver(&twice);
        m.monitor->addObserver(released.get());
        QVERIFY(m.start());
        QVERIFY(twice.heard.isEmpty());

        released.reset();
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        QCOMPARE(twice.heard, (QStringList{"away", "away"}));
        QCOMPARE(m.monitor->observerCount(), 3u);

        m.monitor->removeObserver(&twice);
        m.sleepWake->wake();
        QCOMPARE(twice.heard, (QStringList{"away", "away"}));
        QCOMPARE(m.observer.heard, (QStringList{"away", "active"}));
        QCOMPARE(m.monitor->observerCount(), 1u);
    }

    void firstAnsweringSourceIsUsed()
    {
        VirtualClock unused;
        auto silent = std::make_shared<FakeIdleTimeSource>(unused.nowFunction(), QStringLiteral("silent"));
        silent->answers = false;
        LogCapture log;
        Monitor m;
        m.monitor.reset();
        auto second = std::make_shared<FakeIdleTimeSource>(m.clock.nowFunction(), QStringLiteral("second"));
        m.monitor = std::make_unique<ActivityMonitor>(
            ActivityMonitor::Dependencies{{silent, second}, m.sleepWake, m.clock.scheduler(), m.clock.nowFunction()});
        QVERIFY(m.start());
        QCOMPARE(m.monitor->idleSource(), second.get());
        QCOMPARE(log.texts("activity", Logger::LogLevel::Info), QStringList{"Idle time from second"});
        m.wait(3);
        QCOMPARE(silent->readings, 1);
        QCOMPARE(m.monitor->secondsSinceActivity(), 3.0);
    }

    void withoutAnAnsweringSourceOnlySleepMakesAway()
    {
        LogCapture log;
        Monitor m;
        m.idle->answers = false;
        QVERIFY(m.start());
        QVERIFY(!m.monitor->idleSource());
        QCOMPARE(log.texts("activity", Logger::LogLevel::Warning),
                 QStringList{"No idle time source answered: idle detection is off"});
        m.wait(900);
        QCOMPARE(m.state(), "active");
        QCOMPARE(m.clock.pendingCount(), 0u);
        m.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        QCOMPARE(m.state(), "away");
    }
};

QTEST_GUILESS_MAIN(ActivityMonitorTest)
#include "tst_ActivityMonitor.moc"
