// The friends list model: what it takes from presence, its groups, its change notices
// and its tick, checked by QAbstractItemModelTester throughout.

#include "UI/Menubar/Components/ContactsViewModel.h"

#include "Networking/Channel/PhoenixSocket.h"
#include "support/PhoenixSocketHarness.h"
#include "support/PresenceFixtures.h"
#include "support/VirtualClock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Group = ContactsViewModel::Group;
using Json = nlohmann::json;

namespace {

// Serves both as the base of the timestamps below and as the fixture's starting time, so an offset
// such as 90 s in a builder is also the time remaining at the start of a test.
const QDateTime kNow = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

User online(const QString &id, const QString &name)
{
    // A default PresenceState counts as online with no pomo or break; the builders below change
    // only what sets their friend apart.
    return User{id, name, PresenceState{}};
}

User focusing(const QString &id, const QString &name, int secondsLeft, const QString &label = QStringLiteral("Draft"))
{
    User user = online(id, name);
    user.presence.pomoId = QStringLiteral("p-") + id;
    // The start stays 600 s before kNow, so the total length grows with the time left: 90 s left
    // makes a pomo of 690 s. With 0 s left the pomo ends at kNow and is already over.
    user.presence.pomoStartedAt = kNow.addSecs(-600);
    user.presence.pomoEndsAt = kNow.addSecs(secondsLeft);
    user.presence.taskLabel = label;
    return user;
}

User offline(const QString &id, const QString &name)
{
    User user = online(id, name);
    user.presence.isOnline = false;
    return user;
}

// A user object of a presence map with one record.
Json record(const char *name, const char *ref)
{
    Json meta = {{"phx_ref", ref}, {"name", name}};
    // Json::array makes the list explicit. With bare braces the JSON library chooses between an
    // object and an array from what the braces hold.
    return {{"metas", Json::array({meta})}};
}

QStringList idsOf(const QList<Contact> &contacts)
{
    // Comparing ids alone checks membership and order in one step and leaves the other fields to
    // the tests that look at them.
    QStringList ids;
    for (const Contact &contact : contacts)
        ids.append(contact.id);
    return ids;
}

// A model on a settable clock and virtual timers, watched by the model tester.
struct Fixture {
    // Members are built in the order they are declared, so the clock exists before the model asks
    // it for a scheduler, and the model before the tester watches it. Destruction runs the other
    // way. Reordering the members would break both, and the lambda ties the model to this very
    // object.
    Fixture()
        : model([this] { return now; }, clock.repeatingScheduler())
        , tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }

    // Wall time and timer time are separate: advancing the clock fires timers but leaves this
    // value alone, so a test that needs both must move both.
    QDateTime now = kNow;
    VirtualClock clock;
    ContactsViewModel model;
    QAbstractItemModelTester tester;
};

} // namespace

// Most tests play the part of the presence source, calling presenceDidUpdate, userDidJoin,
// userDidLeave or tick directly and then reading back lists, rows and signals; the last one lets a
// socket make those calls. Two views of the same friends are checked side by side: the rows, which
// keep their places as statuses change, and the groups, which a friend moves between. The snapshot
// flag decides whether an empty list means that nobody is there or that nothing is known yet.
class ContactsViewModelTest : public QObject {
    Q_OBJECT

private slots:
    void snapshotFlagDecidesWhatIsShown_data()
    {
        QTest::addColumn<bool>("hasSnapshot");
        QTest::addColumn<int>("users");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("emptyState");
        // Without a snapshot the people handed over are not shown, and the list does not claim to
        // be empty either: unknown is kept apart from nobody.
        QTest::newRow("no picture, people") << false << 2 << QStringList() << false;
        QTest::newRow("no picture, nobody") << false << 0 << QStringList() << false;
        QTest::newRow("picture, nobody") << true << 0 << QStringList() << true;
        // Id 9 stays ahead of id 3, so the list is not sorted by id.
        QTest::newRow("picture, people in the given order") << true << 2 << QStringList{"9", "3"} << false;
    }

