/*
 * Drives a PresenceStore through snapshots, diffs of joins and leaves, and changes of the
 * signed-in user, and compares the views it hands out with expected ones. Small builders make
 * records that differ in what a case is about, and the data-driven slots feed them in from tables.
 * Several cases reach the same picture by two routes, loaded whole and grown by diffs, since the
 * store has to show the same either way; recompute() turns that idea into the yardstick for the
 * long random run. Stores are local to the slot that uses them, so no state passes from one slot
 * to another.
 */
#include "Networking/Presence/PresenceParser.h"
#include "Networking/Presence/PresenceStore.h"

#include "support/PresenceFixtures.h"

#include <QRandomGenerator>
#include <QtTest/QTest>

using namespace PresenceFixtures;

// Makes the list type known to Qt's meta-type system, so that a test table can hold it as a column
// and QFETCH can read it back. The macro has to stand outside any namespace and ahead of its first
// use.
Q_DECLARE_METATYPE(QList<PresenceEntry>)

namespace {

// The base builder: an empty status becomes "online", so a case may leave the presence out and
// still get an ordinary online person. A status given by the caller is kept as it is.
PresenceEntry record(const QString &userId, std::optional<QString> ref, PresenceState presence = {},
                     const QString &name = QStringLiteral("Name"))
{
    if (presence.status.isEmpty())
        presence.status = QStringLiteral("online");
    // The last member, the privacy, stays empty here; a record carries a setting only once
    // withPrivacy() has added one.
    return PresenceEntry{std::move(ref), User{userId, name, std::move(presence)}, std::nullopt};
}

// The default ref is the same "r" for each call. A later join built with the default therefore
// replaces the person's earlier default record; pass another ref to have both side by side.
PresenceEntry named(const QString &userId, const QString &name, std::optional<QString> ref = QStringLiteral("r"))
{
    return record(userId, std::move(ref), {}, name);
}

// Takes the entry by value and returns the changed copy, so calls can be nested around named()
// inside a map literal.
PresenceEntry withPrivacy(PresenceEntry entry, PresencePrivacy privacy)
{
    entry.privacy = std::move(privacy);
    return entry;
}

QStringList refsOf(const QList<PresenceEntry> &entries)
{
    QStringList refs;
    for (const PresenceEntry &entry : entries)
        refs.append(entry.ref.value_or(QStringLiteral("<none>")));
    return refs;
}

// The views a store built from scratch shows for the same records.
struct Recomputed {
    QList<User> everyone;
    QList<User> users;
};
// Loads the store's current records into a new store through replaceEntries() alone, so the result
// owes nothing to the diffs that led there. It checks the views against the records, not the
// records themselves.
Recomputed recompute(const PresenceStore &store)
{
    PresenceStore fresh;
    // The signed-in user has to be carried over: without it users() would equal everyone(), and
    // the comparison would fail as soon as that user is present.
    fresh.setCurrentUserId(store.currentUserId());
    fresh.replaceEntries(store.entries());
    return {fresh.everyone().toList(), fresh.users().toList()};
}

} // namespace

class TestPresenceStore : public QObject {
    Q_OBJECT

private slots:
    // A new store has no people and no snapshot. The flag is what tells "nothing received yet"
    // from a lobby known to be empty, which is why it is checked beside the empty views.
    void initialState()
    {
        const PresenceStore store;
        QCOMPARE(store.currentUserId(), std::nullopt);
        QVERIFY(!store.hasSnapshot());
        QCOMPARE(store.privacy(), std::nullopt);
        QCOMPARE(store.userCount(), 0);
        QVERIFY(store.everyone().isEmpty());
        QCOMPARE(store.lobby(), LobbyPresence{});
    }

    // Leaves go first, whatever the diff lists: a ref both leaving and joining ends up
    // present once, in its joined form, at the end of the list.
    void sameRefLeavingAndJoiningIsPresentOnceAtTheEnd()
    {
        PresenceStore store;
        store.replaceEntries({{"u", {named("u", "Old", "R"), named("u", "Other", "S")}}});
        store.apply({{"u", {named("u", "New", "R")}}}, {{"u", {named("u", "Old", "R")}}});
        const QList<PresenceEntry> entries = store.entries("u");
        // "S" was second and is now first: the old "R" left its place, and the new one was
        // appended behind "S" rather than put back at the front.
        QCOMPARE(refsOf(entries), QStringList({"S", "R"}));
        QCOMPARE(entries.last().user.name, QStringLiteral("New"));
    }

