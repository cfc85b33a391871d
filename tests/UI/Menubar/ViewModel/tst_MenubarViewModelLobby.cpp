// Leaving a followed session with its retries, and presence driving the session: confirming,
// ending, resuming and taking up sessions, the own-pomo report and the people list.

#include "Networking/Channel/PhoenixError.h"
#include "Services/SessionOutboxPomoRef.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

namespace {

using Answer = ScriptedPushSocket::Answer;

// The user's own row following the session "root-1" with the pomo `pomoId`.
User meFollowing(const Fixture &f, const QString &pomoId, double endsIn = 900)
{
    return user("me", "Me", pomoRow(pomoId, f.now(), f.in(endsIn), QStringLiteral("root-1")));
}

void leave(Fixture &f)
{
    TaskProbe<>::start(f.vm().leaveSession());
    f.settle();
}

Answer timeout()
{
    return Answer::fail(std::make_exception_ptr(PhoenixError::timeout()));
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class MenubarViewModelLobbyTest : public QObject {
    Q_OBJECT

private slots:
    void leavingSendsTheFollowedPomo()
    {
        Fixture f;
        follow(f, "f-1");
        LogCapture log;
        f.socket.answerNext(Answer::refuse("not_following"));
        leave(f);
        QCOMPARE(f.events(), (QStringList{"join_pomo", "leave_pomo"}));
        QCOMPARE(f.lastPayload(), (AnyCodable::Object{{"pomo_id", QString("f-1")}}));
        // "not_following" is as good as done.
        QVERIFY(f.vm().pendingLeaves().isEmpty());
        QVERIFY(log.texts("follower-timer", Logger::LogLevel::Error).isEmpty());
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.timerUpdates.last(), Pomo::stopped());
        QVERIFY(!f.vm().isTimerRunning());
    }

    void aLeaveWithoutAChannelIsSentAtTheNextUpdate()
    {
        Fixture f;
        follow(f, "f-1");
        f.connected = false;
        LogCapture log;
        leave(f);
        QCOMPARE(log.texts("follower-timer", Logger::LogLevel::Error), QStringList{"leave_pomo failed: <private>"});
        QCOMPARE(f.vm().pendingLeaves(), (QHash<QString, bool>{{"f-1", false}}));
        // The user is out at once.
        QVERIFY(f.vm().sessionState().isIdle());

        f.connected = true;
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.settle();
        QCOMPARE(f.events(), (QStringList{"join_pomo", "leave_pomo"}));
        QVERIFY(f.vm().pendingLeaves().isEmpty());
    }

    void aLeaveShownThenGoneIsDroppedWithoutAPush()
    {
        Fixture f;
        follow(f, "f-1");
        f.socket.answerNext(timeout());
        leave(f);
        f.socket.answerNext(timeout());
        f.vm().lobbyDidUpdate(lobby({meFollowing(f, "f-1")}));
        f.settle();
        QCOMPARE(f.vm().pendingLeaves(), (QHash<QString, bool>{{"f-1", true}}));
        QCOMPARE(f.events().count("leave_pomo"), 2);
        // Still shown presence would follow it again, but it is finished here.
        QVERIFY(f.vm().sessionState().isIdle());

        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.settle();
        QVERIFY(f.vm().pendingLeaves().isEmpty());
        QCOMPARE(f.events().count("leave_pomo"), 2);
    }

    void oneRetryInFlightPerPomo()
    {
        Fixture f;
        follow(f, "f-1");
        f.socket.answerNext(timeout());
        leave(f);
        f.socket.setStandingAnswer(std::nullopt);
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.settle();
        QCOMPARE(f.events().count("leave_pomo"), 2);
        f.socket.answer(2, Answer::ok());
        f.settle();
        QVERIFY(f.vm().pendingLeaves().isEmpty());
    }

    void leavingInAPodLeavesThePod()
    {
        Fixture f;
        follow(f, "f-1", "root-1", 900, QStringLiteral("h1"));
        leave(f);
        QCOMPARE(f.events(), (QStringList{"join_pomo", "leave_pod"}));
        QCOMPARE(f.lastPayload(), AnyCodable::Object());
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>());
        QCOMPARE(f.vm().pod().leftHostId, std::optional<QString>("h1"));
    }