    void snapshotFlagDecidesWhatIsShown()
    {
        QFETCH(bool, hasSnapshot);
        QFETCH(int, users);
        QFETCH(QStringList, shown);
        QFETCH(bool, emptyState);
        Fixture f;
        // Before presence has said anything the model must not announce that there are no friends.
        QVERIFY(!f.model.showsEmptyState());
        const UserList all{online("9", "Ann"), online("3", "Bob")};
        // The count from the table serves only as a switch between both people and nobody.
        f.model.presenceDidUpdate(users ? all : UserList(), hasSnapshot);
        QCOMPARE(idsOf(f.model.friends()), shown);
        QCOMPARE(f.model.rowCount(), shown.size());
        QCOMPARE(f.model.hasSnapshot(), hasSnapshot);
        QCOMPARE(f.model.showsEmptyState(), emptyState);
    }

    void friendsAreSortedIntoThreeGroups()
    {
        Fixture f;
        User awayInPomo = focusing("4", "Dan", 600);
        // The group names mislead here: a friend whose status is away lands in the idle group,
        // while the away group holds the offline ones.
        awayInPomo.presence.status = QStringLiteral("away");
        User onBreak = online("5", "Eve");
        onBreak.presence.breakEndsAt = kNow.addSecs(120);
        User offlineInPomo = focusing("6", "beta", 600);
        // Being offline outranks a running pomo, so this friend is sorted by name among the
        // offline ones and not listed as active.
        offlineInPomo.presence.isOnline = false;
        f.model.presenceDidUpdate(UserList{focusing("1", "Ann", 600), focusing("2", "Bob", 0), online("3", "Cyd"),
                                           awayInPomo, onBreak, offlineInPomo, offline("8", "alpha"),
                                           offline("7", "Alpha"), offline("11", "alpha")},
                                  true);

        QCOMPARE(idsOf(f.model.activeFriends()), QStringList{"1"});
        // Four different reasons lead to the same group: a pomo with nothing left, plain presence,
        // an away status and a break.
        QCOMPARE(idsOf(f.model.idleFriends()), (QStringList{"2", "3", "4", "5"}));
        // By name by code point (upper case first), equal names by id.
        QCOMPARE(idsOf(f.model.awayFriends()), (QStringList{"7", "11", "8", "6"}));
        // The circle is the three groups joined in the order active, idle, away. Ids compare as
        // text, which is why 11 precedes 8 for the two friends named alpha.
        QCOMPARE(idsOf(f.model.circleFriends()), (QStringList{"1", "2", "3", "4", "5", "7", "11", "8", "6"}));
        QCOMPARE(f.model.activeCount(), 1);
        QCOMPARE(f.model.idleCount(), 4);

        const auto statusOf = [&](int row) { return f.model.data(f.model.index(row), ContactsViewModel::StatusRole); };
        // Status is finer than group: rows 1, 3 and 4 are all idle, yet they report Online, Away
        // and OnBreak.
        QCOMPARE(statusOf(1), QVariant(int(ContactsViewModel::Status::Online)));
        QCOMPARE(statusOf(3), QVariant(int(ContactsViewModel::Status::Away)));
        QCOMPARE(statusOf(4), QVariant(int(ContactsViewModel::Status::OnBreak)));
        QCOMPARE(statusOf(5), QVariant(int(ContactsViewModel::Status::Offline)));
        // An offline row has status Offline but group Away, so code that reads one role must not
        // take its Away for the other's.
        QCOMPARE(f.model.data(f.model.index(5), ContactsViewModel::GroupRole), QVariant(int(Group::Away)));
    }

