// What a friend's row shows and says, when it offers "Join", and which friends become
// rows: from Contact values built as presence builds them.

#include "UI/Menubar/Components/ContactRow.h"

#include "Models/SessionState.h"
#include "Models/User.h"

#include <QTest>

// Apart from the test that counts rows in a list, the tests build a User, wrap it in a Contact
// dated at one fixed instant, hand it to ContactRow::make with the user's own session and a
// join-in-flight flag, and compare the fields of the row that comes back. Nothing reads the system
// clock, so the times written into the presence alone decide what is left to count down. Expected
// texts, marks and fractions come from data tables where there are many cases. The metatype
// declaration lets a User travel through those tables as a column.
Q_DECLARE_METATYPE(User)

namespace {

// A constant instant in UTC keeps the results independent of the machine's time zone and of when
// the test runs.
const QDateTime kNow = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// A friend focusing in a session they host, `millisLeft` of 25 minutes left.
User focusing(const QString &id, const QString &name, qint64 millisLeft, const QString &label = QStringLiteral("Draft"))
{
    User user{id, name, PresenceState{}};
    user.presence.pomoId = QStringLiteral("p-") + id;
    user.presence.masterUserId = id;
    // The start is derived from the end so that the pomo spans 1500 s whatever is left: with
    // 600000 ms left it began 900 s before kNow and ends 600 s after it. The ring tests rely on
    // this fixed length as their denominator.
    user.presence.pomoStartedAt = kNow.addMSecs(millisLeft - 1500 * 1000);
    user.presence.pomoEndsAt = kNow.addMSecs(millisLeft);
    user.presence.taskLabel = label;
    return user;
}

User plain(const QString &id, const QString &name, bool online = true)
{
    User user{id, name, PresenceState{}};
    // Nothing else is set, so this friend has neither a pomo nor a break, and the row has no time
    // to show.
    user.presence.isOnline = online;
    return user;
}

Contact contact(const User &user)
{
    return Contact(user, kNow);
}

} // namespace

class ContactRowTest : public QObject {
    Q_OBJECT

private slots:
    void statusAndTimeLeft_data()
    {
        QTest::addColumn<User>("user");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("timeLeft");
        QTest::addColumn<bool>("namePrimary");
        QTest::addColumn<int>("mark");

        // The marks travel as int, so the enum needs no metatype of its own for the table.
        const int ring = int(ContactRow::Mark::Ring);
        const int solid = int(ContactRow::Mark::Solid);
        const int dashed = int(ContactRow::Mark::Dashed);
        // Seconds round up, so 59.2 s reads as a full minute, and below, 0.4 s still reads 0:01: a
        // running pomo does not show 0:00.
        QTest::newRow("59.2 s rounds up") << focusing("1", "Ann", 59200) << "Draft"
                                          << "1:00 left" << true << ring;
        QTest::newRow("0.4 s rounds up") << focusing("1", "Ann", 400) << "Draft"
                                         << "0:01 left" << true << ring;
        QTest::newRow("minutes beyond two digits") <<
            [] {
                User u = focusing("1", "Ann", 95 * 60 * 1000);
                // With 95 minutes left, focusing() would put the start 70 minutes after kNow.
                // Moving it to a minute before kNow makes the pomo one that is already running.
                u.presence.pomoStartedAt = kNow.addSecs(-60);
                return u;
            }() << "Draft"
                                                   << "95:00 left" << true << ring;
        QTest::newRow("no task label") << focusing("1", "Ann", 60000, QString()) << "Focusing"
                                       << "1:00 left" << true << ring;
        // The end falls exactly on kNow. That instant already counts as finished, so the row drops
        // the label, the time and the ring together.
        QTest::newRow("nothing left is no longer focusing") << focusing("1", "Ann", 0) << "Online"
                                                            << "" << true << solid;
        User onBreak = plain("2", "Bo");
        // 125 s is 2:05. A break has a countdown like a pomo but keeps the solid mark, as the ring
        // belongs to focusing.
        onBreak.presence.breakEndsAt = kNow.addSecs(125);
        QTest::newRow("on break") << onBreak << "On break"
                                  << "2:05 left" << true << solid;
        User away = focusing("3", "Cy", 600000);
        // Away outranks a pomo with ten minutes to go: the row loses its time, its ring and its
        // primary name.
        away.presence.status = QStringLiteral("away");
        QTest::newRow("away with a pomo shows no time") << away << "Away"
                                                        << "" << false << solid;
        QTest::newRow("offline") << plain("4", "Di", false) << "Offline"
                                 << "" << false << dashed;
    }

    void statusAndTimeLeft()
    {
        QFETCH(User, user);
        QFETCH(QString, status);
        QFETCH(QString, timeLeft);
        QFETCH(bool, namePrimary);
        QFETCH(int, mark);
        const ContactRow row = ContactRow::make(contact(user), SessionState(), false);
        QCOMPARE(row.statusText, status);
        QCOMPARE(row.timeLeft, timeLeft);
        QCOMPARE(row.namePrimary, namePrimary);
        QCOMPARE(int(row.mark), mark);
    }

