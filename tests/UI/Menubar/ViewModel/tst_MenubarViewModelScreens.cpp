// The dropdown's screen switches, the service's pages, the follower timer's end, the
// question about a followed pomo, the roster's texts, the own timer through the controller,
// the lock and the mirrored timer's plain values.

#include "Services/SessionOutboxPomoRef.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QUrl>)

class MenubarViewModelScreensTest : public QObject {
    Q_OBJECT

private slots:
    void dismissingTimeUp_data()
    {
        QTest::addColumn<std::optional<int>>("todayCount");
        QTest::addColumn<MenubarPresentationState::Value>("screen");
        QTest::newRow("count known, even 0") << std::optional<int>(0) << MenubarPresentationState::EndSummary;
        QTest::newRow("count not known yet") << std::optional<int>() << MenubarPresentationState::Idle;
    }

    void dismissingTimeUp()
    {
        QFETCH(std::optional<int>, todayCount);
        QFETCH(MenubarPresentationState::Value, screen);
        Fixture f;
        f.vm().timerDidComplete(1500);
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TimeUp);
        if (todayCount)
            f.vm().updateCompletionStats(*todayCount);
        f.vm().dismissTimeUp();
        QCOMPARE(f.vm().presentationState(), screen);
    }

    void declarationAndMenu()
    {
        Fixture f;
        f.vm().showJoinDeclaration(JoinTarget{"root-1", "Hana", f.in(600), 900});
        f.vm().setJoinError(QStringLiteral("Couldn't join. Try again."));
        f.vm().showTaskDeclaration();
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TaskDeclaration);
        QCOMPARE(f.vm().pendingJoin(), std::optional<JoinTarget>());
        QCOMPARE(f.vm().joinError(), std::optional<QString>());
        f.vm().showMenu();
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::Menu);
    }

    void servicePages_data()
    {
        QTest::addColumn<QUrl>("origin");
        QTest::addColumn<std::optional<QUrl>>("people");
        QTest::addColumn<std::optional<QUrl>>("history");
        QTest::newRow("origin") << QUrl("https://wendelbrook.com")
                                << std::optional(QUrl("https://wendelbrook.com/people"))
                                << std::optional(QUrl("https://wendelbrook.com/history"));
        QTest::newRow("port kept, path and query dropped")
            << QUrl("http://127.0.0.1:4000/api/?x=1#top") << std::optional(QUrl("http://127.0.0.1:4000/people"))
            << std::optional(QUrl("http://127.0.0.1:4000/history"));
        QTest::newRow("credentials never reach the browser")
            << QUrl("https://user:secret@wendelbrook.com") << std::optional(QUrl("https://wendelbrook.com/people"))
            << std::optional(QUrl("https://wendelbrook.com/history"));
        QTest::newRow("no host: nothing opens") << QUrl("file:///") << std::optional<QUrl>() << std::optional<QUrl>();
    }

    void servicePages()
    {
        QFETCH(QUrl, origin);
        QFETCH(std::optional<QUrl>, people);
        QFETCH(std::optional<QUrl>, history);
        Fixture f(origin);
        f.vm().openPeople();
        QCOMPARE(f.openedPages.isEmpty() ? std::nullopt : std::optional(f.openedPages.takeFirst()), people);
        f.vm().openHistory();
        QCOMPARE(f.openedPages.isEmpty() ? std::nullopt : std::optional(f.openedPages.takeFirst()), history);
        QVERIFY(f.openedPages.isEmpty());
    }

    void ownTimerGoesThroughTheController()
    {
        Fixture f;
        TaskProbe<>::start(f.vm().startTimer(1500, QStringLiteral("Essay")));
        TaskProbe<>::start(f.vm().startTimer(600, std::nullopt));
        TaskProbe<>::start(f.vm().stopTimer());
        f.settle();
        QCOMPARE(f.host.startedTimers,
                 (QList<QPair<double, std::optional<QString>>>{{1500, QStringLiteral("Essay")}, {600, std::nullopt}}));
        QCOMPARE(f.host.stoppedTimers, 1);

        // Without a controller there is nobody to ask; the calls still finish.
        MenubarViewModel::Environment alone;
        alone.userDefaults = f.defaults.get();
        auto model = std::make_unique<MenubarViewModel>(alone);
        TaskProbe<> start = TaskProbe<>::start(model->startTimer(1500, std::nullopt));
        TaskProbe<> stop = TaskProbe<>::start(model->stopTimer());
        f.settle();
        QVERIFY(start.isDone() && stop.isDone());
        QCOMPARE(f.host.startedTimers.size(), 2);
    }

    void toggleLockFlipsOnlyAHostedSession()
    {
        Fixture f;
        QSignalSpy writes(&f.vm(), &MenubarViewModel::sessionStateChanged);
        f.vm().toggleLock(); // idle: written back unchanged
        QCOMPARE(writes.size(), 1);
        QVERIFY(f.vm().sessionState().isIdle());

        f.vm().startOwnSession(QStringLiteral("Essay"));
        f.vm().toggleLock();
        QVERIFY(f.vm().sessionState().host()->isLocked);
        QCOMPARE(f.vm().sessionState().objective(), QStringLiteral("Essay"));
        f.vm().toggleLock();
        QVERIFY(!f.vm().sessionState().host()->isLocked);

        f.vm().stopOwnSession();
        follow(f, "f-1");
        const SessionState following = f.vm().sessionState();
        QVERIFY(following.isFollower());
        writes.clear();
        f.vm().toggleLock();
        QCOMPARE(writes.size(), 1);
        QCOMPARE(f.vm().sessionState(), following);
    }

    void mirroredTimerValues_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing running") << 0.0 << 0.0 << 0.0 << "0:00";
        QTest::newRow("a quarter done") << 1125.0 << 1500.0 << 0.25 << "18:45";
        QTest::newRow("cut, not rounded") << 59.9 << 60.0 << 1 - 59.9 / 60 << "0:59";
        QTest::newRow("minutes uncapped") << 6000.0 << 7200.0 << 1 - 6000.0 / 7200 << "100:00";
        QTest::newRow("no duration, time left") << 30.0 << 0.0 << 0.0 << "0:30";
        QTest::newRow("not a number") << qQNaN() << qQNaN() << 0.0 << "0:00";
        QTest::newRow("beyond any clock") << 1e300 << 1500.0 << 1 - 1e300 / 1500 << "150000000000000:00";
    }

    void mirroredTimerValues()
    {
        QFETCH(double, remaining);
        QFETCH(double, duration);
        QFETCH(double, progress);
        QFETCH(QString, text);
        Fixture f;
        f.vm().updateTimerState(true, remaining, duration);
        QCOMPARE(f.vm().progress(), progress);
        QCOMPARE(f.vm().timeRemainingText(), text);
    }

    void mirroredValuesIgnoreTheFollowedSession()
    {
        Fixture f;
        follow(f, "f-1", "root-1", 900);
        f.vm().updateTimerState(true, 120, 600);
        // The displayed values measure the followed session; the plain ones do not.
        QCOMPARE(f.vm().displayedTimeRemainingText(), QStringLiteral("15:00"));
        QCOMPARE(f.vm().timeRemainingText(), QStringLiteral("2:00"));
        QCOMPARE(f.vm().progress(), 0.8);
    }

    void stoppingStopsTheFollowerTimerInEveryState()
    {
        Fixture f;
        follow(f, "f-1");
        f.vm().stopOwnSession();
        // Following goes on, but its tick no longer updates the status item.
        QVERIFY(f.vm().sessionState().isFollower());
        const qsizetype updates = f.timerUpdates.size();
        f.advance(3s);
        QCOMPARE(f.timerUpdates.size(), updates);
    }

    void followerTimerLogLines()
    {
        Fixture f;
        LogCapture log(true);
        follow(f, "f-1", "root-1", 900);
        f.advance(1s);
        QCOMPARE(log.texts("follower-timer", Logger::LogLevel::Debug),
                 (QStringList{"Starting follower timer", "Updating: remaining=899.0, duration=1500.0"}));
    }

    void theQuestionNamesTheUsersFollowerPomo()
    {
        Fixture f;
        AnyCodable::Object pomo = pomoJson("f-1", f.in(900), f.now());
        pomo.emplace("task_label", QString("Essay"));
        f.socket.answerNext(ScriptedPushSocket::Answer::ok(replyWith(pomo)));
        f.vm().showJoinDeclaration(JoinTarget{"root-1", "Hana", f.in(900), 1500});
        TaskProbe<>::start(f.vm().joinPending(QStringLiteral("Essay")));
        f.settle();
        f.vm().stopFollowing();
        QVERIFY(f.prompt.question());
        QCOMPARE(f.prompt.question()->pomo, SessionOutboxPomoRef::server("f-1"));
        QCOMPARE(f.prompt.question()->label, QStringLiteral("Essay"));
    }

    void rosterTextsAreCleaned()
    {
        Fixture f;
        follow(f, "f-1");
        PresenceState peer = pomoRow("b1", f.now(), f.in(900), QStringLiteral("root-1"));
        peer.taskLabel = QString("Math") + QChar(0x202E) + "s";
        f.vm().lobbyDidUpdate(lobby({user("h1", "Hana\n", pomoRow("root-1", f.in(-600), f.in(900))),
                                     user("b", QString("Bo") + QChar(0x200B) + "b", peer),
                                     user("me", "Me", pomoRow("f-1", f.now(), f.in(900), QStringLiteral("root-1")))}));
        QStringList names;
        for (const SessionMember &member : f.vm().sessionMembers())
            names.append(member.name);
        names.sort();
        QCOMPARE(names, (QStringList{"Bob", "Hana"}));
        for (const SessionMember &member : f.vm().sessionMembers()) {
            if (member.id == u"b")
                QCOMPARE(member.taskLabel, std::optional<QString>("Maths"));
        }
        QCOMPARE(f.vm().sessionState().follower()->peers, QStringList{"Bob"});
    }
};

QTEST_GUILESS_MAIN(MenubarViewModelScreensTest)
#include "tst_MenubarViewModelScreens.moc"