    void rowsCarryWhatTheListShows()
    {
        Fixture f;
        User follower = focusing("1", "Ann", 90, QStringLiteral("Essay"));
        follower.presence.masterName = QStringLiteral("Bob");
        follower.presence.masterUserId = QStringLiteral("2");
        f.model.presenceDidUpdate(UserList{follower}, true);
        const QModelIndex row = f.model.index(0);
        QCOMPARE(row.data(ContactsViewModel::IdRole), QVariant("1"));
        QCOMPARE(row.data(Qt::DisplayRole), QVariant("Ann"));
        QCOMPARE(row.data(ContactsViewModel::TaskLabelRole), QVariant("Essay"));
        QCOMPARE(row.data(ContactsViewModel::HostNameRole), QVariant("Bob"));
        QCOMPARE(row.data(ContactsViewModel::TimeRemainingRole), QVariant(90.0));
        // The total is the whole pomo from start to end, 600 s gone plus 90 s left, and not what
        // remains.
        QCOMPARE(row.data(ContactsViewModel::TotalDurationRole), QVariant(690.0));
        QCOMPARE(row.data(ContactsViewModel::GroupRole), QVariant(int(Group::Active)));
        QVERIFY(f.model.roleNames().values().contains("timeRemaining"));
    }

    void samePeopleChangeRowsOtherPeopleReset()
    {
        Fixture f;
        f.model.presenceDidUpdate(UserList{online("1", "Ann"), online("2", "Bob")}, true);
        // The spies are attached after the first update, so they count only what the later ones
        // cause.
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&f.model, &QAbstractItemModel::dataChanged);
        QSignalSpy friends(&f.model, &ContactsViewModel::friendsChanged);

        // Nothing new: no row changes, one notice of the list all the same.
        f.model.presenceDidUpdate(UserList{online("1", "Ann"), online("2", "Bob")}, true);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(friends.size(), 1);