    // The three record lists belong to one user, "u", before the diff and in its two halves;
    // merge() adds a bystander to each row.
    void merge_data()
    {
        QTest::addColumn<QList<PresenceEntry>>("before");
        QTest::addColumn<QList<PresenceEntry>>("joins");
        QTest::addColumn<QList<PresenceEntry>>("leaves");
        QTest::addColumn<QStringList>("expectedRefs"); // empty: the user is gone

        // Name and user are fixed, so the rows differ by ref alone, which is what joins and leaves
        // are matched on.
        const auto r = [](std::optional<QString> ref) { return named("u", "U", std::move(ref)); };
        QTest::newRow("join appends") << QList{r("a")} << QList{r("b")} << QList<PresenceEntry>{}
                                      << QStringList{"a", "b"};
        QTest::newRow("join with a present ref replaces it and moves to the end")
            << QList{r("a"), r("b"), r("c")} << QList{r("a")} << QList<PresenceEntry>{} << QStringList{"b", "c", "a"};
        QTest::newRow("joins keep the diff's order")
            << QList<PresenceEntry>{} << QList{r("z"), r("y")} << QList<PresenceEntry>{} << QStringList{"z", "y"};
        QTest::newRow("leave removes the matching record")
            << QList{r("a"), r("b"), r("c")} << QList<PresenceEntry>{} << QList{r("b")} << QStringList{"a", "c"};
        QTest::newRow("leave of an unknown ref changes nothing")
            << QList{r("a")} << QList<PresenceEntry>{} << QList{r("x")} << QStringList{"a"};
        QTest::newRow("leave of the last record removes the user")
            << QList{r("a")} << QList<PresenceEntry>{} << QList{r("a")} << QStringList{};
        // One leave without a ref takes out both ref-less records: a, none, b, none becomes a, b.
        // The records that have a ref are untouched.
        QTest::newRow("leave without ref removes only ref-less records")
            << QList{r("a"), r({}), r("b"), r({})} << QList<PresenceEntry>{} << QList{r({})} << QStringList{"a", "b"};
        QTest::newRow("leave and join of different refs")
            << QList{r("a"), r("b")} << QList{r("c")} << QList{r("a")} << QStringList{"b", "c"};
        // The leave empties the user's list before the join fills it again, so the user must come
        // out present with one record and not as gone.
        QTest::newRow("leaving everything and joining again")
            << QList{r("a")} << QList{r("a")} << QList{r("a")} << QStringList{"a"};
        QTest::newRow("leave for a user without records")
            << QList<PresenceEntry>{} << QList<PresenceEntry>{} << QList{r("a")} << QStringList{};
    }

    // Applies one row's diff and checks the records and the view derived from them. The user
    // "other" is in the store throughout and shows that a diff for "u" leaves its neighbours
    // alone.
    void merge()
    {
        QFETCH(QList<PresenceEntry>, before);
        QFETCH(QList<PresenceEntry>, joins);
        QFETCH(QList<PresenceEntry>, leaves);
        QFETCH(QStringList, expectedRefs);

        PresenceStore store;
        PresenceEntryMap initial{{"other", {named("other", "Other")}}};
        // An empty column means that the user has no key in the map, which is a different input
        // from a key with an empty list. The same is done for joins and leaves below.
        if (!before.isEmpty())
            initial.insert("u", before);
        store.replaceEntries(initial);

        PresenceEntryMap joinMap, leaveMap;
        if (!joins.isEmpty())
            joinMap.insert("u", joins);
        if (!leaves.isEmpty())
            leaveMap.insert("u", leaves);
        store.apply(joinMap, leaveMap);

        QCOMPARE(refsOf(store.entries("u")), expectedRefs);
        // A user whose last record left must lose the key too; an empty list left behind would
        // still count as an entry.
        QCOMPARE(store.entries().contains("u"), !expectedRefs.isEmpty());
        QCOMPARE(store.entries("other").size(), 1);
        // The view is sorted by name, and "Other" comes before "U", so the bystander is first
        // whenever both are present.
        const QStringList expectedIds = expectedRefs.isEmpty() ? QStringList({"other"}) : QStringList({"other", "u"});
        QCOMPARE(idsOf(store.everyone()), expectedIds);
    }

