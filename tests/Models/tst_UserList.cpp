/*
 * Checks UserList by giving it the same work as a plain QList<User> and demanding the same
 * contents. The main test applies thousands of random edits to both and keeps copies along the
 * way, which are compared only at the end, after the later edits had their chance to disturb them.
 * The others cover the empty list, the binary search and equality.
 */
#include "Models/UserList.h"

#include "support/PresenceFixtures.h"

#include <QRandomGenerator>
#include <QtTest/QTest>

#include <algorithm>

using PresenceFixtures::idsOf;

namespace {

// The id is the number as text, so calling this twice with the same number gives equal users for
// the two lists.
User person(int n)
{
    return User{QString::number(n), QStringLiteral("Person %1").arg(n), PresenceState{.status = "online"}};
}

// The qualified call picks the fixture's version and not this function itself.
QStringList idsOf(const QList<User> &users)
{
    return PresenceFixtures::idsOf(users);
}

} // namespace

class TestUserList : public QObject {
    Q_OBJECT

private slots:
    void emptyList()
    {
        const UserList empty;
        QCOMPARE(empty.size(), 0);
        QVERIFY(empty.isEmpty());
        QVERIFY(empty.begin() == empty.end());
        QCOMPARE(empty.findById("1"), nullptr);
        // Even a predicate that accepts everything must give 0 here, the only position an empty
        // list has.
        QCOMPARE(empty.partitionPoint([](const User &) { return true; }), 0);
        QVERIFY(empty == UserList(QList<User>{}));
    }

    // Random edits against a plain list, across many chunk splits and merges. Every
    // copy taken along the way must keep exactly what it held when it was taken.
    void editsMatchPlainListAndCopiesNeverChange()
    {
        // A fixed seed repeats the same edits on every run, so a failing step can be reached
        // again.
        QRandomGenerator random(20240501);
        UserList list;
        QList<User> reference;
        QList<std::pair<UserList, QStringList>> copies;
        int next = 0;

        for (int step = 0; step < 6000; ++step) {
            // Grow for a while, then shrink to nothing, then grow again.
            const bool growing = (step / 1500) % 2 == 0;
            const int roll = int(random.bounded(10));
            // Growing: rolls 0 to 5 insert, 6 and 7 remove, 8 and 9 replace. Shrinking: 0 and 1
            // insert, the rest remove. An empty list always gets an insert, so the other branches
            // never ask for a random index below zero elements.
            if (reference.isEmpty() || (growing ? roll < 6 : roll < 2)) {
                // The upper bound is exclusive, so the extra 1 allows an insert at the very end.
                const qsizetype at = random.bounded(int(reference.size()) + 1);
                list.insert(at, person(next));
                reference.insert(at, person(next));
                // Numbers are never reused, so comparing ids is enough to notice a wrong, lost or
                // misplaced element.
                ++next;
            } else if (roll < 8 || !growing) {
                const qsizetype at = random.bounded(int(reference.size()));
                list.removeAt(at);
                reference.removeAt(at);
            } else {
                const qsizetype at = random.bounded(int(reference.size()));
                list.replace(at, person(next));
                reference.replace(at, person(next));
                ++next;
            }
            // The ids come from the plain list, not from the copy, so the record is independent of
            // what it later checks.
            if (step % 97 == 0)
                copies.append({list, idsOf(reference)});
            if (step % 53 == 0) {
                QCOMPARE(list.size(), reference.size());
                QCOMPARE(idsOf(list), idsOf(reference));
                if (!reference.isEmpty()) {
                    const qsizetype probe = random.bounded(int(reference.size()));
                    QCOMPARE(list.at(probe).id, reference.at(probe).id);
                    QCOMPARE(list.last().id, reference.last().id);
                }
            }
        }
        QCOMPARE(list.toList(), reference);
        for (const auto &[copy, ids] : copies)
            QCOMPARE(idsOf(copy), ids);
    }

    void partitionPointFindsSortedPosition()
    {
        QList<User> sorted;
        // Only even numbers, padded to five digits so that text order equals number order: "00002"
        // sorts before "00010", where "2" would sort after "10".
        for (int n = 0; n < 1000; n += 2)
            sorted.append(User{QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')), {}, {}});
        const UserList list(sorted);
        // Odd keys fall between ids: 63 and 64 both give position 32, and 129 gives 65. The empty
        // key for -1 gives 0; 999 and 2000 lie past the last id and give 500, the size.
        for (int n : {-1, 0, 1, 2, 63, 64, 127, 128, 129, 500, 997, 998, 999, 2000}) {
            const QString key = n < 0 ? QString() : QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
            const auto expected =
                std::partition_point(sorted.begin(), sorted.end(), [&](const User &user) { return user.id < key; });
            QCOMPARE(list.partitionPoint([&](const User &user) { return user.id < key; }),
                     qsizetype(expected - sorted.begin()));
        }
    }

    void equalityComparesElements()
    {
        const UserList a{person(1), person(2), person(3)};
        UserList b{person(1), person(2)};
        QVERIFY(a != b);
        // The list is now equal to one built in a single step, so the way the elements got in must
        // not matter to equality.
        b.insert(2, person(3));
        QVERIFY(a == b);
        b.replace(1, User{"2", "Renamed", {}});
        QVERIFY(a != b);
        QCOMPARE(a.findById("2")->name, QStringLiteral("Person 2"));
        QCOMPARE(b.findById("2")->name, QStringLiteral("Renamed"));
    }
};

QTEST_GUILESS_MAIN(TestUserList)
#include "tst_UserList.moc"
