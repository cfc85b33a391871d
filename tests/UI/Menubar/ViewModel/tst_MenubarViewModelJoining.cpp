// Joining a friend's session: the road from the friend row to the follower state, the
// guards and messages, replies that cannot be used, and what happens to a join that is
// overtaken while it is out.

#include "Networking/Channel/PhoenixError.h"
#include "UI/Menubar/ViewModel/SessionError.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"
#include "support/TaskProbe.h"

#include <QTest>

#include <limits>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

namespace {

// Builds a join target whose end is counted from the fixture's clock, by default 900 s left of
// 1500. The host name differs on purpose from the "Hana" used in replies, so a test can tell which
// of the two ended up in the follower state.
JoinTarget target(const Fixture &f, double endsIn = 900, double total = 1500, const QString &root = "root-1")
{
    return JoinTarget{root, QStringLiteral("Hana from the row"), f.in(endsIn), total};
}

// Starts the pending join and lets the event loop settle. If the socket has an answer ready, the
// join is finished on return. With the standing answer set to nullopt it is still out, and the
// test has to answer the push by its index later.
TaskProbe<> join(Fixture &f, const QString &label = QStringLiteral("Essay"))
{
    auto probe = TaskProbe<>::start(f.vm().joinPending(label));
    f.settle();
    return probe;
}

std::optional<QString> joinError(const Fixture &f)
{
    return f.model->joinError();
}

} // namespace

// Needed for std::optional<QString> to serve as a data column and be read back with QFETCH. The
// macro has to stand at global scope, hence outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class MenubarViewModelJoiningTest : public QObject {
    Q_OBJECT