    // A diff is no snapshot: joins on a fresh store do not raise the flag, and a leave after a
    // snapshot does not lower it. The current user stays set even though the diff names that very
    // user.
    void applyLeavesCurrentUserAndSnapshotFlagAlone()
    {
        PresenceStore store;
        store.setCurrentUserId("me");
        store.apply({{"me", {named("me", "Me")}}}, {});
        QVERIFY(!store.hasSnapshot());
        QCOMPARE(store.currentUserId(), std::optional<QString>("me"));
        // An empty snapshot still counts as one, so the flag goes up here although nobody is in
        // the lobby.
        store.replaceEntries({});
        store.apply({}, {{"me", {named("me", "Me")}}});
        QVERIFY(store.hasSnapshot());
    }

    // The record that speaks for a person: the highest rank, the earliest among equals.
    void ranking_data()
    {
        // Each row lists the records of one person, and the winner is the index of the one whose
        // user data everyone() must show.
        QTest::addColumn<QList<PresenceEntry>>("records");
        QTest::addColumn<int>("winner");

        const auto rec = [](std::optional<QString> ref, PresenceState state) {
            return record("u", std::move(ref), std::move(state));
        };
        const PresenceState offline{.status = "online", .isOnline = false};
        const PresenceState plain{.status = "online"};
        const PresenceState focusing{.status = "focusing", .pomoStartedAt = at(0), .pomoEndsAt = at(25), .pomoId = "1"};

        QTest::newRow("focusing beats offline") << QList{rec("a", offline), rec("b", focusing)} << 1;
        // Both records also share the ref "a", so no tie-break is left but position. In the diff
        // half of ranking() they arrive in one join list, and index 0 must win there too: two
        // joins of the same list do not replace each other.
        QTest::newRow("equal rank: the earlier record wins") << QList{rec("a", plain), rec("a", plain)} << 0;
        QTest::newRow("offline whatever else it says")
            << QList{rec("a", {.status = "online", .isOnline = false, .pomoEndsAt = at(25), .pomoId = "1"}),
                     rec("b", plain)}
            << 1;
        // The status "away" outweighs the pomo fields, so index 1, which has nothing but "online",
        // wins. Compare the row with "Away" below, where the different spelling does not hold the
        // record back.
        QTest::newRow("away with a pomo ranks below merely online")
            << QList{rec("a", {.status = "away", .pomoEndsAt = at(25), .pomoId = "1"}), rec("b", plain)} << 1;
        QTest::newRow("away above offline") << QList{rec("a", offline), rec("b", {.status = "away"})} << 1;
        // The end lies before at(0) and the record still beats a plain one: the ranking looks at
        // whether a break end is set, not at whether it has passed.
        QTest::newRow("a past break end still ranks on break")
            << QList{rec("a", plain), rec("b", {.status = "online", .breakEndsAt = at(-600)})} << 1;
        QTest::newRow("a pomo end alone is focusing") << QList{rec("a", {.status = "online", .breakEndsAt = at(5)}),
                                                               rec("b", {.status = "x", .pomoEndsAt = at(1)})}
                                                      << 1;
        QTest::newRow("a pomo id alone is focusing, status text aside")
            << QList{rec("a", {.status = "online", .breakEndsAt = at(5)}), rec("b", {.status = "Away", .pomoId = "1"})}
            << 1;
        QTest::newRow("among focusing, the later start wins")
            << QList{rec("a", {.status = "f", .pomoStartedAt = at(5), .pomoId = "1"}),
                     rec("b", {.status = "f", .pomoStartedAt = at(0), .pomoId = "2"})}
            << 0;
        // The start at(-9999) is far earlier than any other in the table, yet it wins, because a
        // missing start ranks below whatever start is given.
        QTest::newRow("a start beats no start")
            << QList{rec("a", {.status = "f", .pomoId = "1"}),
                     rec("b", {.status = "f", .pomoStartedAt = at(-9999), .pomoId = "2"})}
            << 1;
        QTest::newRow("same start: the later end wins")
            << QList{rec("a", {.status = "f", .pomoStartedAt = at(0), .pomoEndsAt = at(25), .pomoId = "1"}),
                     rec("b", {.status = "f", .pomoStartedAt = at(0), .pomoEndsAt = at(50), .pomoId = "1"})}
            << 1;
        // The three records have identical times, so the refs decide: "c" is greater than "b" and
        // "a", which gives index 2 and shows that position comes after the ref.
        QTest::newRow("same times: the greater ref wins")
            << QList{rec("b", focusing), rec("a", focusing), rec("c", focusing)} << 2;
        // "b" is 0x62 and "B" is 0x42, so the lower-case ref is the greater one and index 0 wins.
        QTest::newRow("refs compare by code, upper case first") << QList{rec("b", focusing), rec("B", focusing)} << 0;
        QTest::newRow("no ref ranks as the empty ref") << QList{rec({}, focusing), rec("", focusing)} << 0;
        QTest::newRow("a ref beats no ref") << QList{rec({}, focusing), rec("0", focusing)} << 1;
    }