        User away = online("2", "Bob");
        away.presence.status = QStringLiteral("away");
        f.model.presenceDidUpdate(UserList{online("1", "Ann"), away}, true);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        // First and last index are both row 1: the notice covers Bob alone, and Ann's unchanged
        // row is not redrawn.
        QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.at(0).at(1).toModelIndex().row(), 1);

        // One friend has left and another has arrived, so the old rows cannot be matched to the
        // new list and the model resets. Status changes of the same people must not take this
        // path, because a reset discards a view's selection and indexes.
        f.model.presenceDidUpdate(UserList{online("3", "Cyd"), online("1", "Ann")}, true);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(idsOf(f.model.friends()), (QStringList{"3", "1"}));
    }

    void friendsChangeBeforeTheFlagAndTheEmptyStateIsAnnouncedOnce()
    {
        Fixture f;
        QStringList order;
        // All three signals write into one list, which records their relative order; separate
        // spies would give only counts.
        connect(&f.model, &ContactsViewModel::friendsChanged, this, [&] { order.append("friends"); });
        connect(&f.model, &ContactsViewModel::hasSnapshotChanged, this, [&] { order.append("snapshot"); });
        connect(&f.model, &ContactsViewModel::showsEmptyStateChanged, this, [&] { order.append("empty"); });

        f.model.presenceDidUpdate(UserList{online("1", "Ann")}, true);
        // The list was not in its empty state before and is not now, so that signal stays silent.
        QCOMPARE(order, (QStringList{"friends", "snapshot"}));
        order.clear();
        // The picture goes stale: the list empties without a moment of "no friends".
        f.model.presenceDidUpdate(UserList{online("1", "Ann")}, false);
        QCOMPARE(order, (QStringList{"friends", "snapshot"}));
        QVERIFY(f.model.friends().isEmpty());
        order.clear();
        // This time the flag turns true over an empty list, which makes the empty state true. The
        // friends signal fires although the list was empty before as well: it marks the update,
        // not a difference.
        f.model.presenceDidUpdate(UserList(), true);
        QCOMPARE(order, (QStringList{"friends", "snapshot", "empty"}));
        order.clear();
        f.model.presenceDidUpdate(UserList(), false);
        QCOMPARE(order, (QStringList{"friends", "snapshot", "empty"}));
    }

    void tickCountsDownAndMovesFinishedFriends()
    {
        Fixture f;
        f.model.presenceDidUpdate(UserList{online("1", "Ann"), focusing("2", "Bob", 2)}, true);
        QCOMPARE(idsOf(f.model.activeFriends()), QStringList{"2"});
        QSignalSpy changes(&f.model, &QAbstractItemModel::dataChanged);

        // The instant is passed in, so this test needs neither the wall clock nor the timer. Bob's
        // 2 s become 1 s, while Ann has no countdown and her row is not announced.
        f.model.tick(kNow.addSecs(1));
        QCOMPARE(changes.size(), 1);
        // Bob is the only active friend and still sits in row 1, since rows do not follow the
        // groups.
        QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(f.model.index(1).data(ContactsViewModel::TimeRemainingRole), QVariant(1.0));

        // One second past the end the remaining time is held at 0 instead of going to -1, and Bob
        // moves from active to idle without leaving his row.
        f.model.tick(kNow.addSecs(3));
        QCOMPARE(f.model.index(1).data(ContactsViewModel::TimeRemainingRole), QVariant(0.0));
        QVERIFY(f.model.activeFriends().isEmpty());
        QCOMPARE(idsOf(f.model.idleFriends()), (QStringList{"1", "2"}));
        QCOMPARE(f.model.index(1).data(ContactsViewModel::StatusRole),
                 QVariant(int(ContactsViewModel::Status::Online)));
    }

    void tickWithoutFriendsSaysNothing()
    {
        Fixture f;
        QSignalSpy friends(&f.model, &ContactsViewModel::friendsChanged);
        QSignalSpy changes(&f.model, &QAbstractItemModel::dataChanged);
        // With no friends there is nothing to count down, and a tick must not send empty notices
        // to the view.
        f.model.tick(kNow.addSecs(5));
        QCOMPARE(friends.size(), 0);
        QCOMPARE(changes.size(), 0);
    }

    // Every second the timer says so; the friends' countdowns move only when a status
    // changes by then (here, Bob's pomo ends at 10 s).
    void timerMovesEveryoneOnlyAtAStatusChange()
    {
        Fixture f;
        f.model.stopTimer();
        QVERIFY(!f.model.isTimerRunning());
        f.model.presenceDidUpdate(UserList{focusing("2", "Bob", 10), online("3", "Cy")}, true);
        QSignalSpy seconds(&f.model, &ContactsViewModel::secondPassed);
        QSignalSpy changes(&f.model, &QAbstractItemModel::dataChanged);
        f.model.startTimer();
        // Starting twice must not schedule a second repeating timer, or each second would be
        // handled twice. The single requested delay of 1000 ms shows that the second call added
        // nothing.
        f.model.startTimer();
        QVERIFY(f.model.isTimerRunning());
        QCOMPARE(f.clock.requestedDelays(), std::vector<std::chrono::milliseconds>{1000ms});

        // The wall clock jumps 4 s while the timer fires once. The signal carries the 4 s, so the
        // model reads the time at each firing and does not add up its own ticks.
        f.now = kNow.addSecs(4);
        f.clock.advance(1s);
        QCOMPARE(seconds.size(), 1);
        QCOMPARE(seconds.at(0).at(0).toDateTime(), kNow.addSecs(4));
        QCOMPARE(changes.size(), 0);
        // The row still says 10 s although 4 s have passed. Between status changes this role is
        // out of date on purpose, and whoever shows a live countdown has to work it out from the
        // time secondPassed carries.
        QCOMPARE(f.model.index(0).data(ContactsViewModel::TimeRemainingRole), QVariant(10.0));

        f.now = kNow.addSecs(10);
        f.clock.advance(1s);
        // The second in which a status changes is announced through the rows and not through
        // secondPassed, so the count stays at 1. A listener that relies on secondPassed alone
        // would miss this update.
        QCOMPARE(seconds.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(f.model.index(0).data(ContactsViewModel::StatusRole),
                 QVariant(int(ContactsViewModel::Status::Online)));
        // Bob's pomo was the only end ahead; with it gone there is no next change to wait for.
        QCOMPARE(f.model.nextStatusChange(), std::nullopt);

        f.model.stopTimer();
        f.clock.advance(5s);
        QCOMPARE(seconds.size(), 1);
    }

    // The earliest pomo or break end of anyone, as of the last rebuild, join, leave or tick.
    void nextStatusChangeIsTheEarliestEnd()
    {
        Fixture f;
        QCOMPARE(f.model.nextStatusChange(), std::nullopt);
        User onBreak = online("4", "Di");
        onBreak.presence.breakEndsAt = kNow.addSecs(30);
        f.model.presenceDidUpdate(UserList{focusing("2", "Bob", 90), online("3", "Cy"), onBreak}, true);
        // Bob's end at 90 s and Di's at 30 s compete, and a friend who is merely online adds
        // nothing.
        QCOMPARE(f.model.nextStatusChange(), std::optional(kNow.addSecs(30)));
        f.model.userDidJoin(focusing("5", "Ed", 20));
        QCOMPARE(f.model.nextStatusChange(), std::optional(kNow.addSecs(20)));
        f.model.userDidLeave(focusing("5", "Ed", 20));
        // At 31 s Di's break is over and Ed has left, so Bob's end at 90 s is the next one.
        f.model.tick(kNow.addSecs(31));
        QCOMPARE(f.model.nextStatusChange(), std::optional(kNow.addSecs(90)));
    }

    void releasedModelStopsItsTimer()
    {
        // The shared fixture is not used because the model has to die before the clock, which is
        // then asked what is still pending. A repeating task left behind would call into a
        // destroyed model.
        VirtualClock clock;
        auto model = std::make_unique<ContactsViewModel>(ContactsViewModel::WallClock(), clock.repeatingScheduler());
        model->startTimer();
        model.reset();
        QCOMPARE(clock.pendingCount(), 0u);
    }

    void singleJoinsAndLeaves()
    {
        Fixture f;
        f.model.presenceDidUpdate(UserList{online("1", "Ann"), online("3", "Cyd")}, true);
        // A join for a known id replaces that friend in place, so Ann keeps the first row and
        // changes group without being listed twice.
        f.model.userDidJoin(focusing("1", "Ann", 60));
        QCOMPARE(idsOf(f.model.friends()), (QStringList{"1", "3"}));
        QCOMPARE(idsOf(f.model.activeFriends()), QStringList{"1"});
        // A new id goes to the end, even though Bob would come before Cyd by name.
        f.model.userDidJoin(online("2", "Bob"));
        QCOMPARE(idsOf(f.model.friends()), (QStringList{"1", "3", "2"}));
        f.model.userDidLeave(online("3", "Cyd"));
        QCOMPARE(idsOf(f.model.friends()), (QStringList{"1", "2"}));
        // A leave for somebody who is not in the list changes nothing.
        f.model.userDidLeave(online("9", "Nobody"));
        QCOMPARE(f.model.rowCount(), 2);
    }

    void followsTheSocketsPresence()
    {
        PhoenixSocketHarness h;
        Fixture f;
        h.socket->observePresence(&f.model);
        // Registering the same observer again must not add a second entry, or each presence change
        // would reach the model twice.
        h.socket->observePresence(&f.model);
        QCOMPARE(h.socket->presenceObserverCount(), 1u);
        QVERIFY(!f.model.hasSnapshot());

        const auto transport = h.joinLobby(42);
        QVERIFY(transport);
        const Json sync = transport->sentFrames("sync").back();
        // The reply repeats the first two fields of the sync frame, the references by which the
        // Phoenix protocol pairs a reply with its request.
        transport->deliverFrame(
            sync[0], sync[1], PhoenixSocket::kLobbyTopic, "phx_reply",
            {{"status", "ok"}, {"response", {{"state", {{"42", record("Me", "m")}, {"7", record("Ann", "a")}}}}}});
        h.settle();
        QVERIFY(f.model.hasSnapshot());
        // The state holds both 42 and 7, but the user who joined as 42 is not their own friend.
        QCOMPARE(idsOf(f.model.friends()), QStringList{"7"});

        // A lost connection withdraws the snapshot and clears the list, but must not look like
        // having no friends.
        transport->failReceive(TransportError(TransportError::Code::Closed));
        h.settle();
        QVERIFY(!f.model.hasSnapshot());
        QVERIFY(f.model.friends().isEmpty());
        QVERIFY(!f.model.showsEmptyState());
        // The reconnect loop waiting in its back-off ends once the socket is gone.
        h.socket.reset();
        h.settle();
    }
};

QTEST_GUILESS_MAIN(ContactsViewModelTest)
#include "tst_ContactsViewModel.moc"
