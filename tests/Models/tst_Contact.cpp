/*
 * Checks how a Contact is derived from a user's presence at a given moment and how it changes as
 * time is fed to it. friendWith wraps a presence in a fixed user, the constructor weighs its end
 * times against kNow, and status() then follows from the online flag, the away word, the pomo and
 * the break. tick moves an existing contact forward and lets the pomo and the break run out. Times
 * are offsets from one fixed instant, so the expected seconds do not depend on the wall clock.
 */
#include "Models/Contact.h"
#include "Models/User.h"

#include "support/PresenceFixtures.h"

#include <QtTest/QTest>

#include <algorithm>

// Makes the type known to Qt's metatype system, through which QTest stores the values of a data
// column and QFETCH reads them back.
Q_DECLARE_METATYPE(PresenceState)
Q_DECLARE_METATYPE(Contact::Status)

namespace {

const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// An empty status becomes "online", so a row names only the fields it is about. The presence is
// taken by value: the caller's copy keeps its empty status.
User friendWith(PresenceState presence)
{
    if (presence.status.isEmpty())
        presence.status = QStringLiteral("online");
    return User{"42", "Ada", std::move(presence)};
}

} // namespace

class TestContact : public QObject {
    Q_OBJECT

private slots:
    void fromPresence_data()
    {
        QTest::addColumn<PresenceState>("presence");
        QTest::addColumn<Contact::Status>("status");
        QTest::addColumn<bool>("hasPomo");
        QTest::addColumn<bool>("hasBreak");
        QTest::addColumn<double>("breakTimeRemaining");

        const QDateTime soon = kNow.addSecs(120);
        QTest::newRow("online") << PresenceState{} << Contact::Status::Online << false << false << 0.0;
        QTest::newRow("away with a running pomo") << PresenceState{.status = "away", .pomoEndsAt = soon, .pomoId = "1"}
                                                  << Contact::Status::Away << true << false << 0.0;
        // Being offline decides the status but does not erase the break: it is still stored, with
        // its 120 seconds left.
        QTest::newRow("offline with a future break") << PresenceState{.isOnline = false, .breakEndsAt = soon}
                                                     << Contact::Status::Offline << false << true << 120.0;
        // There is no pomo id here, so a future end time is enough to make a pomo.
        QTest::newRow("offline with a running pomo")
            << PresenceState{.isOnline = false, .pomoEndsAt = soon} << Contact::Status::Offline << true << false << 0.0;
        QTest::newRow("focusing") << PresenceState{.pomoEndsAt = soon, .pomoId = "1"} << Contact::Status::Focusing
                                  << true << false << 0.0;
        // The id alone makes no pomo, as there is no end time, yet it is enough to discard the
        // break. The contact ends up with neither and is plainly online.
        QTest::newRow("a pomo id excludes the break")
            << PresenceState{.pomoId = "1", .breakEndsAt = soon} << Contact::Status::Online << false << false << 0.0;
        // An end has to lie strictly after the current time; one equal to kNow already counts as
        // over. The row for an ended pomo below holds the same boundary.
        QTest::newRow("a break ending now is no break")
            << PresenceState{.breakEndsAt = kNow} << Contact::Status::Online << false << false << 0.0;
        QTest::newRow("on break") << PresenceState{.breakEndsAt = soon} << Contact::Status::OnBreak << false << true
                                  << 120.0;
        QTest::newRow("a pomo that ended is no pomo")
            << PresenceState{.pomoEndsAt = kNow, .pomoId = "1"} << Contact::Status::Online << false << false << 0.0;
        QTest::newRow("a pomo id without an end is no pomo")
            << PresenceState{.pomoStartedAt = kNow, .pomoId = "1"} << Contact::Status::Online << false << false << 0.0;
        // The status word is matched exactly. Any folding of case would turn this row into Away.
        QTest::newRow("status Away in capitals is not away")
            << PresenceState{.status = "Away"} << Contact::Status::Online << false << false << 0.0;
    }

    void fromPresence()
    {
        QFETCH(PresenceState, presence);
        QFETCH(Contact::Status, status);
        QFETCH(bool, hasPomo);
        QFETCH(bool, hasBreak);
        QFETCH(double, breakTimeRemaining);

        const Contact contact(friendWith(presence), kNow);
        QCOMPARE(contact.id, QStringLiteral("42"));
        QCOMPARE(contact.name, QStringLiteral("Ada"));
        QCOMPARE(contact.status(), status);
        QCOMPARE(contact.currentPomo.has_value(), hasPomo);
        QCOMPARE(contact.breakEndsAt.has_value(), hasBreak);
        QCOMPARE(contact.breakTimeRemaining, breakTimeRemaining);
        // Compared with the row's own presence, where the status may still be empty; that is as
        // much "not away" as the "online" filled in by friendWith.
        QCOMPARE(contact.isAway, presence.status == u"away");
        QCOMPARE(contact.isOnline, presence.isOnline);
    }

