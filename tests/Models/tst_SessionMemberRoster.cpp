/*
 * Checks how a roster turns lobby snapshots into the member list of one session. Each call to
 * members picks the people whose own or followed pomo id equals the key, sorts them, and remembers
 * them in the roster. Later calls use that memory to list dropouts as left, so the order of calls
 * within a test matters. A different key, no key or no lobby empties the memory.
 */
#include "Models/SessionMemberRoster.h"

#include <QtTest/QTest>

namespace {

using State = SessionMember::State;

// A person in the lobby. `root` is their own pomo id, `master` the followed session's.
User person(const QString &id, const QString &name, std::optional<QString> pomoId, std::optional<QString> master = {},
            const QString &status = QStringLiteral("focusing"), bool online = true)
{
    // The task label is built from the name, so a test can predict it without passing it in.
    return User{id, name,
                PresenceState{.status = status,
                              .isOnline = online,
                              .taskLabel = QStringLiteral("task of %1").arg(name),
                              .pomoId = std::move(pomoId),
                              .masterPomoId = std::move(master)}};
}

// The current user defaults to "me", and a person with that id is left out of the list. Pass
// std::nullopt to have nobody left out.
LobbyPresence lobbyOf(QList<User> users, std::optional<QString> me = QStringLiteral("me"))
{
    return LobbyPresence{std::move(me), UserList(users), std::nullopt};
}

// Reduces each member to its id, its state and a host mark, in list order, so one comparison
// covers selection, sorting and hosting. A state that is neither Focusing nor Away is written as
// "left".
QStringList rows(const QList<SessionMember> &members)
{
    QStringList result;
    for (const SessionMember &member : members) {
        const char *state = member.state == State::Focusing ? "focusing"
            : member.state == State::Away                   ? "away"
                                                            : "left";
        result.append(QStringLiteral("%1 %2%3").arg(member.id, QLatin1String(state),
                                                    member.isHost ? QStringLiteral(" host") : QString()));
    }
    return result;
}

const QString kKey = QStringLiteral("100");

} // namespace

class TestSessionMemberRoster : public QObject {
    Q_OBJECT

private slots:
    void membersOfTheSession()
    {
        SessionMemberRoster roster;
        const QList<SessionMember> members =
            roster.members(lobbyOf({
                               person("me", "Me", "101", kKey),
                               person("h", "Host", kKey),
                               person("f", "Follower", "102", kKey, "online"),
                               person("a", "Away", "103", kKey, "away"),
                               person("x", "Elsewhere", "200"),
                               person("n", "Nobody", std::nullopt),
                               person("o", "Offline", "104", kKey, "focusing", false),
                               // Follows a session whose root happens to be someone's own pomo id: a
                               // member, never the host.
                               person("m", "Master only", std::nullopt, kKey),
                           }),
                           kKey);
        // Names decide the order among those focusing: Follower, Host, Master only. Away comes
        // last despite its A, because the state ranks first. The offline person is missing rather
        // than left, as this new roster has not seen them before.
        QCOMPARE(rows(members), QStringList({"f focusing", "h focusing host", "m focusing", "a away"}));
        const SessionMember host = members[1];
        QCOMPARE(host, (SessionMember{"h", "Host", State::Focusing, QStringLiteral("task of Host"), true}));
    }

    void withoutACurrentUserTheUserIsListed()
    {
        SessionMemberRoster roster;
        const auto members =
            roster.members(lobbyOf({person("me", "Me", kKey), person("b", "Bo", "1", kKey)}, std::nullopt), kKey);
        // With no current user, "me" is an ordinary person, and the host as well, since their own
        // pomo id equals the key.
        QCOMPARE(rows(members), QStringList({"b focusing", "me focusing host"}));
    }

