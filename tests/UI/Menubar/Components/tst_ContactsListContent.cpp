// The friends block's content over a real view model in virtual time: the rows it shows and
// how they change. Between status changes only the shown rows count down, each row keeps
// its place and announces only the values that changed; at a friend's pomo end the whole
// list moves and the rows follow the new order. Checked by QAbstractItemModelTester.

#include "UI/Menubar/Components/ContactsListContent.h"
#include "support/MenubarViewModelFixture.h"
#include "support/PhoenixSocketHarness.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace MenubarViewModelFixture;
using namespace std::chrono_literals;
using Role = ContactRowsModel::Role;

namespace {

User focusingFriend(const QString &id, const QDateTime &start, const QDateTime &end)
{
    PresenceState presence = pomoRow(QStringLiteral("p-") + id, start, end);
    presence.masterUserId = id;
    presence.taskLabel = QStringLiteral("Task ") + id;
    return User{id, QStringLiteral("Friend ") + id, presence};
}

struct Setup {
    Fixture model;
    ContactsListContent content{model.wall.function(), model.clock.repeatingScheduler()};
    QAbstractItemModelTester tester{content.rowsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    Setup()
    {
        content.setViewModelObject(&model.vm());
        content.setOnScreen(true);
    }

    // A lobby of `count` friends, every one focusing: friend i's pomo ends i minutes from
    // now, so the three whose pomos end first are shown, in presence order.
    void lobbyOf(int count)
    {
        QList<User> friends;
        for (int i = 1; i <= count; ++i)
            friends.append(focusingFriend(QString::number(i), model.in(-600), model.in(60.0 * i)));
        content.friends()->presenceDidUpdate(UserList(friends), true);
    }

    QStringList column(Role role)
    {
        QStringList values;
        for (int row = 0; row < content.rowsModel()->rowCount(); ++row)
            values.append(content.rowsModel()->index(row).data(role).toString());
        return values;
    }
};

} // namespace

class ContactsListContentTest : public QObject {
    Q_OBJECT

private slots:
    void shownRowsAloneCountDownBetweenStatusChanges()
    {
        Setup s;
        s.lobbyOf(200);
        QCOMPARE(s.column(Role::ContactIdRole), (QStringList{"1", "2", "3"}));
        QCOMPARE(s.column(Role::TimeLeftRole), (QStringList{"1:00 left", "2:00 left", "3:00 left"}));
        QCOMPARE(s.content.othersOnlineText(), QStringLiteral("197 others online"));

        QSignalSpy everyone(s.content.friends(), &QAbstractItemModel::dataChanged);
        QSignalSpy rowChanges(s.content.rowsModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(s.content.rowsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(s.content.rowsModel(), &QAbstractItemModel::rowsInserted);
        s.model.advance(1s);
        QCOMPARE(s.column(Role::TimeLeftRole), (QStringList{"0:59 left", "1:59 left", "2:59 left"}));
        // Nobody past the three was ticked; each row told what changed, nothing more.
        QCOMPARE(everyone.size(), 0);
        QCOMPARE(rowChanges.size(), 3);
        for (const QList<QVariant> &change : std::as_const(rowChanges)) {
            const QList<int> roles = change.at(2).value<QList<int>>();
            QVERIFY(roles.contains(Role::TimeLeftRole) && roles.contains(Role::AccessibleNameRole));
            QVERIFY(!roles.contains(Role::NameRole) && !roles.contains(Role::StatusTextRole));
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 0);

        // Friend 1's pomo ends: the whole list moves, friend 1 drops below the focusing
        // ones and the next in line shows, with its countdown current.
        s.model.advance(59s);
        QVERIFY(everyone.size() > 0);
        QCOMPARE(s.column(Role::ContactIdRole), (QStringList{"2", "3", "4"}));
        QCOMPARE(s.column(Role::TimeLeftRole), (QStringList{"1:00 left", "2:00 left", "3:00 left"}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(s.content.friends()->nextStatusChange(), std::optional(s.model.in(60)));
    }

    // A row whose values do not change announces nothing: friends who are merely online
    // or offline show no countdown, so the seconds pass without a word to the view.
    void aSecondWithoutVisibleChangeSaysNothing()
    {
        Setup s;
        QList<User> friends;
        for (int i = 1; i <= 5; ++i) {
            User plain = user(QString::number(i), QStringLiteral("Friend ") + QString::number(i));
            plain.presence.isOnline = i <= 2;
            friends.append(plain);
        }
        s.content.friends()->presenceDidUpdate(UserList(friends), true);
        QCOMPARE(s.column(Role::ContactIdRole), (QStringList{"1", "2", "3"}));
        QSignalSpy rowChanges(s.content.rowsModel(), &QAbstractItemModel::dataChanged);
        s.model.advance(5s);
        QCOMPARE(rowChanges.size(), 0);
    }

    // While the dropdown is hidden presence keeps the friends current but leaves the rows
    // (text the panel would lay out) alone; shown again, the rows are the current ones.
    void hiddenRowsCatchUpWhenShown()
    {
        Setup s;
        s.lobbyOf(2);
        s.content.setOnScreen(false);
        QSignalSpy rowChanges(s.content.rowsModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(s.content.rowsModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy content(&s.content, &ContactsListContent::contentChanged);
        s.lobbyOf(5);
        QCOMPARE(s.content.friends()->count(), 5);
        s.model.advance(3s);
        QCOMPARE(s.column(Role::ContactIdRole), (QStringList{"1", "2"}));
        QCOMPARE(s.column(Role::TimeLeftRole), (QStringList{"1:00 left", "2:00 left"}));
        QCOMPARE(rowChanges.size() + inserts.size() + content.size(), 0);

        s.lobbyOf(200);
        s.content.setOnScreen(true);
        QCOMPARE(s.column(Role::ContactIdRole), (QStringList{"1", "2", "3"}));
        QCOMPARE(s.column(Role::TimeLeftRole), (QStringList{"1:00 left", "2:00 left", "3:00 left"}));
        QCOMPARE(s.content.othersOnlineText(), QStringLiteral("197 others online"));
        QVERIFY(content.size() > 0);

        // The empty card waits for the screen too.
        s.content.setOnScreen(false);
        content.clear();
        s.lobbyOf(0);
        QVERIFY(s.content.friends()->showsEmptyState());
        QCOMPARE(content.size(), 0);
        QCOMPARE(s.content.rowsModel()->rowCount(), 3);
        s.content.setOnScreen(true);
        QVERIFY(content.size() > 0);
        QVERIFY(s.content.showsEmptyCard());
        QCOMPARE(s.content.rowsModel()->rowCount(), 0);
        QCOMPARE(s.content.othersOnlineText(), QString());
    }

    // A real socket answers the panel's observer at once when it shows, and that answer
    // brings the rows up to date by itself; the empty card that a friend's arrival took
    // away while the panel was hidden must still be announced, or it stays drawn beside
    // the friend's row.
    void theSocketsAnswerOnShowStillAnnouncesTheEmptyCard()
    {
        using Json = nlohmann::json;
        PhoenixSocketHarness h;
        Setup s;
        s.model.realSocket = h.socket.get();
        const auto transport = h.joinLobby(42);
        QVERIFY(transport);
        const Json sync = transport->sentFrames("sync").back();
        const auto person = [](const char *name, const char *ref) {
            return Json{{"metas", Json::array({Json{{"phx_ref", ref}, {"name", name}, {"online", true}}})}};
        };
        transport->deliverFrame(sync[0], sync[1], PhoenixSocket::kLobbyTopic, "phx_reply",
                                {{"status", "ok"}, {"response", {{"state", {{"42", person("Me", "m")}}}}}});
        h.settle();
        s.content.setOnScreen(false);
        s.content.setOnScreen(true);
        QVERIFY(s.content.showsEmptyCard());

        s.content.setOnScreen(false);
        transport->deliverFrame("1", nullptr, PhoenixSocket::kLobbyTopic, "presence_diff",
                                {{"joins", {{"7", person("Ann", "a")}}}, {"leaves", Json::object()}});
        h.settle();
        QVERIFY(!s.content.friends()->showsEmptyState());
        QSignalSpy content(&s.content, &ContactsListContent::contentChanged);
        s.content.setOnScreen(true);
        QVERIFY(!s.content.showsEmptyCard());
        QCOMPARE(s.column(Role::ContactIdRole), QStringList{"7"});
        QVERIFY(content.size() > 0);
        s.model.realSocket = nullptr;
        h.socket.reset();
        h.settle();
    }

    // A friend whose name and task label run to a mebibyte, with line breaks and a
    // direction override, arrives through the socket: the friends list, the rows the
    // view shows and the dropdown's view model hold them cleaned and cut, never whole.
    void longTextsFromPresenceArriveCut()
    {
        using Json = nlohmann::json;
        PhoenixSocketHarness h;
        Setup s;
        s.model.realSocket = h.socket.get();
        h.socket->observeSession(&s.model.vm());
        const auto transport = h.joinLobby(42);
        QVERIFY(transport);
        const Json sync = transport->sentFrames("sync").back();
        const Json me{{"metas", Json::array({Json{{"phx_ref", "m"}, {"name", "Me"}}})}};
        transport->deliverFrame(sync[0], sync[1], PhoenixSocket::kLobbyTopic, "phx_reply",
                                {{"status", "ok"}, {"response", {{"state", {{"42", me}}}}}});
        h.settle();
        s.content.setOnScreen(false);
        s.content.setOnScreen(true);

        const std::string mebibyte(std::size_t(1) << 20, 'n');
        const std::string name = "\u202E"
                                 "Ann\n"
            + mebibyte;
        const std::string label = "Draft\t" + mebibyte;
        const Json pomo{{"id", "p-7"},
                        {"started_at", iso(s.model.in(-60)).toStdString()},
                        {"ends_at", iso(s.model.in(600)).toStdString()},
                        {"master_pomo_id", "p-6"},
                        {"master_user_id", 6},
                        {"master_name", name},
                        {"task_label", label}};
        const Json friendRecord{{"metas", Json::array({Json{{"phx_ref", "f"}, {"name", name}, {"pomo", pomo}}})}};
        transport->deliverFrame("1", nullptr, PhoenixSocket::kLobbyTopic, "presence_diff",
                                {{"joins", {{"7", friendRecord}}}, {"leaves", Json::object()}});
        h.settle();

        const QString cutName = QStringLiteral("Ann") + QString(97, u'n');
        const QString cutLabel = QStringLiteral("Draft") + QString(195, u'n');
        QCOMPARE(s.content.friends()->count(), 1);
        const Contact &contact = s.content.friends()->friends().first();
        QCOMPARE(contact.name, cutName);
        QVERIFY(contact.currentPomo);
        QCOMPARE(contact.currentPomo->hostName, cutName);
        QCOMPARE(contact.currentPomo->activity, cutLabel);
        QCOMPARE(s.column(Role::NameRole), QStringList{cutName});
        QCOMPARE(s.column(Role::StatusTextRole), QStringList{cutLabel});
        QVERIFY(s.column(Role::AccessibleNameRole).value(0).size() < 400);

        QVERIFY(s.model.vm().lobby());
        const UserList &lobby = s.model.vm().lobby()->users;
        const auto friendInLobby =
            std::find_if(lobby.begin(), lobby.end(), [](const User &each) { return each.id == u"7"; });
        QVERIFY(friendInLobby != lobby.end());
        QCOMPARE(friendInLobby->name, cutName);
        QCOMPARE(friendInLobby->presence.taskLabel, std::optional(cutLabel));
        QCOMPARE(friendInLobby->presence.masterName, std::optional(cutName));
        s.model.realSocket = nullptr;
        h.socket.reset();
        h.settle();
    }

    // The rows follow the circle's length: inserted and removed at the end, kept in place.
    void rowsAreInsertedAndRemovedAtTheEnd()
    {
        Setup s;
        s.lobbyOf(2);
        QSignalSpy inserts(s.content.rowsModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(s.content.rowsModel(), &QAbstractItemModel::rowsRemoved);
        s.lobbyOf(5);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(s.content.rowsModel()->rowCount(), 3);
        s.lobbyOf(1);
        QCOMPARE(removals.size(), 1);
        QCOMPARE(s.column(Role::ContactIdRole), QStringList{"1"});
    }
};

QTEST_MAIN(ContactsListContentTest)
#include "tst_ContactsListContent.moc"
