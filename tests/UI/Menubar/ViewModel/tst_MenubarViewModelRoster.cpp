// The roster of the session the user is in: keyed by the user's own pomo while hosting and
// by the host's pomo while following, collapsed again for another session, and written
// only when it changes.

#include "support/MenubarViewModelFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

namespace {

QStringList ids(const QList<SessionMember> &members)
{
    QStringList out;
    for (const SessionMember &member : members)
        out.append(member.id);
    out.sort();
    return out;
}

} // namespace

class MenubarViewModelRosterTest : public QObject {
    Q_OBJECT

private slots:
    void hostingWaitsForTheOwnRow()
    {
        Fixture f;
        f.vm().lobbyDidUpdate(lobby({user("b", "Bo", pomoRow("b-1", f.now(), f.in(900), QStringLiteral("p-1")))}));
        f.vm().startOwnSession(QStringLiteral("Essay"));
        QVERIFY(f.vm().sessionMembers().isEmpty());

        f.vm().lobbyDidUpdate(lobby({user("b", "Bo", pomoRow("b-1", f.now(), f.in(900), QStringLiteral("p-1"))),
                                     user("c", "Cy", pomoRow("c-1", f.now(), f.in(900), QStringLiteral("other"))),
                                     user("me", "Me", pomoRow("p-1", f.now(), f.in(1500)))}));
        QCOMPARE(ids(f.vm().sessionMembers()), QStringList{"b"});
    }

    void followingUsesTheHostsPomo()
    {
        Fixture f;
        follow(f, "f-1", "root-1");
        f.vm().lobbyDidUpdate(lobby({user("h", "Hana", pomoRow("root-1", f.in(-600), f.in(900))),
                                     user("me", "Me", pomoRow("f-1", f.now(), f.in(900), QStringLiteral("root-1")))}));
        QCOMPARE(ids(f.vm().sessionMembers()), QStringList{"h"});
    }

    void anotherSessionStartsCollapsed()
    {
        Fixture f;
        follow(f, "f-1", "root-1");
        f.vm().lobbyDidUpdate(lobby({user("h", "Hana", pomoRow("root-1", f.in(-600), f.in(900))),
                                     user("me", "Me", pomoRow("f-1", f.now(), f.in(900), "root-1"))}));
        f.vm().toggleSessionMembers();
        QVERIFY(f.vm().showsAllSessionMembers());
        // The same session again keeps the list open.
        f.vm().updateSessionMembers();
        QVERIFY(f.vm().showsAllSessionMembers());

        f.vm().stopFollowing();
        QVERIFY(!f.vm().showsAllSessionMembers());
        f.vm().toggleSessionMembers();
        f.vm().toggleSessionMembers();
        QVERIFY(!f.vm().showsAllSessionMembers());

        // Straight from one followed session to another.
        f.vm().lobbyDidUpdate(lobby({user("h", "Hana", pomoRow("root-2", f.in(-600), f.in(900)))}));
        f.advance(2s); // joins are rate limited
        follow(f, "f-2", "root-2");
        f.vm().toggleSessionMembers();
        QVERIFY(f.vm().showsAllSessionMembers());
        f.vm().stopFollowing();
        f.advance(2s);
        follow(f, "f-3", "root-3");
        QVERIFY(!f.vm().showsAllSessionMembers());
    }

    void theSameMembersAreNotWrittenAgain()
    {
        Fixture f;
        follow(f, "f-1", "root-1");
        const LobbyPresence people = lobby({user("h", "Hana", pomoRow("root-1", f.in(-600), f.in(900))),
                                            user("me", "Me", pomoRow("f-1", f.now(), f.in(900), "root-1"))});
        f.vm().lobbyDidUpdate(people);
        QSignalSpy writes(&f.vm(), &MenubarViewModel::sessionMembersChanged);
        QSignalSpy collapses(&f.vm(), &MenubarViewModel::showsAllSessionMembersChanged);
        f.vm().lobbyDidUpdate(people);
        f.vm().updateSessionMembers();
        QCOMPARE(writes.size(), 0);
        QCOMPARE(collapses.size(), 0);
    }
};

QTEST_GUILESS_MAIN(MenubarViewModelRosterTest)
#include "tst_MenubarViewModelRoster.moc"
