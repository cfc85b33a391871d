/*
 * Checks SessionState as a value type, mostly through tables. A row of transition_data holds a
 * starting state, the name of an operation and the expected result; transition() looks the name up
 * in transitions(), calls it and compares, and also checks that the starting value did not change.
 * queries() does the same for the read-only properties, measuring time from the fixed kNow and not
 * from the real clock. The remaining tests cover sharing after the people are emptied and how
 * strict equality is.
 */
#include "Models/SessionState.h"

#include <QtTest/QTest>

#include <functional>

// Lets addColumn and QFETCH carry this type through Qt's metatype system. The macro has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(SessionState)

namespace {

// End times are offsets from this instant and timeRemaining() is given it too, so results are
// exact: a break ending at kNow plus 90 s has 90.0 left.
const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// The default participant "Bo" is also the name that the addParticipant and removeParticipant
// entries work on.
SessionState host(QStringList participants = {"Bo"}, bool locked = false)
{
    return SessionState::Host{"Write", locked, std::move(participants)};
}
// The end lies 600 s after kNow while the next number is 1500, so a remaining time of 600.0 can
// only have come from the end time.
SessionState follower(QStringList peers = {"Cy"})
{
    return SessionState::Follower{"Ada", "Read", kNow.addSecs(600), 1500, std::move(peers)};
}
// Same end and length as ownBreak(); only the name and the member list differ, and those two make
// isPodBreak() expect different answers.
SessionState podBreak()
{
    return SessionState::OnBreak{kNow.addSecs(90), 300, QStringLiteral("Ada"), {{"Bo", PodReadiness::Ready}}};
}
SessionState ownBreak()
{
    return SessionState::OnBreak{kNow.addSecs(90), 300, std::nullopt, {}};
}
// A default-constructed state is the idle one, and rows that end a session or a break expect
// exactly this value.
const SessionState kIdle;

using Transition = std::function<SessionState(const SessionState &)>;

// The table is built on the first call and shared afterwards. Keys must match the operation column
// letter for letter: for an unknown name value() returns an empty std::function, and calling that
// throws.
const QHash<QString, Transition> &transitions()
{
    static const QHash<QString, Transition> table{
        {"startOwnSession", [](const SessionState &s) { return s.startOwnSession("New"); }},
        {"joinSession",
         [](const SessionState &s) { return s.joinSession("Dee", "Mine", kNow.addSecs(60), 600, {"Eve"}); }},
        {"leaveSession", [](const SessionState &s) { return s.leaveSession(); }},
        {"stopOwnSession", [](const SessionState &s) { return s.stopOwnSession(); }},
        {"toggleLock", [](const SessionState &s) { return s.toggleLock(); }},
        {"addParticipant", [](const SessionState &s) { return s.addParticipant("Bo"); }},
        {"removeParticipant", [](const SessionState &s) { return s.removeParticipant("Bo"); }},
        {"withPeople",
         [](const SessionState &s) {
             // Neither name occurs in the fixtures, so replacing the list (Bo becomes Fay, Gus)
             // cannot be mistaken for adding to it.
             return s.withPeople({"Fay", "Gus"});
         }},
        {"withObjective", [](const SessionState &s) { return s.withObjective("Other"); }},
        {"withPodMembers",
         [](const SessionState &s) {
             return s.withPodMembers({{"Hal", PodReadiness::SitOut}});
         }},
        {"endBreak", [](const SessionState &s) { return s.endBreak(); }},
    };
    return table;
}

} // namespace

class TestSessionState : public QObject {
    Q_OBJECT

private slots:
    // For each operation there are rows where it applies and rows where the state must come back
    // unchanged, since calling it in the wrong state is a no-op and not an error.
    void transition_data()
    {
        QTest::addColumn<SessionState>("from");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<SessionState>("expected");

        // Results shared by the rows that begin from a break or from idle: a new own session
        // starts unlocked and with no participants, and nothing of the break carries over.
        const SessionState newHost = SessionState::Host{"New", false, {}};
        const SessionState joined = SessionState::Follower{"Dee", "Mine", kNow.addSecs(60), 600, {"Eve"}};

        // The values must be streamed in the order of the addColumn calls above: from, operation,
        // expected.
        const auto row = [](const char *name, const SessionState &from, const char *operation, const SessionState &to) {
            QTest::newRow(name) << from << QString::fromLatin1(operation) << to;
        };
        // Locked and with a participant on purpose: a restarted session would come out as "New",
        // unlocked and empty, so any restart shows.
        row("start from host keeps everything", host({"Bo"}, true), "startOwnSession", host({"Bo"}, true));
        row("start from follower", follower(), "startOwnSession", follower());
        row("start from break", podBreak(), "startOwnSession", newHost);
        row("start from idle", kIdle, "startOwnSession", newHost);

        row("join from host", host(), "joinSession", host());
        row("join while following keeps the old session", follower(), "joinSession", follower());
        row("join from break", ownBreak(), "joinSession", joined);
        row("join from idle", kIdle, "joinSession", joined);

        row("leave from host", host(), "leaveSession", host());
        row("leave from follower", follower(), "leaveSession", kIdle);
        row("leave from break", podBreak(), "leaveSession", podBreak());
        row("stop from host", host(), "stopOwnSession", kIdle);
        // Leaving ends only a followed session and stopping ends only an own one; the row for
        // leaving as host is the mirror of this.
        row("stop from follower", follower(), "stopOwnSession", follower());
        row("stop from idle", kIdle, "stopOwnSession", kIdle);

        row("lock host", host({"Bo"}, false), "toggleLock", host({"Bo"}, true));
        row("unlock host", host({"Bo"}, true), "toggleLock", host({"Bo"}, false));
        row("lock follower", follower(), "toggleLock", follower());

        // Participants are a list and not a set, so adding "Bo" to {"Bo"} gives two entries, while
        // removal takes out both at once.
        row("add participant, duplicates allowed", host({"Bo"}), "addParticipant", host({"Bo", "Bo"}));
        row("add participant to follower", follower(), "addParticipant", follower());
        row("remove every occurrence", host({"Bo", "Cy", "Bo"}), "removeParticipant", host({"Cy"}));
        row("remove absent name", host({"Cy"}), "removeParticipant", host({"Cy"}));
        row("remove from break", podBreak(), "removeParticipant", podBreak());

        row("people of host", host(), "withPeople", host({"Fay", "Gus"}));
        // The same call replaces the participants of a host but the peers of a follower.
        row("people of follower", follower(), "withPeople", follower({"Fay", "Gus"}));
        row("people of break", podBreak(), "withPeople", podBreak());
        row("objective of host", host(), "withObjective", SessionState::Host{"Other", false, {"Bo"}});
        // Only the objective may differ from follower(): host name, end time, length and peers are
        // written out again to prove they stay.
        row("objective of follower", follower(), "withObjective",
            SessionState::Follower{"Ada", "Other", kNow.addSecs(600), 1500, {"Cy"}});
        row("objective of idle", kIdle, "withObjective", kIdle);

        // The break keeps its end, length and "Ada"; the new list replaces the entry for Bo
        // instead of joining it.
        row("pod members of break", podBreak(), "withPodMembers",
            SessionState::OnBreak{kNow.addSecs(90), 300, QStringLiteral("Ada"), {{"Hal", PodReadiness::SitOut}}});
        row("pod members of host", host(), "withPodMembers", host());
        row("end break", podBreak(), "endBreak", kIdle);
        row("end break of host", host(), "endBreak", host());
    }

