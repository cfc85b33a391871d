// Pods: the pod break derived from the host's presence and its state machine, the ready
// check it feeds, and leaving a pod with its retries.

#include "Networking/Channel/PhoenixError.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/Menubar/ViewModel/PodReadyPresenting.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

namespace {

using Answer = ScriptedPushSocket::Answer;

struct CountingPresenter : PodReadyPresenting {
    bool show(PodReadyCheck &) override { return ++shows, true; }
    void close() override { }
    int shows = 0;
};

User host(std::optional<QDateTime> breakEnd, QList<PodMember> members, std::optional<QString> pomoId = std::nullopt)
{
    PresenceState presence;
    presence.breakEndsAt = breakEnd;
    presence.pomoId = std::move(pomoId);
    presence.podMembers = std::move(members);
    return user("h1", "Hana\n", presence);
}

User meInPod(QList<PodMember> members = {}, const QString &hostId = QStringLiteral("h1"))
{
    PresenceState presence;
    presence.podHostId = hostId;
    presence.podMembers = std::move(members);
    return user("me", "Me", presence);
}

const QList<PodMember> kMembers{PodMember{"me", PodReadiness::Ready}, PodMember{"u2", std::nullopt},
                                PodMember{"ghost", std::nullopt}};

LobbyPresence podLobby(User hostUser, User me = meInPod())
{
    return lobby({hostUser, me, user("u2", "Bo\t")});
}

const QList<PodMemberStatus> kShown{
    {"You", PodReadiness::Ready}, {"Bo", std::nullopt}, {"Another member", std::nullopt}};

} // namespace

class MenubarViewModelPodsTest : public QObject {
    Q_OBJECT

private slots:
    void anIdleMemberEntersThePodBreak_data()
    {
        QTest::addColumn<int>("endsInMs");
        QTest::addColumn<double>("total");
        QTest::newRow("90.4 s") << 90'400 << 91.0;
        QTest::newRow("0.3 s") << 300 << 1.0;
    }