    // Ranks the records twice, once loaded as a snapshot and once joined by a diff, since the two
    // take different ways into the store.
    void ranking()
    {
        QFETCH(QList<PresenceEntry>, records);
        QFETCH(int, winner);

        // Names are made distinct first. Without that, records that differ only by ref would have
        // equal user data, and a wrong winner would pass the comparison.
        for (qsizetype i = 0; i < records.size(); ++i)
            records[i].user.name = QStringLiteral("record %1").arg(i);
        PresenceStore store;
        store.replaceEntries({{"u", records}});
        QCOMPARE(store.everyone().size(), 1);
        QCOMPARE(store.everyone().first(), records[winner].user);

        // The same records arriving in a diff pick the same winner.
        PresenceStore incremental;
        incremental.apply({{"other", {named("other", "Other")}}}, {});
        incremental.apply({{"u", records}}, {});
        // Index 1 is "u": the bystander's name "Other" sorts before "record 0", as upper case
        // comes before lower case.
        QCOMPARE(incremental.everyone().at(1), records[winner].user);
    }

    void everyoneOrder_data()
    {
        QTest::addColumn<QList<PresenceEntry>>("people");
        QTest::addColumn<QStringList>("expectedIds");

        QTest::newRow("upper case before lower case")
            << QList{named("1", "anna"), named("2", "Bob")} << QStringList{"2", "1"};
        // Ids are compared as text and not as numbers, so "10" stands between "1" and "9".
        QTest::newRow("equal names by id text")
            << QList{named("9", "Sam"), named("10", "Sam"), named("1", "Sam")} << QStringList{"1", "10", "9"};
        QTest::newRow("empty name first") << QList{named("1", "a"), named("2", "")} << QStringList{"2", "1"};
        // Names are ordered by character code, not by the rules of a language: "É" is U+00C9,
        // beyond "Z" at U+005A, so Émile follows Zoe.
        QTest::newRow("accents after plain letters")
            << QList{named("1", QString::fromUtf8("Émile")), named("2", "Zoe"), named("3", "Emil")}
            << QStringList{"3", "2", "1"};
    }

    // Checks the order after one sort of the whole lobby, and again after each person was inserted
    // by a diff of their own.
    void everyoneOrder()
    {
        QFETCH(QList<PresenceEntry>, people);
        QFETCH(QStringList, expectedIds);

        PresenceEntryMap map;
        for (const PresenceEntry &person : people)
            map.insert(person.user.id, {person});
        PresenceStore store;
        store.replaceEntries(map);
        QCOMPARE(idsOf(store.everyone()), expectedIds);

        PresenceStore incremental;
        // People arrive in the order of the row, which differs from the expected one, so an
        // insertion that merely appended would fail.
        for (const PresenceEntry &person : people)
            incremental.apply({{person.user.id, {person}}}, {});
        QCOMPARE(idsOf(incremental.everyone()), expectedIds);
    }

    void renamedPersonMovesToTheirNewPlace()
    {
        PresenceStore store;
        store.replaceEntries({{"1", {named("1", "Ada")}}, {"2", {named("2", "Bea")}}, {"3", {named("3", "Cy")}}});
        // The old record leaves by its ref "r" while the new one joins as "r2", so the person
        // changes name within one diff. Ada was first; Dee belongs behind Cy.
        store.apply({{"1", {named("1", "Dee", "r2")}}}, {{"1", {named("1", "Ada")}}});
        QCOMPARE(idsOf(store.everyone()), QStringList({"2", "3", "1"}));
        QCOMPARE(store.everyone().last().name, QStringLiteral("Dee"));
    }