    void transition()
    {
        QFETCH(SessionState, from);
        QFETCH(QString, operation);
        QFETCH(SessionState, expected);

        const SessionState before = from;
        const SessionState next = transitions().value(operation)(from);
        QVERIFY(next == expected);
        QVERIFY(from == before); // a transition never changes the value it is called on
    }

    void queries_data()
    {
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<bool>("canStartBlock");
        QTest::addColumn<bool>("isShared");
        QTest::addColumn<bool>("isPodBreak");
        QTest::addColumn<QString>("objective");
        QTest::addColumn<double>("timeRemaining");

        // For a host, sharing depends on the participants: none gives false, one gives true. A
        // host has no end time here, so the remaining time is 0.0.
        QTest::newRow("host alone") << host({}) << false << false << false << "Write" << 0.0;
        QTest::newRow("host with a participant") << host({"Bo"}) << false << true << false << "Write" << 0.0;
        // A follower counts as shared even without peers, because the host is there too.
        QTest::newRow("follower without peers") << follower({}) << false << true << false << "Read" << 600.0;
        // The end is 5 s before kNow, and the expected value is 0.0 and not -5.0: remaining time
        // never goes below zero.
        QTest::newRow("follower past its end")
            << SessionState(SessionState::Follower{"Ada", "Read", kNow.addSecs(-5), 1500, {}}) << false << true << false
            << "Read" << 0.0;
        QTest::newRow("pod break") << podBreak() << true << false << true << "" << 90.0;
        QTest::newRow("own break") << ownBreak() << true << false << false << "" << 90.0;
        QTest::newRow("idle") << kIdle << true << false << false << "" << 0.0;
    }

    void queries()
    {
        QFETCH(SessionState, state);
        QFETCH(bool, canStartBlock);
        QFETCH(bool, isShared);
        QFETCH(bool, isPodBreak);
        QFETCH(QString, objective);
        QFETCH(double, timeRemaining);

        QCOMPARE(state.canStartBlock(), canStartBlock);
        QCOMPARE(state.isShared(), isShared);
        QCOMPARE(state.isPodBreak(), isPodBreak);
        QCOMPARE(state.objective(), objective);
        QCOMPARE(state.timeRemaining(kNow), timeRemaining);
        // Each bool counts as 0 or 1, so a sum of 1 means that exactly one of the four kinds
        // holds.
        QCOMPARE(int(state.isHost()) + int(state.isFollower()) + int(state.isOnBreak()) + int(state.isIdle()), 1);
    }

    void emptyingHostParticipantsEndsSharing()
    {
        // The same call ends sharing for a host but not for a follower, who still shares with the
        // host.
        QVERIFY(!host({"Bo"}).withPeople({}).isShared());
        QVERIFY(follower().withPeople({}).isShared());
    }

    void equalityIsExact()
    {
        QVERIFY(kIdle == SessionState());
        // The order of participants is part of the value: the same two names swapped make a
        // different state.
        QVERIFY(host({"Bo", "Cy"}) != host({"Cy", "Bo"}));
        // There is no tolerance: 1500 against 1500.001 is a difference, and so is an end time one
        // millisecond later (600'001 ms against 600 s) in the next check.
        QVERIFY(follower() != SessionState(SessionState::Follower{"Ada", "Read", kNow.addSecs(600), 1500.001, {"Cy"}}));
        QVERIFY(follower()
                != SessionState(SessionState::Follower{"Ada", "Read", kNow.addMSecs(600'001), 1500, {"Cy"}}));
        QVERIFY(podBreak() != ownBreak());
    }
};

QTEST_GUILESS_MAIN(TestSessionState)
#include "tst_SessionState.moc"