    void canJoin_data()
    {
        QTest::addColumn<User>("user");
        QTest::addColumn<SessionState>("session");
        QTest::addColumn<bool>("joining");
        QTest::addColumn<bool>("canJoin");

        // The base case meets every condition for joining; the rows below change one thing at a
        // time, so a failure points at the condition that broke.
        const User running = focusing("1", "Ann", 600000);
        QTest::newRow("idle user") << running << SessionState() << false << true;
        // Only hosting or following blocks a join on the user's side; a break of their own does
        // not.
        QTest::newRow("user on a break") << running << SessionState(SessionState::OnBreak{}) << false << true;
        QTest::newRow("user hosts") << running << SessionState(SessionState::Host{}) << false << false;
        QTest::newRow("user follows") << running << SessionState(SessionState::Follower{}) << false << false;
        QTest::newRow("a join in flight") << running << SessionState() << true << false;
        User withheld = running;
        // Joining needs both the host's id and the session's id. Each is cleared in its own copy,
        // so neither can stand in for the other.
        withheld.presence.masterUserId.reset();
        QTest::newRow("host withheld") << withheld << SessionState() << false << false;
        User noId = running;
        noId.presence.pomoId.reset();
        QTest::newRow("no session id") << noId << SessionState() << false << false;
        QTest::newRow("no pomo") << plain("2", "Bo") << SessionState() << false << false;
        // Neither the away status nor being offline takes part in the decision. A maintainer who
        // hides the time for an away friend must still leave the offer to join.
        User away = running;
        away.presence.status = QStringLiteral("away");
        QTest::newRow("away friend's running pomo") << away << SessionState() << false << true;
        User offline = running;
        offline.presence.isOnline = false;
        QTest::newRow("offline friend's running pomo") << offline << SessionState() << false << true;
    }

    void canJoin()
    {
        QFETCH(User, user);
        QFETCH(SessionState, session);
        QFETCH(bool, joining);
        QFETCH(bool, canJoin);
        const ContactRow row = ContactRow::make(contact(user), session, joining);
        QCOMPARE(row.canJoin, canJoin);
        // Comparing with canJoin checks both directions: the suffix is there when joining is
        // offered and absent when it is not. The spoken role has to agree, or a screen reader
        // would announce a button that does nothing, or plain text that can be pressed.
        QCOMPARE(row.accessibleName.endsWith(QStringLiteral(", Join")), canJoin);
        QCOMPARE(row.spokenRole(), canJoin ? QAccessible::Button : QAccessible::StaticText);
    }

    void spokenLabel()
    {
        // 12 * 60 + 5 is 725 s, which is spoken in words instead of the 12:05 form.
        User user = focusing("1", "Friend B", (12 * 60 + 5) * 1000, QStringLiteral("Writing a report"));
        QCOMPARE(ContactRow::make(contact(user), SessionState(), false).accessibleName,
                 QStringLiteral("Friend B, Writing a report, 12 minutes 5 seconds left, Join"));
        // Parts without a value are left out along with their commas, so an offline friend is
        // spoken as name and status only.
        QCOMPARE(ContactRow::make(contact(plain("2", "Bo", false)), SessionState(), false).accessibleName,
                 QStringLiteral("Bo, Offline"));
    }

    // The share left, in steps of 1/120 of the circle: the seconds between two steps draw
    // the same ring.
    void ringShowsTheShareLeft_data()
    {
        QTest::addColumn<qint64>("millisLeft");
        QTest::addColumn<double>("fraction");
        // 900 s of 1500 s is 0.6, which is exactly step 72 of 120.
        QTest::newRow("15 of 25 minutes") << qint64(15 * 60 * 1000) << 0.6;
        // 1499 / 1500 * 120 is 119.92, which rounds to 120, so the ring still looks full.
        QTest::newRow("a second gone") << qint64(1499 * 1000) << 1.0;
        // A step is 12.5 s of 25 minutes; half-way between two steps rounds to the nearer.
        QTest::newRow("6.3 s short of half") << qint64(743700) << 59.0 / 120;
        QTest::newRow("6.2 s short of half") << qint64(743800) << 0.5;
    }
    void ringShowsTheShareLeft()
    {
        QFETCH(qint64, millisLeft);
        QFETCH(double, fraction);
        const ContactRow row = ContactRow::make(contact(focusing("1", "Ann", millisLeft)), SessionState(), false);
        QCOMPARE(row.ringFraction, fraction);
        // Without a pomo there is no length to divide by, and the fraction has to be plain zero.
        QCOMPARE(ContactRow::make(contact(plain("2", "Bo")), SessionState(), false).ringFraction, 0.0);
    }

    void shownRowsAndOthersOnline_data()
    {
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("offline");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("others");
        QTest::newRow("none") << 0 << 0 << 0 << 0;
        QTest::newRow("one") << 1 << 0 << 1 << 0;
        QTest::newRow("three") << 3 << 0 << 3 << 0;
        QTest::newRow("four online") << 4 << 0 << 3 << 1;
        QTest::newRow("five online") << 5 << 0 << 3 << 2;
        // Offline friends can fill the three places but are not counted among the others: here
        // three online friends take them all, and the two left over are offline, so the count is
        // 0.
        QTest::newRow("three online, two offline") << 3 << 2 << 3 << 0;
        QTest::newRow("one online, two offline") << 1 << 2 << 3 << 0;
        // 150 online less the 3 shown gives 147; the 50 offline friends do not matter.
        QTest::newRow("two hundred") << 150 << 50 << 3 << 147;
    }

    void shownRowsAndOthersOnline()
    {
        QFETCH(int, online);
        QFETCH(int, offline);
        QFETCH(int, shown);
        QFETCH(int, others);
        // Online friends come first in the circle, as the model orders it.
        QList<Contact> circle;
        for (int i = 0; i < online + offline; ++i)
            circle.append(contact(plain(QString::number(i), QStringLiteral("F%1").arg(i), i < online)));
        QCOMPARE(ContactRow::shown(circle).size(), shown);
        QCOMPARE(ContactRow::othersOnlineCount(circle), others);
    }
};

QTEST_GUILESS_MAIN(ContactRowTest)
#include "tst_ContactRow.moc"