    // users() is everyone() without the signed-in user, in the same order. The filter has to
    // follow both diffs and a change of that user.
    void usersLeaveOutTheSignedInUser()
    {
        PresenceStore store;
        store.replaceEntries({{"1", {named("1", "Ada")}}, {"2", {named("2", "Bea")}}, {"3", {named("3", "Cy")}}});
        // With nobody signed in there is nobody to leave out, so the two views are equal.
        QCOMPARE(store.users(), store.everyone());

        store.setCurrentUserId("2");
        QCOMPARE(idsOf(store.users()), QStringList({"1", "3"}));
        QCOMPARE(idsOf(store.everyone()), QStringList({"1", "2", "3"}));

        // The signed-in user's own changes keep them out; others' changes come through.
        store.apply({{"2", {named("2", "Aaron", "x")}}, {"4", {named("4", "Bo")}}}, {});
        // User 2 now holds "Bea" under "r" and "Aaron" under "x". The greater ref speaks for them,
        // so they sort as Aaron, ahead of Ada, in everyone() and stay out of users().
        QCOMPARE(idsOf(store.users()), QStringList({"1", "4", "3"}));
        QCOMPARE(idsOf(store.everyone()), QStringList({"2", "1", "4", "3"}));

        // Switching the user brings user 2 back into the view at their sorted place and takes user
        // 3 out, with no new records arriving.
        store.setCurrentUserId("3");
        QCOMPARE(idsOf(store.users()), QStringList({"2", "1", "4"}));
        // An id that matches nobody in the lobby filters nothing.
        store.setCurrentUserId("absent");
        QCOMPARE(store.users(), store.everyone());
    }

    // Follows the signed-in user's own privacy through the ways it can change: naming the user, a
    // diff and a snapshot. The steps build on one store, so their order matters.
    void ownPrivacy()
    {
        const PresencePrivacy hidden{false, {"7"}};
        const PresencePrivacy offline{true, {}};

        // Without a known user no record is the user's own, neither in a diff nor in a
        // snapshot: another person's setting is never taken.
        PresenceStore store;
        // The second of the person's two records carries a setting, and it must still not be taken
        // as the user's own.
        store.apply({{"1", {named("1", "A"), withPrivacy(named("1", "A", "s"), hidden)}}}, {});
        QCOMPARE(store.privacy(), std::nullopt);
        store.replaceEntries({{"1", {withPrivacy(named("1", "A"), hidden)}}, {"me", {named("me", "Me")}}});
        QCOMPARE(store.privacy(), std::nullopt);

        // Once named, the user's records in the picture held count, and only theirs.
        store.setCurrentUserId("me");
        QCOMPARE(store.privacy(), std::nullopt);
        // Signing out first means that the snapshot below arrives with no user known; naming the
        // user afterwards must find the setting among the records already held.
        store.setCurrentUserId(std::nullopt);
        store.replaceEntries(
            {{"1", {withPrivacy(named("1", "A"), hidden)}}, {"me", {withPrivacy(named("me", "Me"), offline)}}});
        store.setCurrentUserId("me");
        QCOMPARE(store.privacy(), std::optional(offline));
        store.setCurrentUserId("1");
        QCOMPARE(store.privacy(), std::optional(hidden));
        store.setCurrentUserId("me");
        store.apply({{"3", {withPrivacy(named("3", "C"), hidden)}}}, {});
        QCOMPARE(store.privacy(), std::optional(offline));

        // A diff without privacy keeps what the store has.
        store.apply({{"2", {named("2", "B")}}}, {});
        QCOMPARE(store.privacy(), std::optional(offline));
        // Built with the default ref, this join replaces the record the user had, and its setting
        // takes the place of the stored one.
        store.apply({{"me", {withPrivacy(named("me", "Me"), hidden)}}}, {});
        QCOMPARE(store.privacy(), std::optional(hidden));
        store.apply({{"me", {withPrivacy(named("me", "Me"), offline)}}}, {});
        QCOMPARE(store.privacy(), std::optional(offline));
        // Leaves say nothing about privacy.
        store.apply({}, {{"me", {named("me", "Me")}}});
        // That leave removed the user's last record, so the setting is remembered by the store
        // itself and no longer backed by a record.
        QCOMPARE(store.privacy(), std::optional(offline));

        // A snapshot takes it from its own records, and clears it when they carry none.
        store.replaceEntries({{"me", {withPrivacy(named("me", "Me"), hidden)}}});
        QCOMPARE(store.privacy(), std::optional(hidden));
        store.replaceEntries({{"me", {named("me", "Me")}}, {"3", {withPrivacy(named("3", "C"), offline)}}});
        QCOMPARE(store.privacy(), std::nullopt);
    }