private slots:
    void joinRoadFromRowToFollowing()
    {
        Fixture f;
        // The root session ran 10 minutes of 25 when presence last showed it.
        f.vm().lobbyDidUpdate(lobby({user("h1", "Hana", pomoRow("root-1", f.in(-600), f.in(900))), user("me", "Me")}));
        // The row claims a total of 1400 while presence gives the root 600 + 900 = 1500, and the
        // reply's own pomo runs only 900 from now. The three lengths differ so that the 1500
        // expected below can only come from the root.
        f.vm().showJoinDeclaration(target(f, 900, 1400));
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::TaskDeclaration);
        QCOMPARE(f.vm().pendingJoin(), std::optional(target(f, 900, 1400)));

        AnyCodable::Object pomo = pomoJson("f-1", f.in(900), f.now());
        // U+202E is the right-to-left override, an invisible character that would reverse the text
        // drawn after it. Together with the newline in the host name it shows that text from the
        // reply is cleaned before it reaches the follower state.
        pomo.emplace("task_label", QString("Essay") + QChar(0x202E));
        pomo.emplace("master_name", QString("Hana\n"));
        // The answer is queued before the join starts, because join() settles the loop and the
        // push is answered within that call.
        f.socket.answerNext(ScriptedPushSocket::Answer::ok(replyWith(pomo)));
        const QDateTime end = f.in(900);
        auto probe = join(f, QStringLiteral("  Essay  "));
        QVERIFY(probe.succeeded());

        QCOMPARE(f.events(), QStringList{"join_pomo"});
        const AnyCodable::Object &payload = f.lastPayload();
        // The join names the root session from the row. The id "f-1" exists only once the reply
        // has come in.
        QCOMPARE(payload.at("master_pomo_id").toString(), std::optional<QString>("root-1"));
        QCOMPARE(payload.at("pod").toBool(), std::optional<bool>(true));
        QCOMPARE(payload.at("task_label").toString(), std::optional<QString>("Essay"));

        const SessionState::Follower *follower = f.vm().sessionState().follower();
        // Stops the test here if there is no follower state, since the pointer is dereferenced
        // below.
        QVERIFY(follower);
        // Names and labels from the reply are cleaned; the length is the root's own.
        QCOMPARE(follower->hostName, QStringLiteral("Hana"));
        QCOMPARE(follower->objective, QStringLiteral("Essay"));
        QCOMPARE(follower->endTime, end);
        QCOMPARE(follower->totalDuration, 1500.0);
        // Both ids are kept: "f-1" is the user's own pomo, the one a later leave_pomo has to name,
        // and "root-1" is the session that was joined.
        QCOMPARE(f.vm().followed(), std::optional(FollowedPomo{"f-1", "root-1", false, f.now()}));
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::Idle);
        QCOMPARE(f.vm().pendingJoin(), std::optional<JoinTarget>());
        QVERIFY(!f.vm().isJoining());
        QVERIFY(f.vm().isTimerRunning());
        QCOMPARE(f.timerUpdates.last(), Pomo::running(900, 1500));

        // One second on the clock takes the remaining time from 900 to 899, while the total in the
        // timer update stays at 1500.
        f.advance(1s);
        QCOMPARE(f.vm().timeRemaining(), 899.0);
        QCOMPARE(f.timerUpdates.last(), Pomo::running(899, 1500));
    }

    void guards_data()
    {
        QTest::addColumn<double>("endsIn");
        QTest::addColumn<double>("total");
        // Milliseconds between an earlier successful join and the one under test. -1 means there
        // was no earlier join.
        QTest::addColumn<int>("sinceLastJoinMs");
        // An empty message means the join is let through. An empty warning likewise means that
        // nothing is logged.
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("warning");

        const std::optional<QString> none;
        // The boundary case: zero seconds left already counts as ended.
        QTest::newRow("ends now") << 0.0 << 1500.0 << -1 << std::optional<QString>("That session has ended.")
                                  << "Cannot join expired session";
        QTest::newRow("ended") << -10.0 << 1500.0 << -1 << std::optional<QString>("That session has ended.")
                               << "Cannot join expired session";
        // 8 × 3600 = 28800 s is the longest length still accepted. The next row, half a second
        // more, is refused, so the length must not be rounded before it is compared.
        QTest::newRow("exactly eight hours") << 900.0 << 28800.0 << -1 << none << "";
        QTest::newRow("half a second over")
            << 900.0 << 28800.5 << -1 << std::optional<QString>("Couldn't join. Try again.")
            << "Session duration too long: 28800.5s";
        QTest::newRow("whole seconds over")
            << 900.0 << 28801.0 << -1 << std::optional<QString>("Couldn't join. Try again.")
            << "Session duration too long: 28801.0s";
        // Each ordered comparison with NaN is false, so a check written only as "refuse if greater
        // than the limit" would let this through. The "nans" in the log is "nan" followed by the
        // unit.
        QTest::newRow("length not a number")
            << 900.0 << std::numeric_limits<double>::quiet_NaN() << -1
            << std::optional<QString>("Couldn't join. Try again.") << "Session duration too long: nans";
        QTest::newRow("negative length") << 900.0 << -1.0 << -1 << std::optional<QString>("Couldn't join. Try again.")
                                         << "Session duration too long: -1.0s";
        // The gap between joins must be at least a full second: 999 ms is refused here and 1000 ms
        // passes in the last row.
        QTest::newRow("within a second of the last")
            << 900.0 << 1500.0 << 999 << std::optional<QString>("Too many joins. Try again in a minute.")
            << "Rate limit exceeded";
        QTest::newRow("a second after the last") << 900.0 << 1500.0 << 1000 << none << "";
    }

    void guards()
    {
        QFETCH(double, endsIn);
        QFETCH(double, total);
        QFETCH(int, sinceLastJoinMs);
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, warning);
        Fixture f;
        // A standing answer rather than a single queued one, because rows with an earlier join
        // push more than once.
        f.socket.setStandingAnswer(ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-1", f.in(1200), f.now()))));
        qsizetype pushesBefore = 0;
        if (sinceLastJoinMs >= 0) {
            f.vm().showJoinDeclaration(target(f));
            QVERIFY(join(f).succeeded());
            // Leaving the first session means the second attempt starts unfollowed, so the elapsed
            // time is what decides the result.
            f.vm().stopFollowing();
            f.advance(std::chrono::milliseconds(sinceLastJoinMs));
            // Read after the earlier join and the stop, so that their pushes are not counted
            // against the join under test.
            pushesBefore = f.socket.pushes().size();
        }
        // Created after the setup join, so only what the join under test logs is compared.
        LogCapture log;
        f.vm().showJoinDeclaration(JoinTarget{"root-2", "Bo", f.in(endsIn), total});
        auto probe = join(f);
        QCOMPARE(probe.failed(), message.has_value());
        QCOMPARE(joinError(f), message);
        QCOMPARE(log.texts("follower-timer", Logger::LogLevel::Warning),
                 warning.isEmpty() ? QStringList() : QStringList{warning});
        // A guard that refuses must do so before anything is sent. A join that passes sends
        // exactly one push, with no retry.
        QCOMPARE(f.socket.pushes().size() - pushesBefore, message ? 0 : 1);
        QVERIFY(!f.vm().isJoining());
    }

    void whileHostingNothingIsSentAndTheGuardIsNotArmed()
    {
        Fixture f;
        f.vm().startOwnSession(QStringLiteral("Mine"));
        f.vm().showJoinDeclaration(target(f));
        // Counts as success: the dropdown returns to its idle screen without a join.
        QVERIFY(join(f).succeeded());
        QVERIFY(f.events().isEmpty());
        QCOMPARE(f.vm().presentationState(), MenubarPresentationState::Idle);
        QVERIFY(f.vm().sessionState().isHost());

        // The clock has not moved since the skipped join. Had that one counted as a join, this
        // attempt would come 0 ms after it and be refused by the one-second guard.
        f.vm().stopOwnSession();
        f.socket.answerNext(ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-1", f.in(900), f.now()))));
        f.vm().showJoinDeclaration(target(f));
        QVERIFY(join(f).succeeded());
        QCOMPARE(f.events(), QStringList{"join_pomo"});
    }

    void taskLabelSent_data()
    {
        QTest::addColumn<QString>("typed");
        // Without a value, the key is expected to be missing from the payload altogether, not sent
        // as null or as an empty string.
        QTest::addColumn<std::optional<QString>>("sent");
        QTest::newRow("empty") << "" << std::optional<QString>();
        QTest::newRow("blank lines") << "  \n\t " << std::optional<QString>();
        QTest::newRow("trimmed") << "  Essay \n" << std::optional<QString>("Essay");
        // Labels are cut to 120 characters, so the last ten of the 130 typed are dropped.
        QTest::newRow("130 characters") << QString(130, u'a') << std::optional<QString>(QString(120, u'a'));
    }

    void taskLabelSent()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, sent);
        Fixture f;
        f.vm().showJoinDeclaration(target(f));
        // The outcome of the join is ignored here. The payload is recorded when the push goes out,
        // whatever happens to it afterwards.
        join(f, typed);
        const AnyCodable::Object &payload = f.lastPayload();
        const auto label = payload.find("task_label");
        QCOMPARE(label != payload.end(), sent.has_value());
        if (sent)
            QCOMPARE(label->second.toString(), sent);
    }

    void replies_data()
    {
        // Index into the answers array in replies(). The two lists have to be kept in the same
        // order when a case is added.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<std::optional<QString>>("podHost");

        const std::optional<QString> none;
        const std::optional<QString> general("Couldn't join. Try again.");
        QTest::newRow("no pod host") << 0 << QStringList{"join_pomo"} << none << true << none;
        // A host id that arrives as the number 42 is kept as the string "42".
        QTest::newRow("numeric pod host")
            << 1 << QStringList{"join_pomo"} << none << true << std::optional<QString>("42");
        QTest::newRow("no pomo") << 2 << QStringList{"join_pomo"} << general << false << none;
        // The server accepted the join, but without an end there is no session to show. The user
        // must be taken out again, or others would still see them as joined.
        QTest::newRow("no end: left again") << 3 << QStringList{"join_pomo", "leave_pomo"} << general << false << none;
        // With a pod host in the reply, leave_pod is sent in place of leave_pomo, not in addition
        // to it. The host "h9" must not be kept either.
        QTest::newRow("no end in a pod: pod left")
            << 4 << QStringList{"join_pomo", "leave_pod"} << general << false << none;
        QTest::newRow("end in the past: left again")
            << 5 << QStringList{"join_pomo", "leave_pomo"} << general << false << none;
        // The reply's end is 28801 s away, one second past the limit that guards() checks for the
        // row's total.
        QTest::newRow("end beyond eight hours: left again")
            << 6 << QStringList{"join_pomo", "leave_pomo"} << general << false << none;
        QTest::newRow("refused: not_joinable")
            << 7 << QStringList{"join_pomo"} << std::optional<QString>("That session has ended.") << false << none;
        // The server's refusal gives the same message as the local one-second guard.
        QTest::newRow("refused: rate_limited")
            << 8 << QStringList{"join_pomo"} << std::optional<QString>("Too many joins. Try again in a minute.")
            << false << none;
        // No reply came, so there is no pomo id to leave with, and join_pomo stays the only event.
        QTest::newRow("time-out") << 9 << QStringList{"join_pomo"} << general << false << none;
    }

    void replies()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, events);
        QFETCH(std::optional<QString>, message);
        QFETCH(bool, follows);
        QFETCH(std::optional<QString>, podHost);
        Fixture f;
        using Answer = ScriptedPushSocket::Answer;
        const AnyCodable::Object good = pomoJson("f-1", f.in(900), f.now());
        const AnyCodable::Object endless = pomoJson("f-1", std::nullopt, f.now());
        // Built here rather than in the data function, because the end times depend on this
        // fixture's clock.
        const std::array<Answer, 10> answers{
            Answer::ok(replyWith(good)),
            Answer::ok(replyWith(good, AnyCodable(42))),
            Answer::ok({{"ok", true}}),
            Answer::ok(replyWith(endless)),
            Answer::ok(replyWith(endless, AnyCodable(QString("h9")))),
            Answer::ok(replyWith(pomoJson("f-1", f.in(-1), f.in(-1500)))),
            Answer::ok(replyWith(pomoJson("f-1", f.in(28801), f.now()))),
            Answer::refuse("not_joinable"),
            Answer::refuse("rate_limited"),
            Answer::fail(std::make_exception_ptr(PhoenixError::timeout())),
        };
        f.socket.answerNext(answers.at(kind));
        f.vm().showJoinDeclaration(target(f));
        auto probe = join(f);
        QCOMPARE(probe.failed(), message.has_value());
        QCOMPARE(f.events(), events);
        QCOMPARE(joinError(f), message);
        QCOMPARE(f.vm().sessionState().isFollower(), follows);
        QCOMPARE(f.vm().followed().has_value(), follows);
        QCOMPARE(f.vm().pod().hostId, podHost);
        QVERIFY(!f.vm().isJoining());
        // A second event means the reply was accepted by the socket but abandoned by the view
        // model.
        if (events.size() > 1) {
            // The abandoned pomo is never taken up from presence again.
            QVERIFY(f.vm().finishedPomoIds().contains("f-1"));
            if (events.last() == u"leave_pomo")
                QCOMPARE(f.lastPayload().at("pomo_id").toString(), std::optional<QString>("f-1"));
        }
    }

    void aJoinOvertakenByAnOwnSessionIsLeftSilently()
    {
        Fixture f;
        // With no standing answer, pushes stay open until answer() is called with their index, in
        // the order they were sent.
        f.socket.setStandingAnswer(std::nullopt);
        f.vm().showJoinDeclaration(target(f));
        auto probe = join(f);
        QVERIFY(f.vm().isJoining());
        f.vm().startOwnSession(QStringLiteral("Mine"));
        f.socket.answer(0, ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-1", f.in(900), f.now()))));
        f.settle();
        // Push 1 is the leave_pomo that the late reply sets off. It exists only after the settle
        // above, so these steps cannot be swapped.
        f.socket.answer(1, ScriptedPushSocket::Answer::ok());
        f.settle();
        // Being overtaken is not a failure: the join ends without an error, so no message appears
        // over the user's own session.
        QVERIFY(probe.succeeded());
        QCOMPARE(f.events(), (QStringList{"join_pomo", "leave_pomo"}));
        QCOMPARE(joinError(f), std::optional<QString>());
        QVERIFY(f.vm().sessionState().isHost());
        QCOMPARE(f.vm().followed(), std::optional<FollowedPomo>());
    }

    void withoutAChannel()
    {
        Fixture f;
        f.connected = false;
        f.vm().showJoinDeclaration(target(f));
        auto probe = join(f);
        // The caller gets the precise error, while the user sees only the general message.
        QCOMPARE(probe.errorAs<PhoenixError>()->phoenixCode(), PhoenixError::Code::NotConnected);
        QCOMPARE(joinError(f), std::optional<QString>("Couldn't join. Try again."));
        QVERIFY(!f.vm().isJoining());
    }

    void aSecondJoinWhileOneIsOut()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        f.vm().showJoinDeclaration(target(f));
        join(f);
        // Moves past the one-second guard, so that the refusal below can come only from the join
        // still being out and not from the rate limit.
        f.advance(2s);
        // Calls joinSession directly with its own values, so the check is shown to hold without
        // going through the declaration screen.
        auto second = TaskProbe<>::start(f.vm().joinSession("root-2", "Bo", "x", f.in(600), 900));
        f.settle();
        QCOMPARE(second.errorAs<SessionError>(), std::optional(SessionError::joinInProgress()));
        QCOMPARE(f.socket.pushes().size(), 1);
    }

    void aCancelledDeclarationIsLeftAlone()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        // Failure after Cancel: no message.
        f.vm().showJoinDeclaration(target(f));
        auto failed = join(f);
        // Cancelling closes the declaration but does not stop the join, whose push is still open.
        f.vm().showIdle();
        f.socket.answer(0, ScriptedPushSocket::Answer::refuse("full"));
        f.settle();
        // The task itself still fails. Only the message is held back, since the declaration it
        // belonged to is gone.
        QVERIFY(failed.failed());
        QCOMPARE(joinError(f), std::optional<QString>());

        // Success after another session was chosen: the screen stays as the user left it.
        f.advance(2s);
        f.vm().showJoinDeclaration(target(f));
        auto joined = join(f);
        const JoinTarget other{"root-2", "Bo", f.in(300), 600};
        // Replaces the pending target while the join to "root-1" is still out.
        f.vm().showJoinDeclaration(other);
        // Index 1, because the refused join before it was push 0 and sent nothing further.
        f.socket.answer(1, ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-2", f.in(900), f.now()))));
        f.settle();
        QVERIFY(joined.succeeded());
        QVERIFY(f.vm().sessionState().isFollower());
        // The join does not close the declaration (the timer starting shows the session).
        QCOMPARE(f.vm().pendingJoin(), std::optional(other));
    }

    void joiningAPodDropsLeavesOwedToAnotherPod()
    {
        Fixture f;
        f.socket.answerNext(
            ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-1", f.in(900), f.now()), AnyCodable("h-old"))));
        f.vm().showJoinDeclaration(target(f));
        join(f);
        f.connected = false;
        // Leaving while offline cannot reach the server, so the host is noted as a leave still
        // owed.
        TaskProbe<>::start(f.vm().leavePod());
        f.settle();
        QCOMPARE(f.vm().pod().pendingLeaves, QSet<QString>{"h-old"});

        f.connected = true;
        // Clears the one-second guard, which the first join armed.
        f.advance(2s);
        f.socket.answerNext(
            ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-2", f.in(900), f.now()), AnyCodable("h-new"))));
        f.vm().showJoinDeclaration(target(f, 900, 1500, "root-2"));
        join(f);
        // Joining "h-new" replaces the old host and also clears the owed leave to "h-old".
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>("h-new"));
        QVERIFY(f.vm().pod().pendingLeaves.isEmpty());
        // A payload-less "leave_pod" now would take the user out of the new pod.
        f.vm().lobbyDidUpdate(lobby({user("me", "Me")}));
        f.settle();
        // The list covers the whole run, so this also shows that the offline leavePod() above
        // recorded no push.
        QVERIFY(!f.events().contains("leave_pod"));
    }

    void aSignOutWhileTheJoinIsOutDropsItsAnswer()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        f.vm().showJoinDeclaration(target(f));
        join(f);
        // The user is forgotten while push 0 is still open, so the reply that follows belongs to
        // nobody.
        f.vm().forgetUser();
        // A fully usable reply, pod host included: without the sign-out it would have set the
        // follower state, the followed pomo and the pod, which are each checked to be empty below.
        f.socket.answer(
            0,
            ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-1", f.in(900), f.now()), AnyCodable(QString("h1")))));
        f.settle();
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.vm().followed(), std::optional<FollowedPomo>());
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>());
        QVERIFY(!f.vm().isJoining());
    }
};

// These tests need an event loop but no GUI. The moc include that follows is required because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(MenubarViewModelJoiningTest)
#include "tst_MenubarViewModelJoining.moc"
