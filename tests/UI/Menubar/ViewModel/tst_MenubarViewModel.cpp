/*
 * Drives a MenubarViewModel in virtual time and checks what it tells the objects around it. A test
 * builds a Fixture, sets preferences or the connection, calls make(), then acts on the model and
 * moves time with advance(). Results are read from three places: the model's own properties, the
 * calls FakeHost recorded, and the pushes the scripted socket received. Preferences and stored
 * objectives live in a temporary directory that belongs to the Fixture, so they don't leak from
 * one test to the next.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Preferences/PreferencesManager.h"
#include "Preferences/RecentObjectives.h"
#include "Settings/UserDefaults.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/ViewModel/BreakSettings.h"
#include "UI/Theme/ThemeNotifier.h"
#include "support/LogCapture.h"
#include "support/ScriptedPushSocket.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Pomo = StatusItemPresentation::Pomo;

namespace {

// Stands in for the menu-bar controller and records what the view model asks of it.
class FakeHost : public QObject, public MenubarViewModelHost {
public:
    int repositions = 0;
    // One entry per repaint request; an entry of nullopt is a repaint that brings no new timer
    // value.
    QList<std::optional<Pomo>> renders;
    bool shared = false;
    bool onBreak = false;
    // Not owned. It is null until Fixture's constructor sets it, which happens before any model is
    // made.
    PreferencesManager *prefs = nullptr;
    QList<QPair<double, std::optional<QString>>> startedTimers;

    void repositionPanelIfNeeded() override { ++repositions; }
    void render(std::optional<Pomo> pomo) override { renders.append(pomo); }
    bool sessionShared() const override { return shared; }
    void setSessionShared(bool value) override { shared = value; }
    bool sessionOnBreak() const override { return onBreak; }
    void setSessionOnBreak(bool value) override { onBreak = value; }
    PreferencesManager *preferences() const override { return prefs; }
    // QCoro tasks start eagerly and nothing here suspends, so the entry is already recorded when
    // the call returns.
    QCoro::Task<> startTimer(double duration, std::optional<QString> taskLabel) override
    {
        startedTimers.append({duration, taskLabel});
        co_return;
    }
    QCoro::Task<> stopTimer() override { co_return; }
    void sessionDidComplete(double) override { }
    void adoptHostedPomo(const PresenceState &) override { }
    void endHostedPomo(const std::optional<PresenceState> &) override { }
    EndOfPomoHandling *endOfPomo() const override { return nullptr; }
};

// A fixed moment in UTC keeps results independent of the machine's clock and time zone.
const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());

// A view model in virtual time: the wall clock moves with the continuous one.
struct Fixture {
    // Member order matters in this struct: the defaults need the directory's path, the preferences
    // need the defaults, and the prompt needs the outbox. Destruction runs the other way round, so
    // the directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
    std::unique_ptr<PreferencesManager> preferences = std::make_unique<PreferencesManager>(*defaults, nullptr);
    VirtualClock clock;
    // Read from the clock during construction, so it must stay declared after it.
    ContinuousInstant origin = clock.now();
    ScriptedPushSocket socket;
    bool connected = true;
    FakeHost host;
    QList<Pomo> timerUpdates;
    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(), [] { return nullptr; }, 500, 60s};
    TaskOutcomePrompt prompt{outbox};
    // Empty until make() runs, which leaves a test time to change preferences or storage first. As
    // the last member it is destroyed first, while the host, socket and clock it was given still
    // exist.
    std::unique_ptr<MenubarViewModel> model;

    Fixture() { host.prefs = preferences.get(); }

    // Adds the virtual time elapsed since construction to kStart: after advance(1s) it reads
    // 10:00:01. Break end times and ticks therefore agree without any real waiting.
    QDateTime wallNow() const
    {
        return kStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count());
    }

    // Builds the model from the fixture's parts and returns a reference that is valid until the
    // next make() or a reset of the model. The callbacks capture this, so the Fixture must stay
    // where it was created.
    MenubarViewModel &make()
    {
        MenubarViewModel::Environment environment;
        environment.userDefaults = defaults.get();
        environment.now = [this] { return wallNow(); };
        environment.repeatingScheduler = clock.repeatingScheduler();
        // The flag is read at each call, so a null socket stands for being offline at that moment.
        environment.socketProvider = [this]() -> PhoenixSocketProtocol * { return connected ? &socket : nullptr; };
        environment.openURL = [](const QUrl &) {};
        model = std::make_unique<MenubarViewModel>(environment);
        model->setController(&host);
        model->setOnTimerUpdate([this](const Pomo &pomo) { timerUpdates.append(pomo); });
        return *model;
    }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        // Moving the virtual clock does not run Qt's event queue, so anything queued by a due
        // callback is delivered here, before the test looks at the result.
        QCoreApplication::processEvents();
    }

    // Break events the service was told, as (event, duration_seconds or -1).
    QList<QPair<QString, qint64>> breakEvents() const
    {
        QList<QPair<QString, qint64>> out;
        for (const auto &push : socket.pushes()) {
            const auto it = push.payload.find(QStringLiteral("duration_seconds"));
            // -1 marks a push without the field and -2 a field that is no integer, so a malformed
            // length can't pass for a missing one.
            out.append({push.event, it == push.payload.end() ? -1 : it->second.toInt64().value_or(-2)});
        }
        return out;
    }
};

} // namespace

class TestMenubarViewModel : public QObject {
    Q_OBJECT
private slots:
    void freshModelShowsIdleWithStoredObjectives()
    {
        Fixture f;
        {
            // Written through a separate object over the same defaults before the model exists, so
            // the entry checked below can only have come from storage.
            RecentObjectives stored(*f.defaults);
            stored.add(QStringLiteral("Write the report"), 1500, true);
            stored.save();
        }
        MenubarViewModel &model = f.make();
        QCOMPARE(model.presentationState(), MenubarPresentationState::Idle);
        QVERIFY(model.sessionState().isIdle());
        QCOMPARE(model.sessionName(), QStringLiteral("Focus Session"));
        QCOMPARE(model.todaySessionCount(), std::nullopt);
        // The empty count must also be null when read as a Qt property, so that a binding can tell
        // "unknown" from 0.
        QVERIFY(model.property("todaySessionCount").isNull());
        QCOMPARE(model.offersBreak(), false);
        QCOMPARE(model.themeVersion(), 0);
        QCOMPARE(model.hostedPomo(), std::nullopt);
        QCOMPARE(model.recentObjectives()->list().size(), 1);
        QCOMPARE(model.recentObjectives()->list().first().objective, QStringLiteral("Write the report"));

        Fixture empty;
        QVERIFY(empty.make().recentObjectives()->list().isEmpty());
    }

    void themeNotificationsRaiseTheVersion()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        QSignalSpy spy(&model, &MenubarViewModel::themeVersionChanged);
        // Three posts must give three versions and three signals. No events are processed in
        // between, so the notification has to arrive synchronously.
        for (int i = 0; i < 3; ++i)
            ThemeNotifier::shared().post();
        QCOMPARE(model.themeVersion(), 3);
        QCOMPARE(spy.count(), 3);
    }

    void everyWriteNotifiesAndReanchors()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        QSignalSpy screen(&model, &MenubarViewModel::presentationStateChanged);
        model.setPresentationState(MenubarPresentationState::Menu);
        // The second write stores the value already there and still has to signal and reposition:
        // two writes, two of each.
        model.setPresentationState(MenubarPresentationState::Menu);
        QCOMPARE(screen.count(), 2);
        QCOMPARE(f.host.repositions, 2);

        // The session-state reaction runs on an unchanged write too, but the tray item is
        // repainted only when one of its marks changes.
        QSignalSpy state(&model, &MenubarViewModel::sessionStateChanged);
        f.host.repositions = 0;
        model.setSessionState(SessionState());
        QCOMPARE(state.count(), 1);
        QCOMPARE(f.host.repositions, 1);
        QVERIFY(f.host.renders.isEmpty());

        // The host's list of others is empty, so the shared mark stays false and no repaint is
        // due. With one name in the list, below, the mark flips and exactly one repaint follows.
        model.setSessionState(SessionState::Host{QStringLiteral("Plan"), false, {}});
        QCOMPARE(f.host.shared, false); // hosting alone is not shared
        QVERIFY(f.host.renders.isEmpty());
        model.setSessionState(SessionState::Host{QStringLiteral("Plan"), false, {QStringLiteral("Ana")}});
        QCOMPARE(f.host.shared, true);
        QCOMPARE(f.host.renders.size(), 1);
        QCOMPARE(f.host.renders.first(), std::nullopt);
        // Writing the current state back changes no mark, so the repaint count stays at 1.
        model.setSessionState(model.sessionState());
        QCOMPARE(f.host.renders.size(), 1);
    }

    void clearedQuestionReanchorsWhileTheControllerLives()
    {
        Fixture f;
        TaskOutcomePrompt &prompt = f.prompt;
        MenubarViewModel &model = f.make();
        model.setTaskOutcome(&prompt);
        prompt.ask(SessionOutboxPomoRef::client(QUuid::createUuid()), QStringLiteral("Draft"), std::nullopt);
        // Asking the question may have moved the panel already; counting from zero isolates what
        // skip() causes.
        f.host.repositions = 0;
        prompt.skip();
        QCOMPARE(f.host.repositions, 1);

        auto host = std::make_unique<FakeHost>();
        model.setController(host.get());
        // The host is destroyed without a word to the model, so controller() has to turn null by
        // itself for the next skip() to be harmless.
        host.reset();
        prompt.skip(); // must not reach the destroyed controller
        QCOMPARE(model.controller(), nullptr);

        // The prompt belongs to the Fixture and outlives the model, so whatever the model
        // registered with it must no longer fire into freed memory.
        f.model.reset();
        prompt.skip(); // nor the destroyed view model
    }

    // Only the change from stopped to running takes the dropdown from Menu to Idle. Later ticks
    // leave the chosen screen alone, and the stop repositions the panel once but keeps the screen.
    void timerMirrorSwitchesScreenOnlyWhenATimerStarts()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        model.setPresentationState(MenubarPresentationState::Menu);
        f.host.repositions = 0;
        model.updateTimerState(true, 1500, 1500);
        QCOMPARE(model.presentationState(), MenubarPresentationState::Idle);
        model.setPresentationState(MenubarPresentationState::Menu);
        // Setting the screen repositions as well, so the count restarts here to show that a plain
        // tick adds nothing.
        f.host.repositions = 0;
        model.updateTimerState(true, 1499, 1500);
        QCOMPARE(model.presentationState(), MenubarPresentationState::Menu);
        QCOMPARE(f.host.repositions, 0);
        model.updateTimerState(false, 1499, 1500);
        QCOMPARE(model.presentationState(), MenubarPresentationState::Menu);
        QCOMPARE(f.host.repositions, 1);
        // A running break reports its time with the flag off and never switches screens.
        model.updateTimerState(false, 200, 300);
        QCOMPARE(model.timeRemaining(), 200.0);
        QCOMPARE(model.presentationState(), MenubarPresentationState::Menu);
    }

    // Each signal re-reads the hidden dropdown's bindings, every second of a timer: a tick
    // notifies what it moved, and every value is in place when any signal comes.
    void timerTickNotifiesOnlyWhatChanged()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        // The start happens before anyone listens, so the flag and the duration are already in
        // place and the next tick can only move the remaining time and the progress.
        model.updateTimerState(true, 1500, 1500);
        QList<QString> heard;
        // Records the signal's name with all four values as they stand at that moment. A signal
        // sent before every field was updated would show up as a stale number in its entry.
        const auto listen = [&](auto signal, const char *name) {
            QObject::connect(&model, signal, &model, [&, name] {
                heard << QStringLiteral("%1 %2 %3 %4")
                             .arg(QString::fromLatin1(name))
                             .arg(model.isTimerRunning())
                             .arg(model.timeRemaining())
                             .arg(model.progress());
            });
        };
        listen(&MenubarViewModel::isTimerRunningChanged, "running");
        listen(&MenubarViewModel::timeRemainingChanged, "remaining");
        listen(&MenubarViewModel::timerDurationChanged, "duration");
        listen(&MenubarViewModel::progressChanged, "progress");

        // Progress is the elapsed share: (1500 - 1200) / 1500 = 0.2.
        model.updateTimerState(true, 1200, 1500);
        QCOMPARE(heard, (QList<QString>{"remaining 1 1200 0.2", "progress 1 1200 0.2"}));
        heard.clear();
        model.updateTimerState(true, 1200, 1500);
        QCOMPARE(heard, QList<QString>{});
        // The timer's end moves all of it.
        model.updateTimerState(false, 0, 0);
        // The exact list also fixes the order of the signals. With a duration of 0 the progress
        // must be 0, not the result of dividing by zero.
        QCOMPARE(heard, (QList<QString>{"running 0 0 0", "remaining 0 0 0", "duration 0 0 0", "progress 0 0 0"}));
    }

    void remainingText_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("cut, not rounded") << 59.9 << "0:59";
        QTest::newRow("minute and a bit") << 61.5 << "1:01";
        QTest::newRow("an hour") << 3600.0 << "60:00";
        QTest::newRow("minutes uncapped") << 6000.0 << "100:00";
        // Cutting the fraction alone would leave -1 second, so the value has to be held at zero
        // too.
        QTest::newRow("just past the end") << -1.5 << "0:00";
    }
    void remainingText()
    {
        QFETCH(double, remaining);
        QFETCH(QString, text);
        Fixture f;
        MenubarViewModel &model = f.make();
        // No session is followed here, so the displayed text comes from the timer values set by
        // this call. The duration of 6000 covers the longest row.
        model.updateTimerState(true, remaining, 6000);
        QCOMPARE(model.displayedTimeRemainingText(), text);
    }

    // The followed session ended 5 seconds ago. Its remaining time would be -5 and its progress
    // 1505 / 1500, so both are held at their limits, 0 and 1. updateTimerState() is never called:
    // the displayed values come from the session state alone.
    void followedSessionDisplaysFromItsEnd()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        QCOMPARE(model.displayedProgress(), 0.0);
        model.setSessionState(
            SessionState::Follower{QStringLiteral("Ana"), QStringLiteral("Read"), f.wallNow().addSecs(-5), 1500, {}});
        QCOMPARE(model.displayedTimeRemaining(), 0.0);
        QCOMPARE(model.displayedTimerDuration(), 1500.0);
        QCOMPARE(model.displayedProgress(), 1.0);
    }

    // Follows a session started here through to its end: the question is asked, the session goes
    // idle, the objective is kept for the summary, the cycle counts one and a break is offered.
    void completionOfAHostedPomo()
    {
        Fixture f;
        TaskOutcomePrompt &prompt = f.prompt;
        MenubarViewModel &model = f.make();
        model.setTaskOutcome(&prompt);
        const QUuid id = QUuid::createUuid();
        // The last field tells an adopted pomo from one started here. It is false, so the question
        // below must carry the client id although "77" is available.
        model.setHostedPomo([&] {
            return std::optional<HostedPomo>(HostedPomo{id, f.wallNow(), QStringLiteral("77"), false});
        });
        model.startOwnSession(QStringLiteral("Write tests"));
        model.updateTimerState(true, 0, 1500);
        // Completion makes this count outdated, so it must fall back to unknown rather than go on
        // showing 3.
        model.setTodaySessionCount(3);
        model.timerDidComplete(1500);

        QVERIFY(prompt.question());
        // Started here: named by its own id even though the service knows it.
        QCOMPARE(prompt.question()->pomo, SessionOutboxPomoRef::client(id));
        QCOMPARE(prompt.question()->label, QStringLiteral("Write tests"));
        QVERIFY(model.sessionState().isIdle());
        QCOMPARE(model.completedDuration(), 1500.0);
        QCOMPARE(model.completedObjective(), QStringLiteral("Write tests"));
        QCOMPARE(model.isTimerRunning(), false);
        // The length survives the end of the timer; only the running flag is cleared.
        QCOMPARE(model.timerDuration(), 1500.0);
        QCOMPARE(model.todaySessionCount(), std::nullopt);
        QCOMPARE(model.presentationState(), MenubarPresentationState::TimeUp);
        QCOMPARE(model.breakCycle().completedPomos, 1);
        QCOMPARE(model.breakCycle().taskLabel, QStringLiteral("Write tests"));
        QCOMPARE(model.offersBreak(), true);

        model.forgetCompletion();
        QCOMPARE(model.completedDuration(), 0.0);
        QCOMPARE(model.completedObjective(), QString());
    }

    // With the adopted flag set, the question names the pomo by the service's id. The client id is
    // a fresh random one at each call, so it could not be matched to anything.
    void adoptedPomoIsAskedAboutByTheServiceId()
    {
        Fixture f;
        TaskOutcomePrompt &prompt = f.prompt;
        MenubarViewModel &model = f.make();
        model.setTaskOutcome(&prompt);
        model.setHostedPomo([&] {
            return std::optional<HostedPomo>(HostedPomo{QUuid::createUuid(), f.wallNow(), QStringLiteral("77"), true});
        });
        model.askHostedTaskOutcome(); // idle: nothing
        QVERIFY(!prompt.question());
        model.startOwnSession(QStringLiteral("Read"));
        model.askHostedTaskOutcome();
        QVERIFY(prompt.question());
        QCOMPARE(prompt.question()->pomo, SessionOutboxPomoRef::server(QStringLiteral("77")));
    }

    // A timer that ends during a break still counts towards the cycle, but leaves the break
    // running and records no objective. One that ends while following someone clears the session
    // and keeps its objective, yet does not count.
    void completionOnABreakOrWhileFollowing()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        const SessionState onBreak = SessionState::OnBreak{f.wallNow().addSecs(300), 300, std::nullopt, {}};
        model.setSessionState(onBreak);
        model.timerDidComplete(1500);
        QCOMPARE(model.sessionState(), onBreak);
        QCOMPARE(model.completedObjective(), QString());
        QCOMPARE(model.presentationState(), MenubarPresentationState::TimeUp);
        QCOMPARE(model.breakCycle().completedPomos, 1);

        model.setSessionState(
            SessionState::Follower{QStringLiteral("Ana"), QStringLiteral("Read"), f.wallNow(), 1500, {}});
        // Set beforehand so that the false checked below shows the offer being withdrawn, not
        // merely never made.
        model.setOffersBreak(true);
        model.timerDidComplete(1500);
        QVERIFY(model.sessionState().isIdle());
        QCOMPARE(model.completedObjective(), QStringLiteral("Read"));
        QCOMPARE(model.breakCycle().completedPomos, 1); // someone else's session
        QCOMPARE(model.offersBreak(), false);
    }

    // Each row gives the break lengths after successive pomos, first as the model runs them and
    // then as the service is told them. A 0 in the first two columns leaves that preference at its
    // default.
    void breakLengthsAndWhatTheServiceIsTold_data()
    {
        QTest::addColumn<qint64>("beforeLong");
        QTest::addColumn<double>("shortBreak");
        QTest::addColumn<QList<double>>("localLengths");
        QTest::addColumn<QList<qint64>>("pushed");
        // By default the fourth break is the long one: 300, 300, 300, 900, and then the cycle
        // begins again with 300.
        QTest::newRow("defaults") << qint64(0) << 0.0 << QList<double>{300, 300, 300, 900, 300}
                                  << QList<qint64>{300, 300, 300, 900, 300};
        QTest::newRow("every break long") << qint64(1) << 0.0 << QList<double>{900, 900} << QList<qint64>{900, 900};
        // The length sent is held between 60 and 3600 seconds, while the local break keeps the
        // chosen one: 30 runs as 30 but is sent as 60.
        QTest::newRow("short below the floor") << qint64(0) << 30.0 << QList<double>{30} << QList<qint64>{60};
        QTest::newRow("short above the ceiling") << qint64(0) << 7200.0 << QList<double>{7200} << QList<qint64>{3600};
        // The local break keeps the fraction; only the pushed value becomes a whole number, 299.6
        // to 300.
        QTest::newRow("fraction rounds") << qint64(0) << 299.6 << QList<double>{299.6} << QList<qint64>{300};
    }
    void breakLengthsAndWhatTheServiceIsTold()
    {
        QFETCH(qint64, beforeLong);
        QFETCH(double, shortBreak);
        QFETCH(QList<double>, localLengths);
        QFETCH(QList<qint64>, pushed);
        Fixture f;
        f.preferences->setAutoStartBreaks(true);
        if (beforeLong)
            f.preferences->setPomosBeforeLongBreak(beforeLong);
        if (shortBreak > 0)
            f.preferences->setShortBreakDuration(shortBreak);
        MenubarViewModel &model = f.make();
        QList<double> lengths;
        // Round i completes pomo number i + 1, so the list index decides which break should be
        // long. The break is ended before the next round so that each one starts from an idle
        // session.
        for (qsizetype i = 0; i < localLengths.size(); ++i) {
            model.startOwnSession(QStringLiteral("Pomo %1").arg(i));
            model.timerDidComplete(1500);
            QVERIFY(model.sessionState().onBreak());
            lengths.append(model.sessionState().onBreak()->totalDuration);
            // Compared in milliseconds, so that 299.6 must end exactly 299600 ms from now and not
            // at a rounded second.
            QCOMPARE(f.wallNow().msecsTo(model.sessionState().onBreak()->endTime),
                     qint64(std::llround(localLengths[i] * 1000)));
            QCOMPARE(model.presentationState(), MenubarPresentationState::Idle);
            model.endBreak();
        }
        QCOMPARE(lengths, localLengths);
        QList<qint64> told;
        for (const auto &[event, seconds] : f.breakEvents()) {
            // Every endBreak() in the loop pushes its own event, which has no place in the list of
            // lengths.
            if (event == QStringLiteral("start_break"))
                told.append(seconds);
        }
        QCOMPARE(told, pushed);
    }

    // The first update, 300 of 300, must come from taking the break itself, before any time
    // passes. After one second the tick reports 299, and the running flag stays off because a
    // break is not a pomo.
    void breakShowsAtOnceAndCountsDown()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        model.pomoDidComplete(true, QStringLiteral("Plan"));
        QCOMPARE(model.offersBreak(), true);
        QCOMPARE(model.breakCycle().completedPomos, 1);
        model.takeOfferedBreak();
        QCOMPARE(model.offersBreak(), false);
        QCOMPARE(f.host.onBreak, true);
        QCOMPARE(f.timerUpdates.last(), Pomo::running(300, 300));
        f.advance(1s);
        QCOMPARE(f.timerUpdates.last(), Pomo::running(299, 300));
        QCOMPARE(model.timeRemaining(), 299.0);
        QCOMPARE(model.isTimerRunning(), false);
    }

    // Covers a break that runs out and one the user ends. Only the user's choice is sent as
    // end_break; running out sends nothing. The summary replaces Idle but never an open Menu.
    // Screens travel through the table as int and are cast back in the test.
    void breakEnds_data()
    {
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("autoNext");
        QTest::addColumn<int>("screenBefore");
        QTest::addColumn<int>("screenAfter");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("runs out, summary") << false << false << int(MenubarPresentationState::Idle)
                                           << int(MenubarPresentationState::EndSummary) << QStringList{"start_break"};
        QTest::newRow("runs out, menu stays") << false << false << int(MenubarPresentationState::Menu)
                                              << int(MenubarPresentationState::Menu) << QStringList{"start_break"};
        QTest::newRow("runs out, next pomo") << false << true << int(MenubarPresentationState::Idle)
                                             << int(MenubarPresentationState::Idle) << QStringList{"start_break"};
        // The next pomo is set to start by itself here, yet ending the break by hand must not
        // start it.
        QTest::newRow("ended by the user")
            << true << true << int(MenubarPresentationState::Idle) << int(MenubarPresentationState::Idle)
            << QStringList{"start_break", "end_break"};
    }
    void breakEnds()
    {
        QFETCH(bool, byUser);
        QFETCH(bool, autoNext);
        QFETCH(int, screenBefore);
        QFETCH(int, screenAfter);
        QFETCH(QStringList, events);
        Fixture f;
        f.preferences->setAutoStartNextPomo(autoNext);
        // Differs from the default of 1500, so the timer started below shows that the preference
        // was read.
        f.preferences->setPomoDuration(1200);
        MenubarViewModel &model = f.make();
        model.pomoDidComplete(true, QStringLiteral("Plan"));
        model.takeOfferedBreak();
        // Set after the break has begun, because starting a break changes the screen itself.
        model.setPresentationState(MenubarPresentationState::Value(screenBefore));
        if (byUser) {
            model.endBreak();
        } else {
            // One jump past the end, as after a suspend: the first tick ends the break.
            f.advance(400s);
        }
        QCOMPARE(f.host.onBreak, false);
        QCOMPARE(f.timerUpdates.last(), Pomo::stopped());
        QCOMPARE(f.socket.events(), events);
        QCOMPARE(int(model.presentationState()), screenAfter);
        // The new session takes its objective from the pomo completed before the break, so the
        // label has to survive the whole break.
        if (autoNext && !byUser) {
            QVERIFY(model.sessionState().isHost());
            QCOMPARE(model.sessionState().objective(), QStringLiteral("Plan"));
            QCOMPARE(f.host.startedTimers.size(), 1);
            QCOMPARE(f.host.startedTimers.first().first, 1200.0);
            QCOMPARE(f.host.startedTimers.first().second, QStringLiteral("Plan"));
        } else {
            QVERIFY(model.sessionState().isIdle());
            QVERIFY(f.host.startedTimers.isEmpty());
        }
        QCOMPARE(model.breakCycle().completedPomos, 1);
        QCOMPARE(f.clock.pendingCount(), std::size_t(0)); // the break tick is gone
    }

    // Starting one's own session ends the break without an end_break push, while following someone
    // else sends one. Either way the state changes without endBreak() being called, so the
    // repeating tick must be cancelled on that path too.
    void leavingABreakForASession()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        model.takeOfferedBreak();
        model.startOwnSession(QStringLiteral("Next")); // the break ends here only
        QCOMPARE(f.socket.events(), QStringList{"start_break"});
        QCOMPARE(f.clock.pendingCount(), std::size_t(0));

        // Back to idle first, since a break can't be taken while hosting.
        model.setSessionState(SessionState());
        model.takeOfferedBreak();
        model.setSessionState(
            SessionState::Follower{QStringLiteral("Ana"), QStringLiteral("Read"), f.wallNow().addSecs(600), 1500, {}});
        QCOMPARE(f.socket.events(), (QStringList{"start_break", "start_break", "end_break"}));
    }

    // A break with a name in its third field belongs to someone else, so endBreak() leaves it
    // untouched and sends nothing.
    void breaksThatAreNotOwnOrNotPossible()
    {
        Fixture f;
        MenubarViewModel &model = f.make();
        const SessionState podBreak = SessionState::OnBreak{f.wallNow().addSecs(300), 300, QStringLiteral("Ana"), {}};
        model.setSessionState(podBreak);
        model.endBreak();
        QCOMPARE(model.sessionState(), podBreak);

        model.setSessionState(SessionState::Host{QStringLiteral("Plan"), false, {}});
        model.setPresentationState(MenubarPresentationState::TimeUp);
        // Refused because a session is being hosted, but the TimeUp screen still closes, so the
        // dropdown does not stay on an offer that can't be taken.
        model.takeOfferedBreak();
        QVERIFY(model.sessionState().isHost());
        QCOMPARE(model.presentationState(), MenubarPresentationState::Idle);
        QVERIFY(f.socket.pushes().isEmpty());
    }

    // Being offline is no error: the break starts and ends locally, nothing is pushed and nothing
    // is logged.
    void breaksRunWithoutAConnection()
    {
        // Declared before the Fixture, so it also captures what is logged while the fixture is
        // built and torn down.
        LogCapture logs;
        Fixture f;
        f.connected = false;
        MenubarViewModel &model = f.make();
        model.takeOfferedBreak();
        QVERIFY(model.sessionState().onBreak());
        model.endBreak();
        QVERIFY(model.sessionState().isIdle());
        QVERIFY(f.socket.pushes().isEmpty());
        QVERIFY(logs.lines().empty());
    }

    void failedBreakPushIsLoggedOnce()
    {
        LogCapture logs;
        Fixture f;
        // The refusal is queued before the break starts, so it answers the start_break push.
        f.socket.answerNext(ScriptedPushSocket::Answer::refuse(QStringLiteral("nope")));
        MenubarViewModel &model = f.make();
        model.takeOfferedBreak();
        // No time passes; the call only lets due callbacks and queued events run, so that the
        // refusal is handled before the log is read.
        f.advance(0ms);
        const QStringList errors = logs.texts(QStringLiteral("follower-timer"), Logger::LogLevel::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("start_break failed: ")), qPrintable(errors.first()));
        QCOMPARE(f.socket.pushes().size(), 1);
    }

    // Fills every kind of per-user state first, then checks that one call empties it all, both in
    // memory and in the stored defaults, without telling the service anything.
    void forgetUserResetsEverythingAndSendsNothing()
    {
        Fixture f;
        // Makes a leftover tick visible: a break that survived the reset would start a pomo when
        // it ran out.
        f.preferences->setAutoStartNextPomo(true);
        TaskOutcomePrompt &prompt = f.prompt;
        MenubarViewModel &model = f.make();
        model.setTaskOutcome(&prompt);
        model.recentObjectives()->add(QStringLiteral("Secret plan"), 1500, true);
        model.recentObjectives()->save();
        f.defaults->sync();
        prompt.ask(SessionOutboxPomoRef::client(QUuid::createUuid()), QStringLiteral("Draft"), std::nullopt);
        model.pomoDidComplete(true, QStringLiteral("Plan"));
        model.takeOfferedBreak();
        model.setTaskLabelError(QStringLiteral("too long"));
        model.setTodaySessionCount(4);
        // Taking the break has already pushed start_break, so the check compares counts rather
        // than expecting none.
        const qsizetype pushesBefore = f.socket.pushes().size();

        model.forgetUser();
        QVERIFY(model.sessionState().isIdle());
        QCOMPARE(model.breakCycle().completedPomos, 0);
        QCOMPARE(model.breakCycle().taskLabel, QString());
        QCOMPARE(model.offersBreak(), false);
        QVERIFY(!prompt.question());
        QCOMPARE(model.taskLabelError(), std::nullopt);
        QCOMPARE(model.todaySessionCount(), std::nullopt);
        QCOMPARE(model.isTimerRunning(), false);
        QCOMPARE(model.presentationState(), MenubarPresentationState::Idle);
        QVERIFY(model.recentObjectives()->list().isEmpty());
        // An empty list in memory would not be enough: the stored entry must go too, or the next
        // model would load it again.
        QVERIFY(!f.defaults->contains(QString::fromLatin1(RecentObjectives::kStorageKey)));
        QCOMPARE(f.socket.pushes().size(), pushesBefore);
        // Far past the 300 second break, so a tick that was not cancelled would have fired by now.
        f.advance(1h);
        QVERIFY(f.host.startedTimers.isEmpty()); // the erased break starts no pomo
    }

    void clippedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("clipped");
        // Control characters are removed, not replaced by spaces, so the words run together.
        QTest::newRow("line break and tab") << "Fix\nthe\tbug" << 200 << "Fixthebug";
        QTest::newRow("long text") << QString(250, QLatin1Char('a')) << 200 << QString(200, QLatin1Char('a'));
        QTest::newRow("joiners fall out") << QString::fromUtf8("👩\u200d💻") << 200 << QString::fromUtf8("👩💻");
        // The limit counts code points. The flag is two of them, so 199 letters leave room for its
        // first half only; that half takes two UTF-16 units, which makes the result 201 units
        // long.
        QTest::newRow("half a flag") << QString(199, QLatin1Char('a')) + QString::fromUtf8("🇳🇱") << 200
                                     << QString(199, QLatin1Char('a')) + QString::fromUtf8("🇳");
    }
    void clippedText()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, clipped);
        QCOMPARE(MenubarViewModel::clippedText(text, limit), clipped);
    }

    // With no preferences to read, the built-in values apply: 1500 second pomos and every fourth
    // break long, so 4 and 8 completed pomos both give 900.
    void breakSettingsWithoutPreferences()
    {
        const BreakSettings settings = BreakSettings::read(nullptr);
        QCOMPARE(settings.autoStartBreaks, false);
        QCOMPARE(settings.autoStartNextPomo, false);
        QCOMPARE(settings.pomoDuration, 1500.0);
        QCOMPARE(settings.durationSeconds(4), 900);
        QCOMPARE(settings.durationSeconds(8), 900);
        // Zero is divisible by 4 as well, so a bare remainder test would wrongly give the long
        // break before any pomo is done.
        QCOMPARE(settings.durationSeconds(0), 300);
    }
};

// Creates an application object, which the event processing in Fixture::advance() depends on.
QTEST_MAIN(TestMenubarViewModel)
#include "tst_MenubarViewModel.moc"