    // Two degrees of forgetting: markStale() drops the snapshot flag and the privacy but keeps the
    // people and the signed-in user, while reset() empties those as well.
    void staleAndReset()
    {
        PresenceStore store;
        store.setCurrentUserId("me");
        store.replaceEntries({{"me", {withPrivacy(named("me", "Me"), {true, {}})}}, {"1", {named("1", "A")}}});
        QVERIFY(store.hasSnapshot());

        store.markStale();
        QVERIFY(!store.hasSnapshot());
        QCOMPARE(store.privacy(), std::nullopt);
        QCOMPARE(store.currentUserId(), std::optional<QString>("me"));
        // The people stay visible while stale, and the view still leaves out "me".
        QCOMPARE(idsOf(store.users()), QStringList({"1"}));

        store.reset();
        QCOMPARE(store.currentUserId(), std::nullopt);
        QCOMPARE(store.userCount(), 0);
        QVERIFY(store.everyone().isEmpty());
        QVERIFY(store.users().isEmpty());
    }

    // Looks people up through the lobby view: an owner is found by the pomo id a person carries,
    // the current user by the id set in the store.
    void lobbyView()
    {
        PresenceStore store;
        store.replaceEntries({
            {"1", {record("1", "a", {.status = "focusing", .pomoId = "100"}, "Host")}},
            {"2", {record("2", "b", {.status = "focusing", .pomoId = "101", .masterPomoId = "100"}, "Follower")}},
            {"3", {record("3", "c", {.status = "focusing", .masterPomoId = "200"}, "Only master")}},
        });
        LobbyPresence lobby = store.lobby();
        QCOMPARE(lobby.currentUser(), std::nullopt);
        QCOMPARE(lobby.owner("100")->id, QStringLiteral("1"));
        QCOMPARE(lobby.owner("101")->id, QStringLiteral("2"));
        // "200" occurs as a master pomo id alone, and that does not make the person who carries it
        // its owner.
        QCOMPARE(lobby.owner("200"), std::nullopt);
        QCOMPARE(lobby.owner("999"), std::nullopt);

        store.setCurrentUserId("2");
        // The lobby is asked for again after the user changed; the current user then comes from
        // the new view, which still lists the signed-in user among its three people.
        lobby = store.lobby();
        QCOMPARE(lobby.currentUser()->name, QStringLiteral("Follower"));
        QCOMPARE(lobby.users.size(), 3);
        // Being signed in is not enough: a user without a record in the lobby yields no current
        // user.
        store.setCurrentUserId("9");
        QCOMPARE(store.lobby().currentUser(), std::nullopt);
    }

    // From the wire: a leave for someone the lobby never held, and a diff naming one
    // person twice, change nothing for anyone else.
    void diffFromPayload()
    {
        PresenceStore store;
        store.replaceEntries(PresenceParser::parseStateEntries(presenceMap({
            {"1", user({meta("a").name("Ada")})},
            {"2", user({meta("b").name("Bea")})},
        })));
        // The key "2" occurs twice among the joins, and the later one is the one that counts. The
        // person "3" has text where a list of records belongs and must not appear at all.
        const PresenceDiff parsed = PresenceParser::parseDiff(AnyCodable::decode(R"({
            "joins": {"2": {"metas": [{"phx_ref": "b2", "name": "Bea"}]},
                      "2": {"metas": [{"phx_ref": "b3", "name": "Bea again"}]},
                      "3": {"metas": "broken"}},
            "leaves": {"404": {"metas": [{"phx_ref": "z"}]}, "2": {"metas": [{"phx_ref": "b"}]}}
        })"));
        store.apply(parsed);
        QCOMPARE(idsOf(store.everyone()), QStringList({"1", "2"}));
        // The leave took "b", the first of the repeated joins left no trace, and "b3" is what
        // remains.
        QCOMPARE(refsOf(store.entries("2")), QStringList({"b3"}));
        QCOMPARE(store.everyone().at(1).name, QStringLiteral("Bea again"));
        QCOMPARE(refsOf(store.entries("1")), QStringList({"a"}));
    }