    void anIdleMemberEntersThePodBreak()
    {
        QFETCH(int, endsInMs);
        QFETCH(double, total);
        Fixture f;
        const QDateTime end = f.now().addMSecs(endsInMs);
        f.vm().lobbyDidUpdate(podLobby(host(end, kMembers)));
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>("h1"));
        QCOMPARE(f.vm().sessionState(), SessionState(SessionState::OnBreak{end, total, QString("Hana"), kShown}));
        QCOMPARE(f.timerUpdates.last(), Pomo::running(endsInMs / 1000.0, total));
    }

    void theBreakFollowsTheHost()
    {
        Fixture f;
        auto presenter = std::make_shared<CountingPresenter>();
        PodReadyCheck check(presenter, nullptr, f.clock.scheduler(), f.wall.function(),
                            [&f]() -> PhoenixSocketProtocol * { return &f.socket; });
        f.vm().setReadyCheck(&check);
        f.vm().lobbyDidUpdate(podLobby(host(f.in(300), kMembers)));
        QCOMPARE(check.podBreak()->endsAt, f.in(300));
        QCOMPARE(f.clock.requestedDelays().back(), std::chrono::milliseconds(270s));

        // Only an answer changes: the members are replaced, end and total stay.
        f.advance(10s);
        QList<PodMember> answered = kMembers;
        answered[1].ready = PodReadiness::SitOut;
        f.vm().lobbyDidUpdate(podLobby(host(f.in(290), answered)));
        const SessionState::OnBreak *onBreak = f.vm().sessionState().onBreak();
        QCOMPARE(onBreak->totalDuration, 300.0);
        QCOMPARE(onBreak->members.at(1), (PodMemberStatus{"Bo", PodReadiness::SitOut}));
        QCOMPARE(check.podBreak()->members.at(1).ready, std::optional<PodReadiness>(PodReadiness::SitOut));

        // The host moves the end: entered afresh with a new total, and the check starts over.
        f.vm().lobbyDidUpdate(podLobby(host(f.in(600), answered)));
        QCOMPARE(f.vm().sessionState().onBreak()->endTime, f.in(600));
        QCOMPARE(f.vm().sessionState().onBreak()->totalDuration, 600.0);
        QCOMPARE(check.podBreak()->endsAt, f.in(600));

        // The host starts the next block: the break ends here and the check lets go.
        f.vm().lobbyDidUpdate(podLobby(host(f.in(600), answered, QStringLiteral("next"))));
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.timerUpdates.last(), Pomo::stopped());
        QCOMPARE(check.podBreak(), std::optional<PodBreak>());
        f.advance(20min);
        QCOMPARE(presenter->shows, 0);
    }

    void aPodBreakThatRunsOutEndsHere()
    {
        Fixture f;
        f.vm().lobbyDidUpdate(podLobby(host(f.in(5), kMembers)));
        QVERIFY(f.vm().sessionState().isPodBreak());
        f.advance(5s);
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.timerUpdates.last(), Pomo::stopped());
    }

    void aFollowingMemberStaysInTheBlock()
    {
        Fixture f;
        follow(f, "f-1", "root-1", 900, QStringLiteral("h1"));
        f.vm().lobbyDidUpdate(podLobby(host(f.in(300), kMembers), meInPod()));
        QVERIFY(f.vm().sessionState().isFollower());
    }

    void ownBreakShowsTheUsersOwnPod()
    {
        Fixture f;
        f.vm().startBreak();
        QVERIFY(f.vm().sessionState().isOnBreak());
        f.vm().lobbyDidUpdate(podLobby(host(f.in(300), kMembers), meInPod({PodMember{"u2", PodReadiness::Ready}})));
        const SessionState::OnBreak *onBreak = f.vm().sessionState().onBreak();
        QCOMPARE(onBreak->hostName, std::optional<QString>());
        QCOMPARE(onBreak->members, (QList<PodMemberStatus>{{"Bo", PodReadiness::Ready}}));
    }

    void podLeaveRetries_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("rate_limited is sent again")
            << true << "rate_limited" << true << QStringList{"leave_pod failed: <private>"};
        QTest::newRow("another refusal is dropped") << true << "not_in_pod" << false << QStringList();
        QTest::newRow("no channel stays pending") << false << "" << true << QStringList{"leave_pod failed: <private>"};
    }

    void podLeaveRetries()
    {
        QFETCH(bool, connected);
        QFETCH(QString, refusal);
        QFETCH(bool, kept);
        QFETCH(QStringList, errors);
        Fixture f;
        f.vm().lobbyDidUpdate(podLobby(host(f.in(300), kMembers)));
        f.connected = connected;
        if (connected)
            f.socket.answerNext(Answer::refuse(refusal));
        LogCapture log;
        TaskProbe<>::start(f.vm().leavePod());
        f.settle();
        QCOMPARE(log.texts("follower-timer", Logger::LogLevel::Error), errors);
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.vm().pod().pendingLeaves.contains("h1"), kept);

        f.connected = true;
        const qsizetype before = f.events().count("leave_pod");
        f.vm().lobbyDidUpdate(podLobby(host(f.in(300), kMembers), user("me", "Me")));
        f.settle();
        QCOMPARE(f.events().count("leave_pod") - before, kept ? 1 : 0);
        QVERIFY(f.vm().pod().pendingLeaves.isEmpty());
    }

    void aLeftPodIsNotRejoinedFromPresence()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        f.vm().lobbyDidUpdate(podLobby(host(f.in(300), kMembers)));
        TaskProbe<>::start(f.vm().leavePod());
        f.settle();
        // Presence still names the host, and the user's row follows the host's next block.
        User me = meInPod();
        me.presence.pomoId = QStringLiteral("f-9");
        me.presence.pomoStartedAt = f.now();
        me.presence.pomoEndsAt = f.in(1500);
        me.presence.masterPomoId = QStringLiteral("root-9");
        me.presence.masterUserId = QStringLiteral("h1");
        f.vm().lobbyDidUpdate(podLobby(host(std::nullopt, kMembers, QStringLiteral("root-9")), me));
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>());
        QVERIFY(f.vm().sessionState().isIdle());
        QVERIFY(f.vm().finishedPomoIds().contains("f-9"));
    }
};

QTEST_GUILESS_MAIN(MenubarViewModelPodsTest)
#include "tst_MenubarViewModelPods.moc"