    void dropoutsStayAsLeftUntilTheSessionChanges()
    {
        SessionMemberRoster roster;
        const User bo = person("b", "Bo", "1", kKey);
        const User cy = person("c", "Cy", "2", kKey);
        // The result is ignored on purpose: this call only makes the roster remember Bo and Cy,
        // without which neither could be listed as left below.
        roster.members(lobbyOf({bo, cy}), kKey);

        // Bo goes offline, Cy switches sessions: both left, without a task label.
        QList<SessionMember> members =
            roster.members(lobbyOf({person("b", "Bo", "1", kKey, "focusing", false), person("c", "Cy", "9")}), kKey);
        QCOMPARE(rows(members), QStringList({"b left", "c left"}));
        // The lobby still supplies a label for Bo, so the roster has to drop it for someone who
        // left.
        QCOMPARE(members[0].taskLabel, std::nullopt);

        // Someone no longer in the lobby at all is not listed.
        members = roster.members(lobbyOf({person("c", "Cy", "9")}), kKey);
        // Bo was seen too, but a left member is listed only while the lobby still holds that
        // person.
        QCOMPARE(rows(members), QStringList({"c left"}));

        // Back again, then gone again.
        QCOMPARE(rows(roster.members(lobbyOf({cy}), kKey)), QStringList({"c focusing"}));
        // Coming back did not use up the memory: Cy turns to left a second time. Al is new and
        // away, which ranks before left.
        QCOMPARE(rows(roster.members(lobbyOf({person("c", "Cy", "9"), person("a", "Al", "3", kKey, "away")}), kKey)),
                 QStringList({"a away", "c left"}));

        // A new key forgets everyone.
        QCOMPARE(rows(roster.members(lobbyOf({person("c", "Cy", "9")}), QStringLiteral("9"))),
                 QStringList({"c focusing host"}));
        // Returning to the first key starts from an empty memory, and Bo is listed because he
        // follows the session now, not because he was seen before.
        QCOMPARE(rows(roster.members(lobbyOf({bo}), kKey)), QStringList({"b focusing"}));
    }

    void noLobbyOrNoKeyForgets_data()
    {
        QTest::addColumn<bool>("dropLobby");
        QTest::newRow("no key") << false;
        QTest::newRow("no lobby") << true;
    }

    void noLobbyOrNoKeyForgets()
    {
        QFETCH(bool, dropLobby);
        SessionMemberRoster roster;
        roster.members(lobbyOf({person("b", "Bo", "1", kKey)}), kKey);
        // Makes sure there is something to forget; otherwise the empty checks below would pass
        // without proving anything.
        QCOMPARE(roster.seen().size(), 1);

        // In the row without a key the lobby still holds Bo as a follower, so the empty result can
        // come only from the missing key.
        const QList<SessionMember> none = dropLobby
            ? roster.members(std::nullopt, kKey)
            : roster.members(lobbyOf({person("b", "Bo", "1", kKey)}), std::nullopt);
        QVERIFY(none.isEmpty());
        QCOMPARE(roster.key(), std::nullopt);
        QVERIFY(roster.seen().isEmpty());
        // Same key as before: Bo, now offline, is not remembered as left.
        QVERIFY(roster.members(lobbyOf({person("b", "Bo", "1", kKey, "focusing", false)}), kKey).isEmpty());
    }

    void statusWordsOtherThanAwayCountAsFocusing()
    {
        SessionMemberRoster roster;
        const auto members =
            roster.members(lobbyOf({person("1", "A", "1", kKey, "online"), person("2", "B", "2", kKey, "Away"),
                                    person("3", "C", "3", kKey, "whatever"), person("4", "D", "4", kKey, "away")}),
                           kKey);
        // Only the exact word "away" gives Away. "Away" with a capital and an unknown word both
        // count as focusing, so a new status word would land there as well.
        QCOMPARE(rows(members), QStringList({"1 focusing", "2 focusing", "3 focusing", "4 away"}));
    }

    void sortedByStateThenLowerCasedNameThenId_data()
    {
        QTest::addColumn<QString>("upperId");
        QTest::addColumn<QString>("lowerId");
        QTest::addColumn<QStringList>("expectedNames");

        // Names equal but for case fall back to the ids.
        QTest::newRow("Alice's id first") << "1"
                                          << "2" << QStringList({"Alice", "alice", "bob", "Aaron"});
        // Swapping the ids swaps the two Alices while their places in the lobby stay the same, so
        // neither letter case nor input order settles the tie.
        QTest::newRow("alice's id first") << "2"
                                          << "1" << QStringList({"alice", "Alice", "bob", "Aaron"});
    }

    void sortedByStateThenLowerCasedNameThenId()
    {
        QFETCH(QString, upperId);
        QFETCH(QString, lowerId);
        QFETCH(QStringList, expectedNames);

        SessionMemberRoster roster;
        // Aaron has to be seen once while online; then the next call, where he is offline, lists
        // him as left instead of leaving him out.
        roster.members(lobbyOf({person("9", "Aaron", "9", kKey)}), kKey);
        const auto members = roster.members(
            lobbyOf({person("3", "bob", "3", kKey), person(upperId, "Alice", upperId, kKey),
                     person(lowerId, "alice", lowerId, kKey), person("9", "Aaron", "9", kKey, "focusing", false)}),
            kKey);
        QStringList names;
        for (const SessionMember &member : members)
            names.append(member.name);
        // Aaron left: after everyone, name aside.
        QCOMPARE(names, expectedNames);
        // By name Aaron would come first. His last place shows that the state is compared before
        // the name.
        QCOMPARE(members.last().state, State::Left);
    }
};

QTEST_GUILESS_MAIN(TestSessionMemberRoster)
#include "tst_SessionMemberRoster.moc"