    void pomoFromPresence()
    {
        const Contact host(friendWith({.pomoStartedAt = kNow.addSecs(-600),
                                       .pomoEndsAt = kNow.addSecs(30),
                                       .taskLabel = "Read",
                                       .pomoId = "7"}),
                           kNow);
        QVERIFY(host.currentPomo);
        // The total spans start to end: 600 seconds behind kNow plus 30 ahead of it.
        QCOMPARE(host.currentPomo->totalDuration, 630.0);
        QCOMPARE(host.currentPomo->timeRemaining, 30.0);
        QCOMPARE(host.currentPomo->hostName, QStringLiteral("Ada"));
        QCOMPARE(host.currentPomo->activity, QStringLiteral("Read"));
        QCOMPARE(host.currentPomo->serverID, std::optional<QString>("7"));
        // With no master in the presence, the contact's own pomo id is also the root and the
        // contact's own name is the host.
        QCOMPARE(host.currentPomo->rootServerID, std::optional<QString>("7"));
        QVERIFY(host.currentPomo->isHostWithheld);
        QCOMPARE(host.currentPomo->endsAt, std::optional<QDateTime>(kNow.addSecs(30)));
        QVERIFY(host.currentPomo->participants.isEmpty());

        const Contact noStart(friendWith({.pomoEndsAt = kNow.addMSecs(30'500)}), kNow);
        // Without a start time the total falls back to what is left at construction. The half
        // second shows that milliseconds are not rounded away.
        QCOMPARE(noStart.currentPomo->totalDuration, 30.5);
        QCOMPARE(noStart.currentPomo->timeRemaining, 30.5);
        QCOMPARE(noStart.currentPomo->activity, QString());
        QCOMPARE(noStart.currentPomo->serverID, std::nullopt);

        const Contact follower(friendWith({.pomoEndsAt = kNow.addSecs(30),
                                           .pomoId = "8",
                                           .masterPomoId = "7",
                                           .masterUserId = "41",
                                           .masterName = "Grace"}),
                               kNow);
        // A follower takes the host's name and the root id from the master fields, while serverID
        // stays the follower's own: 8 under root 7.
        QCOMPARE(follower.currentPomo->hostName, QStringLiteral("Grace"));
        QCOMPARE(follower.currentPomo->rootServerID, std::optional<QString>("7"));
        QCOMPARE(follower.currentPomo->serverID, std::optional<QString>("8"));
        QVERIFY(!follower.currentPomo->isHostWithheld);
    }

    void tickRunsOutThePomoAndTheBreak()
    {
        Contact focusing(friendWith({.pomoEndsAt = kNow.addSecs(30), .pomoId = "1"}), kNow);
        // tick gets the current time, not the time elapsed. The end at 30 seconds minus a clock at
        // 10 leaves 20; at 31 the result is held at 0, not -1.
        focusing.tick(kNow.addSecs(10));
        QCOMPARE(focusing.currentPomo->timeRemaining, 20.0);
        QCOMPARE(focusing.status(), Contact::Status::Focusing);
        focusing.tick(kNow.addSecs(31));
        QVERIFY(focusing.currentPomo); // kept, with nothing left
        QCOMPARE(focusing.currentPomo->timeRemaining, 0.0);
        // The pomo is still set here, so the status has to depend on its remaining time and not on
        // its mere presence.
        QCOMPARE(focusing.status(), Contact::Status::Online);

        // A pomo run out with a break still ahead falls back to the break.
        Contact both("42", "Ada", Pomo("Ada", "", 60, 1.0), true, false, std::nullopt, kNow.addSecs(60), kNow);
        QCOMPARE(both.status(), Contact::Status::Focusing);
        // This pomo has no end time, so a tick takes one second off whatever the clock says: 1.0
        // becomes 0. The break follows the clock instead, 60 - 2 = 58.
        both.tick(kNow.addSecs(2));
        QCOMPARE(both.status(), Contact::Status::OnBreak);
        QCOMPARE(both.breakTimeRemaining, 58.0);
        both.tick(kNow.addSecs(60));
        // A break that has run out is cleared, unlike the pomo, which stays with nothing left.
        QCOMPARE(both.breakEndsAt, std::nullopt);
        QCOMPARE(both.breakTimeRemaining, 0.0);
        QCOMPARE(both.status(), Contact::Status::Online);
    }

    void memberwiseDropsABreakThatIsNotAhead()
    {
        const Contact past("1", "A", std::nullopt, true, false, std::nullopt, kNow.addSecs(-1), kNow);
        QCOMPARE(past.breakEndsAt, std::nullopt);
        QCOMPARE(past.breakTimeRemaining, 0.0);
        // Unlike presence, the memberwise form does not look at pomo ids.
        const Contact ahead("1", "A", Pomo("A", "", 60), true, false, std::nullopt, kNow.addSecs(5), kNow);
        QCOMPARE(ahead.breakTimeRemaining, 5.0);
    }

    void statusOrder()
    {
        using S = Contact::Status;
        // The enumerators' order is the sort order of contacts, so inserting or moving one changes
        // how they are ranked.
        QVERIFY(S::Offline < S::Away && S::Away < S::Online && S::Online < S::OnBreak && S::OnBreak < S::Focusing);
        QList<S> statuses{S::Online, S::Focusing, S::Offline, S::OnBreak, S::Away};
        // std::greater sorts downwards and puts those who are focusing first.
        std::sort(statuses.begin(), statuses.end(), std::greater<>());
        QCOMPARE(statuses, QList<S>({S::Focusing, S::OnBreak, S::Online, S::Away, S::Offline}));
        QSet<S> set(statuses.begin(), statuses.end());
        QCOMPARE(set.size(), 5);
    }

    void rebuiltContactsAreEqualOnlyWithoutAPomo()
    {
        const User plain = friendWith({.breakEndsAt = kNow.addSecs(60)});
        QVERIFY(Contact(plain, kNow) == Contact(plain, kNow));
        const User focusing = friendWith({.pomoEndsAt = kNow.addSecs(60), .pomoId = "1"});
        // Each Pomo built without an id gets a new one, and equality includes it. Two contacts
        // from the same user and moment therefore differ as soon as they carry a pomo, so
        // inequality alone does not show that a presence changed.
        QVERIFY(Contact(focusing, kNow) != Contact(focusing, kNow));
    }
};

QTEST_GUILESS_MAIN(TestContact)
#include "tst_Contact.moc"
