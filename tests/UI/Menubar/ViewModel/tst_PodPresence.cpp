// The pod break and member rows read from the lobby.

#include "UI/Menubar/ViewModel/PodPresence.h"

#include <QTest>
#include <QTimeZone>

namespace {

// A fixed moment in UTC, so break ends can be compared to the second and do not depend on the
// machine's clock or time zone.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc());

User user(const QString &id, const QString &name, PresenceState presence = {})
{
    return User{id, name, std::move(presence)};
}

// With a break end in the future and no pomoId the host counts as on a break; a pomoId makes the
// host count as focusing. The three members cover the naming cases: the current user, someone in
// the lobby, and an id that has no user there.
PresenceState hostOnBreak(std::optional<QDateTime> breakEnd, std::optional<QString> pomoId = std::nullopt)
{
    PresenceState presence;
    presence.breakEndsAt = breakEnd;
    presence.pomoId = pomoId;
    presence.podMembers = {PodMember{"me", PodReadiness::Ready}, PodMember{"u2", std::nullopt},
                           PodMember{"ghost", PodReadiness::SitOut}};
    return presence;
}

// The names hold characters that must not reach the screen: a direction override and a line break
// in the host's, a tab in that of "u2". Cleaned, the host's name has 4 + 120 = 124 characters,
// enough to go over the limit of 100.
LobbyPresence lobbyWithHost(PresenceState host)
{
    LobbyPresence lobby;
    lobby.currentUserId = QStringLiteral("me");
    lobby.users = UserList({user("h", QStringLiteral("Hana\u202E\n") + QString(120, u'x'), std::move(host)),
                            user("me", "Me Myself"), user("u2", "Bo\tb")});
    return lobby;
}

} // namespace

Q_DECLARE_METATYPE(PresenceState)
Q_DECLARE_METATYPE(std::optional<QString>)

class PodPresenceTest : public QObject {
    Q_OBJECT

private slots:
    void breakOfAHostOnBreak()
    {
        const LobbyPresence lobby = lobbyWithHost(hostOnBreak(kNow.addSecs(90)));
        const std::optional<PodBreak> podBreak = PodPresence::currentBreak(QStringLiteral("h"), lobby, kNow);
        QVERIFY(podBreak);
        QCOMPARE(podBreak->hostId, QStringLiteral("h"));
        // Cleaned, then cut to 100 scalars.
        QCOMPARE(podBreak->hostName, QStringLiteral("Hana") + QString(96, u'x'));
        QCOMPARE(podBreak->endsAt, kNow.addSecs(90));
        // Rows keep the order of podMembers. The current user becomes "You" whatever their name,
        // the tab is taken out of "Bo\tb", and an id without a user still gets a row, under a
        // general name.
        const QList<PodMemberStatus> expected{
            {"You", PodReadiness::Ready}, {"Bob", std::nullopt}, {"Another member", PodReadiness::SitOut}};
        QCOMPARE(podBreak->members, expected);
    }

    // Each row spoils one condition and leaves the others met, so an empty result can be put down
    // to that condition.
    void noBreak_data()
    {
        QTest::addColumn<std::optional<QString>>("hostId");
        QTest::addColumn<PresenceState>("host");

        QTest::newRow("not in a pod") << std::optional<QString>() << hostOnBreak(kNow.addSecs(90));
        QTest::newRow("host not in the lobby") << std::optional<QString>("h2") << hostOnBreak(kNow.addSecs(90));
        QTest::newRow("host focusing") << std::optional<QString>("h") << hostOnBreak(kNow.addSecs(90), "p9");
        QTest::newRow("no break end") << std::optional<QString>("h") << hostOnBreak(std::nullopt);
        // The end has to be later than now; a break that ends at this very moment is already over.
        QTest::newRow("break ends now") << std::optional<QString>("h") << hostOnBreak(kNow);
        QTest::newRow("break ended") << std::optional<QString>("h") << hostOnBreak(kNow.addSecs(-1));
    }

    void noBreak()
    {
        QFETCH(std::optional<QString>, hostId);
        QFETCH(PresenceState, host);
        QCOMPARE(PodPresence::currentBreak(hostId, lobbyWithHost(host), kNow), std::optional<PodBreak>());
    }

    void withoutACurrentUserNobodyIsYou()
    {
        LobbyPresence lobby = lobbyWithHost(hostOnBreak(kNow.addSecs(90)));
        // "me" is then an id like the others and is shown by its lobby name.
        lobby.currentUserId.reset();
        const QList<PodMemberStatus> rows = PodPresence::memberStatuses({PodMember{"me", std::nullopt}}, lobby);
        QCOMPARE(rows, (QList<PodMemberStatus>{{"Me Myself", std::nullopt}}));
    }
};

QTEST_GUILESS_MAIN(PodPresenceTest)
#include "tst_PodPresence.moc"
