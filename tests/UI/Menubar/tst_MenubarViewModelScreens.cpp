// The dropdown's screen switches, the follower timer's end, the question about a followed
// pomo, and the roster's texts.

#include "Services/SessionOutboxPomoRef.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

// Lets the optional travel through a QTest data column.
Q_DECLARE_METATYPE(std::optional<int>)

class MenubarViewModelScreensTest : public QObject {
    Q_OBJECT

private slots:
    void dismissingTimeUp_data()
    {
        QTest::addColumn<std::optional<int>>("todayCount");
        QTest::addColumn<MenubarPresentationState::Value>("screen");
        // A known count of 0 still earns the summary; only a missing count skips it. Code that
        // tested the number instead of its presence would mix up these two rows.
        QTest::newRow("count known, even 0") << std::optional<int>(0) << MenubarPresentationState::EndSummary;
        QTest::newRow("count not known yet") << std::optional<int>() << MenubarPresentationState::Idle;
    }

    void dismissingTimeUp()
    {
        QFETCH(std::optional<int>, todayCount);
        QFETCH(MenubarPresentationState::Value, screen);
        Fixture f;
        // Completion comes first, since dismissing is tested from the TimeUp screen.
        f.vm().timerDidComplete(1500);
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TimeUp);
        // This asks whether a count is present, so 0 is passed on as well.
        if (todayCount)
            f.vm().updateCompletionStats(*todayCount);
        f.vm().dismissTimeUp();
        QCOMPARE(f.vm().presentationState(), screen);
    }

    void declarationAndMenu()
    {
        Fixture f;
        // Leaves a pending join and an error behind, so the checks below can show that moving to
        // the task declaration drops both.
        f.vm().showJoinDeclaration(JoinTarget{"root-1", "Hana", f.in(600), 900});
        f.vm().setJoinError(QStringLiteral("Couldn't join. Try again."));
        f.vm().showTaskDeclaration();
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TaskDeclaration);
        QCOMPARE(f.vm().pendingJoin(), std::optional<JoinTarget>());
        QCOMPARE(f.vm().joinError(), std::optional<QString>());
        f.vm().showMenu();
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::Menu);
    }

    void stoppingStopsTheFollowerTimerInEveryState()
    {
        Fixture f;
        follow(f, "f-1");
        f.vm().stopOwnSession();
        // Following goes on, but its tick no longer updates the status item.
        QVERIFY(f.vm().sessionState().isFollower());
        // Counted after the stop, because following may already have sent updates. Three seconds
        // of ticks must then leave the number as it was.
        const qsizetype updates = f.timerUpdates.size();
        f.advance(3s);
        QCOMPARE(f.timerUpdates.size(), updates);
    }

    void followerTimerLogLines()
    {
        Fixture f;
        // Capture begins before following does, or the "Starting" line would be missed.
        LogCapture log(true);
        follow(f, "f-1", "root-1", 900);
        // One second off the 900 left gives remaining=899.0, while the duration stays at the
        // pomo's full 1500.0.
        f.advance(1s);
        QCOMPARE(log.texts("follower-timer", Logger::LogLevel::Debug),
                 (QStringList{"Starting follower timer", "Updating: remaining=899.0, duration=1500.0"}));
    }

    void theQuestionNamesTheUsersFollowerPomo()
    {
        Fixture f;
        AnyCodable::Object pomo = pomoJson("f-1", f.in(900), f.now());
        pomo.emplace("task_label", QString("Essay"));
        // The reply is queued before the join is sent, so that the request finds its answer
        // waiting.
        f.socket.answerNext(ScriptedPushSocket::Answer::ok(replyWith(pomo)));
        f.vm().showJoinDeclaration(JoinTarget{"root-1", "Hana", f.in(900), 1500});
        TaskProbe<>::start(f.vm().joinPending(QStringLiteral("Essay")));
        // The join runs as a task and has to finish before there is anything to stop following.
        f.settle();
        f.vm().stopFollowing();
        QVERIFY(f.prompt.question());
        // The question refers to the user's own pomo, f-1, and not to root-1, the one being
        // followed.
        QCOMPARE(f.prompt.question()->pomo, SessionOutboxPomoRef::server("f-1"));
        QCOMPARE(f.prompt.question()->label, QStringLiteral("Essay"));
    }

    void rosterTextsAreCleaned()
    {
        Fixture f;
        follow(f, "f-1");
        PresenceState peer = pomoRow("b1", f.now(), f.in(900), QStringLiteral("root-1"));
        // U+202E reverses the direction of the text after it and cannot be seen itself. Cleaning
        // must remove it and keep the letters on both sides, giving "Maths".
        peer.taskLabel = QString("Math") + QChar(0x202E) + "s";
        // Two more kinds of dirt: a line break at the end of "Hana" and a zero-width space inside
        // "Bob". The user's own row is there to show that it is left out of the members.
        f.vm().lobbyDidUpdate(lobby({user("h1", "Hana\n", pomoRow("root-1", f.in(-600), f.in(900))),
                                     user("b", QString("Bo") + QChar(0x200B) + "b", peer),
                                     user("me", "Me", pomoRow("f-1", f.now(), f.in(900), QStringLiteral("root-1")))}));
        QStringList names;
        for (const SessionMember &member : f.vm().sessionMembers())
            names.append(member.name);
        // Sorted so that the check does not depend on the order of the roster.
        names.sort();
        QCOMPARE(names, (QStringList{"Bob", "Hana"}));
        for (const SessionMember &member : f.vm().sessionMembers()) {
            if (member.id == u"b")
                QCOMPARE(member.taskLabel, std::optional<QString>("Maths"));
        }
        // Peers are the others following the same root: neither Hana, who runs it, nor the user.
        QCOMPARE(f.vm().sessionState().follower()->peers, QStringList{"Bob"});
    }
};

// No windows are made here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(MenubarViewModelScreensTest)
#include "tst_MenubarViewModelScreens.moc"