    // The views are kept up to date one person at a time. After every diff of a long
    // random run they must equal what a store built from scratch shows, and every
    // lobby handed out earlier must still hold what it held then.
    // The replaced picture is handed out once, and views taken before it keep reading
    // their own records after it is gone.
    void replacedPictureIsHandedOutOnce()
    {
        PresenceStore store;
        QVERIFY(!store.takeReplaced());
        store.replaceEntries({{"u1", {named("u1", "Ada")}}, {"u2", {named("u2", "Bea")}}});
        // The first snapshot replaced nothing that was worth handing out, so there is still
        // nothing to take.
        QVERIFY(!store.takeReplaced());
        const LobbyPresence before = store.lobby();

        store.replaceEntries({{"u2", {named("u2", "Cy")}}});
        std::shared_ptr<const void> replaced = store.takeReplaced();
        QVERIFY(replaced);
        QVERIFY(!store.takeReplaced());
        // Gives up the test's handle on the old picture before the store changes again; the
        // earlier lobby must not depend on it.
        replaced.reset();
        // Shares the ref "r" with Cy's record and so replaces it, which makes the current view
        // differ from both earlier pictures.
        store.apply({{"u2", {named("u2", "Dot")}}}, {});

        QCOMPARE(before.users.toList(), QList<User>({named("u1", "Ada").user, named("u2", "Bea").user}));
        QCOMPARE(store.everyone().toList(), QList<User>({named("u2", "Dot").user}));
    }

    void incrementalViewsMatchRebuiltOnes()
    {
        // The fixed seed makes each run draw the same records, so a failing step can be
        // reproduced. Adding or reordering a draw changes what follows it.
        QRandomGenerator random(7);
        PresenceStore store;
        store.setCurrentUserId(QStringLiteral("u5"));
        // Repeated names, two spellings of one name and an empty name make ties and edge places in
        // the order likely.
        const QStringList names{"Ada", "ada", "Bea", "Cy", "", "Zoe"};
        const QStringList statuses{"online", "away", "focusing"};

        const auto randomRecord = [&](const QString &userId) {
            PresenceState state{.status = statuses[random.bounded(int(statuses.size()))],
                                .isOnline = random.bounded(5) != 0};
            if (random.bounded(2))
                state.pomoEndsAt = at(random.bounded(4));
            if (random.bounded(3) == 0)
                state.breakEndsAt = at(5);
            const QString name = random.bounded(2) ? names[random.bounded(int(names.size()))]
                                                   : QStringLiteral("P%1").arg(random.bounded(100));
            // Three records in four get one of the refs "0" to "3"; the rest have none. So few
            // refs make joins that replace and leaves that match frequent.
            return record(userId, random.bounded(4) ? std::optional(QString::number(random.bounded(4))) : std::nullopt,
                          state, name);
        };
        // Start from a lobby that spans many chunks of the views.
        PresenceEntryMap initial;
        for (int i = 0; i < 300; ++i) {
            const QString userId = QStringLiteral("u%1").arg(i);
            initial.insert(userId, {randomRecord(userId)});
        }
        store.replaceEntries(initial);

        QList<std::pair<LobbyPresence, QList<User>>> handedOut;
        for (int step = 0; step < 1000; ++step) {
            PresenceEntryMap joins, leaves;
            // Now and then a diff too large to move row by row: the lobby is sorted afresh.
            const int touched = step % 100 == 50 ? 400 : 1 + int(random.bounded(3));
            for (int i = 0; i < touched; ++i) {
                // Ids run to u399 while the lobby began with u0 to u299, so diffs also bring
                // newcomers and name people who are not there.
                const QString userId = QStringLiteral("u%1").arg(random.bounded(400));
                if (random.bounded(3) == 0) {
                    leaves[userId].append(randomRecord(userId));
                } else {
                    joins[userId].append(randomRecord(userId));
                }
            }
            // At steps 299, 599 and 899 the store is loaded with its own records instead, and the
            // diff drawn for that step is dropped. Later diffs then work on a freshly built
            // picture.
            if (step % 300 == 299) {
                store.replaceEntries(store.entries());
            } else {
                store.apply(joins, leaves);
            }
            const Recomputed expected = recompute(store);
            QCOMPARE(store.everyone().toList(), expected.everyone);
            QCOMPARE(store.users().toList(), expected.users);
            // Keeps twenty lobbies, from step 0 to step 950, each with a separate list of what it
            // showed then.
            if (step % 50 == 0)
                handedOut.append({store.lobby(), expected.everyone});
        }
        // Compared after the last step, so that each lobby has lived through the later changes
        // made to the store.
        for (const auto &[lobby, users] : handedOut)
            QCOMPARE(lobby.users.toList(), users);
    }