    void presenceConfirmsThenEndsFollowing()
    {
        Fixture f;
        follow(f, "f-1");
        // Not shown yet: the service may simply be slow.
        for (int i = 0; i < 3; ++i)
            f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        QVERIFY(f.vm().sessionState().isFollower());
        f.vm().lobbyDidUpdate(lobby({meFollowing(f, "f-1")}));
        QVERIFY(f.vm().followed()->seenInPresence);
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.vm().followed(), std::optional<FollowedPomo>());
        QCOMPARE(f.events(), QStringList{"join_pomo"});
    }

    void resumesAfterARestart_data()
    {
        QTest::addColumn<std::optional<QString>>("masterName");
        QTest::addColumn<QString>("hostName");
        QTest::newRow("name from the row, cleaned") << std::optional<QString>("Hana\t") << "Hana";
        QTest::newRow("name from the root's owner") << std::optional<QString>() << "Hana Owner";
    }

    void resumesAfterARestart()
    {
        QFETCH(std::optional<QString>, masterName);
        QFETCH(QString, hostName);
        Fixture f;
        User me = meFollowing(f, "f-1", 600);
        me.presence.masterName = masterName;
        me.presence.taskLabel = QStringLiteral("Essay\n");
        me.presence.pomoStartedAt = f.in(-300);
        f.vm().lobbyDidUpdate(lobby({me, user("h1", "Hana Owner", pomoRow("root-1", f.in(-600), f.in(600)))}));
        const SessionState::Follower *follower = f.vm().sessionState().follower();
        QVERIFY(follower);
        QCOMPARE(follower->hostName, hostName);
        QCOMPARE(follower->objective, QStringLiteral("Essay"));
        QCOMPARE(follower->totalDuration, 1200.0);
        QCOMPARE(f.vm().followed(), std::optional(FollowedPomo{"f-1", "root-1", true, f.in(-300)}));
        QVERIFY(f.events().isEmpty());
    }

    void aFinishedOrEndedRowIsNotResumed()
    {
        Fixture f;
        follow(f, "f-1");
        f.vm().stopFollowing();
        f.vm().lobbyDidUpdate(lobby({meFollowing(f, "f-1")}));
        QVERIFY(f.vm().sessionState().isIdle());
        f.vm().lobbyDidUpdate(lobby({meFollowing(f, "f-2", -1)}));
        QVERIFY(f.vm().sessionState().isIdle());
    }

    void ownPomoReportLogsOncePerLobbyJoin()
    {
        Fixture f;
        follow(f, "f-1");
        f.vm().stopFollowing();
        LogCapture log;
        f.vm().lobbyDidJoin();
        const PresenceState row = pomoRow("f-1", f.now(), f.in(900));
        f.vm().ownPomoDidUpdate(row);
        f.vm().ownPomoDidUpdate(row);
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Info), QStringList{"Own pomo not taken up: finished here"});
        QCOMPARE(f.host.ownPomoReports.size(), 2);
        QVERIFY(f.host.adopted.isEmpty());
        f.vm().lobbyDidJoin();
        f.vm().ownPomoDidUpdate(row);
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Info).size(), 2);
    }

    void ownRowIsTakenUpUntilTheReportArrives()
    {
        Fixture f;
        const User me = user("me", "Me", pomoRow("p-me", f.now(), f.in(900)));
        f.vm().lobbyDidUpdate(lobby({me}));
        QCOMPARE(f.host.adopted.size(), 1);
        LogCapture log;
        f.vm().lobbyDidUpdate(lobby({user("me", "Me", pomoRow("p-old", f.in(-900), f.in(-1)))}));
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Info),
                 QStringList{"Own pomo not taken up: presence row is past its end"});
        f.vm().ownPomoDidUpdate(std::nullopt);
        f.vm().lobbyDidUpdate(lobby({me}));
        QCOMPARE(f.host.adopted.size(), 1);
    }

    void peopleOfTheHostedSession()
    {
        Fixture f;
        f.vm().startOwnSession(QStringLiteral("Mine"));
        const LobbyPresence presence =
            lobby({user("a", "Zed", pomoRow("z1", f.now(), f.in(900), QStringLiteral("p-me"))),
                   user("b", "Bo\n", pomoRow("b1", f.now(), f.in(900), QStringLiteral("p-me"))),
                   user("c", "Cy", pomoRow("c1", f.now(), f.in(900), QStringLiteral("other"))),
                   user("me", "Me", pomoRow("p-me", f.now(), f.in(900)))});
        f.vm().lobbyDidUpdate(presence);
        QCOMPARE(f.vm().sessionState().host()->participants, (QStringList{"Zed", "Bo"}));
        QSignalSpy writes(&f.vm(), &MenubarViewModel::sessionStateChanged);
        f.vm().lobbyDidUpdate(presence);
        QCOMPARE(writes.count(), 0);
    }

    void aFollowedSessionCompletesWithTheUsersOwnTime()
    {
        Fixture f;
        follow(f, "f-1", "root-1", 600);
        f.advance(600s);
        QCOMPARE(f.host.completions, QList<double>{600});
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TimeUp);
        QVERIFY(f.vm().sessionState().isIdle());
        QVERIFY(f.timerUpdates.contains(Pomo::completed()));
        QVERIFY(f.vm().finishedPomoIds().contains("f-1"));
        QCOMPARE(f.events(), QStringList{"join_pomo"});
        // The timer stopped with the session.
        const qsizetype updates = f.timerUpdates.size();
        f.advance(5s);
        QCOMPARE(f.timerUpdates.size(), updates);
    }

    // The service drops a pomo from presence as it runs out, usually between two ticks; a
    // clock a little ahead of the service's sees that just before the end.
    void aFollowedSessionGoneAtItsEndCompletes_data()
    {
        QTest::addColumn<int>("goneAtMs");
        QTest::addColumn<bool>("completes");
        // Joined at 0.3 s for 600 s (whole seconds on the wire: the end is at 600 s), so the
        // ticks come at 599.3 and 600.3 s.
        QTest::newRow("gone after the end, before the tick") << 600'100 << true;
        QTest::newRow("gone a little before the end") << 597'000 << true;
        QTest::newRow("gone long before the end") << 300'000 << false;
        QTest::newRow("gone just beyond the allowance") << 594'900 << false;
    }

    void aFollowedSessionGoneAtItsEndCompletes()
    {
        QFETCH(int, goneAtMs);
        QFETCH(bool, completes);
        Fixture f;
        f.advance(300ms);
        follow(f, "f-1", "root-1", 600);
        f.vm().lobbyDidUpdate(lobby({meFollowing(f, "f-1", 600)}));
        QVERIFY(f.vm().followed()->seenInPresence);
        f.advance(std::chrono::milliseconds(goneAtMs - 300));
        QVERIFY(f.vm().sessionState().isFollower());

        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.settle();
        QVERIFY(f.vm().sessionState().isIdle());
        QVERIFY(f.vm().finishedPomoIds().contains("f-1"));
        QCOMPARE(f.events(), QStringList{"join_pomo"});
        if (completes) {
            QCOMPARE(f.host.completions, QList<double>{600});
            QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TimeUp);
            QCOMPARE(f.timerUpdates.last(), Pomo::completed());
        } else {
            QVERIFY(f.host.completions.isEmpty());
            QVERIFY(f.vm().presentationState() != MenubarPresentationState::TimeUp);
            QCOMPARE(f.timerUpdates.last(), Pomo::stopped());
        }
        // Nothing completes it a second time.
        f.advance(2s);
        QCOMPARE(f.host.completions.size(), completes ? 1 : 0);
    }

    void theSignOutEraseForgetsEverySessionTrace()
    {
        Fixture f;
        follow(f, "f-0");
        f.socket.answerNext(timeout());
        leave(f);
        f.advance(2s);
        follow(f, "f-1", "root-1", 900, QStringLiteral("h1"));
        f.socket.answerNext(timeout());
        TaskProbe<>::start(f.vm().leavePod());
        f.settle();
        f.advance(2s);
        follow(f, "f-2");
        // The retries this update starts are still out at the erase.
        f.socket.setStandingAnswer(std::nullopt);
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.prompt.ask(SessionOutboxPomoRef::server("f-2"), QStringLiteral("Essay"), f.in(900));
        const qsizetype pushes = f.socket.pushes().size();
        QVERIFY(!f.vm().pendingLeaves().isEmpty());
        QVERIFY(!f.vm().pod().pendingLeaves.isEmpty());

        f.vm().forgetUser();
        f.settle();
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.vm().followed(), std::optional<FollowedPomo>());
        QVERIFY(f.vm().pendingLeaves().isEmpty());
        QVERIFY(f.vm().finishedPomoIds().isEmpty());
        QCOMPARE(f.vm().lobby(), std::optional<LobbyPresence>());
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>());
        QVERIFY(f.vm().pod().pendingLeaves.isEmpty());
        QCOMPARE(f.vm().pod().leftHostId, std::optional<QString>());
        QVERIFY(!f.prompt.hasQuestion());
        QVERIFY(!f.vm().isTimerRunning());
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::Idle);
        QVERIFY(f.vm().sessionMembers().isEmpty());

        // Retries answered after the erase leave the next account's bookkeeping alone.
        for (qsizetype i = 0; i < pushes; ++i)
            f.socket.answer(i, timeout());
        f.settle();
        QVERIFY(f.vm().pendingLeaves().isEmpty());
        QVERIFY(f.vm().pod().pendingLeaves.isEmpty());

        // Nothing goes to the service, and no timer runs on.
        const qsizetype updates = f.timerUpdates.size();
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.advance(10s);
        QCOMPARE(f.socket.pushes().size(), pushes);
        QCOMPARE(f.timerUpdates.size(), updates);
    }
};

QTEST_GUILESS_MAIN(MenubarViewModelLobbyTest)
#include "tst_MenubarViewModelLobby.moc"