    // A lobby at its bounds (10,000 people, 20,000 records, 16 records a person: written out,
    // so that a bound changed by mistake fails) takes no newcomer and no further record, but
    // the signed-in user's own records always come in; a person's oldest records make way for
    // new ones.
    void diffsStayWithinTheBounds()
    {
        // 10,000 people with 2 records each give exactly 20,000 records, so the snapshot reaches
        // both bounds at once. The signed-in user "me" is not among them.
        const int people = 10'000;
        const int each = 2;
        PresenceStore store;
        store.setCurrentUserId(QStringLiteral("me"));
        PresenceEntryMap full;
        for (int i = 0; i < people; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            for (int r = 0; r < each; ++r)
                full[id].append(named(id, id, QStringLiteral("r%1").arg(r)));
        }
        store.replaceEntries(full);
        QCOMPARE(store.recordCount(), 20'000);

        // A newcomer, a further record and a replaced record; then the user.
        PresenceStore::Overflow overflow = store.apply({{"new", {named("new", "New")}},
                                                        {"p1", {named("p1", "p1", QStringLiteral("extra"))}},
                                                        {"p2", {named("p2", "Renamed", QStringLiteral("r0"))}}},
                                                       {});
        // Left out are "new" and the "extra" record of p1. The record for p2 takes the place of
        // its own "r0", adds nothing to the total and is therefore let in.
        QCOMPARE(overflow.leftOut, 2);
        QVERIFY(store.entries("new").isEmpty());
        QCOMPARE(refsOf(store.entries("p1")), (QStringList{"r0", "r1"}));
        QCOMPARE(refsOf(store.entries("p2")), (QStringList{"r1", "r0"}));
        overflow = store.apply({{"me", {named("me", "Me")}}}, {});
        QCOMPARE(overflow.leftOut, 0);
        // The user's record takes the lobby one over the bound, to 10,001 people.
        QCOMPARE(store.userCount(), people + 1);

        // The user counts too: two leave to make room for one.
        const auto leaving = [](const QString &id) {
            return QList<PresenceEntry>{named(id, id, QStringLiteral("r0")), named(id, id, QStringLiteral("r1"))};
        };
        store.apply({}, {{"p3", leaving("p3")}});
        // After p3 left there are 10,000 people and 19,999 records: room for a record but not for
        // a person, so the newcomer is still refused.
        QCOMPARE(store.apply({{"new", {named("new", "New")}}}, {}).leftOut, 1);
        store.apply({}, {{"p4", leaving("p4")}});
        // With p4 gone as well there are 9,999 people, so the newcomer fits and the count is back
        // at 10,000.
        QCOMPARE(store.apply({{"new", {named("new", "New")}}}, {}).leftOut, 0);
        QCOMPARE(store.userCount(), people);

        // The newest records of a person stay.
        PresenceStore small;
        QList<PresenceEntry> many;
        for (int r = 0; r < 16; ++r)
            many.append(named("u", "U", QStringLiteral("r%1").arg(r)));
        small.replaceEntries({{"u", many}});
        overflow = small.apply({{"u", {named("u", "U", QStringLiteral("newest"))}}}, {});
        // Sixteen records plus one make seventeen, so the oldest, "r0", goes and "r1" becomes the
        // first. It is counted as trimmed, apart from the joins that were left out.
        QCOMPARE(overflow.trimmed, 1);
        QCOMPARE(small.entries("u").size(), 16);
        QCOMPARE(small.entries("u").first().ref, std::optional<QString>("r1"));
        QCOMPARE(small.entries("u").last().ref, std::optional<QString>("newest"));
        QCOMPARE(small.recordCount(), 16);
    }
};

// Runs the slots under a QCoreApplication, without a display. The moc output is included below
// because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestPresenceStore)
#include "tst_PresenceStore.moc"
