// The socket's lobby observers: registration, weak holding, the order in which they hear,
// and what each kind hears. Fake transport, virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/PhoenixSocketHarness.h"
#include "support/PresenceFixtures.h"
#include "support/RecordingObservers.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

Json person(const char *name, const char *ref)
{
    return {{"metas", Json::array({{{"phx_ref", ref}, {"name", name}, {"online", true}}})}};
}

void pushDiff(PhoenixSocketHarness &h, const Json &joins, const Json &leaves = Json::object())
{
    h.transports.last()->deliverFrame(nullptr, nullptr, kLobby, "presence_diff",
                                      {{"joins", joins}, {"leaves", leaves}});
    h.settle();
}

void pushState(PhoenixSocketHarness &h, const Json &state)
{
    h.transports.last()->deliverFrame(nullptr, nullptr, kLobby, "presence_state", state);
    h.settle();
}

} // namespace

class PhoenixSocketObserversTest : public QObject {
    Q_OBJECT

private slots:
    void presenceObserversHearFirstEachKindInRegistrationOrder()
    {
        PhoenixSocketHarness h;
        QStringList journal;
        RecordingSessionObserver outbox(QStringLiteral("outbox"), &journal);
        RecordingPresenceObserver controller(QStringLiteral("controller"), &journal);
        RecordingSessionObserver privacy(QStringLiteral("privacy"), &journal);
        RecordingPresenceObserver friends(QStringLiteral("friends"), &journal);
        h.socket->observeSession(&outbox);
        h.socket->observePresence(&controller);
        h.socket->observeSession(&privacy);
        h.socket->observePresence(&friends);
        // Each heard the state at once.
        QCOMPARE(journal, (QStringList{"outbox", "controller", "privacy", "friends"}));

        QVERIFY(h.joinLobby(42));
        journal.clear();
        pushDiff(h, {{"7", person("Ann", "a1")}});
        QCOMPARE(journal, (QStringList{"controller", "friends", "outbox", "privacy"}));
        QCOMPARE(PresenceFixtures::idsOf(friends.last().friends), QStringList{"7"});
    }

    void joinReplyTellsTheNewUserBeforeTheJoin()
    {
        PhoenixSocketHarness h;
        QStringList journal;
        RecordingSessionObserver viewModel(QStringLiteral("viewModel"), &journal);
        RecordingPresenceObserver controller(QStringLiteral("controller"), &journal);
        h.socket->observeSession(&viewModel);
        h.socket->observePresence(&controller);
        QVERIFY(!viewModel.lastLobby().currentUserId);
        QVERIFY(!viewModel.lastLobby().privacy);
        journal.clear();

        QVERIFY(h.joinLobby(42));
        QCOMPARE(journal, (QStringList{"controller", "viewModel", "join viewModel"}));
        QCOMPARE(viewModel.lastLobby().currentUserId, std::optional<QString>("42"));
    }

    void registeringAgainKeepsOneEntryAndHearsAgain()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.joinLobby(42));
        pushState(h, {{"7", person("Ann", "a1")}});
        RecordingPresenceObserver presence;
        RecordingSessionObserver session;
        for (int i = 0; i < 2; ++i) {
            h.socket->observePresence(&presence);
            h.socket->observeSession(&session);
        }
        QCOMPARE(h.socket->presenceObserverCount(), 1u);
        QCOMPARE(h.socket->sessionObserverCount(), 1u);
        QCOMPARE(presence.heard.size(), 2u);
        QCOMPARE(session.lobbies.size(), 2u);
        QVERIFY(presence.last().hasSnapshot);
        QCOMPARE(PresenceFixtures::idsOf(presence.last().friends), QStringList{"7"});

        pushDiff(h, {{"8", person("Bob", "b1")}});
        QCOMPARE(presence.heard.size(), 3u);
        QCOMPARE(session.lobbies.size(), 3u);
    }

    void releasedObserversAreSkippedAndPrunedAtTheNextRegistration()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.joinLobby(42));
        auto goneP = std::make_unique<RecordingPresenceObserver>();
        auto goneS = std::make_unique<RecordingSessionObserver>();
        RecordingPresenceObserver stayP;
        RecordingSessionObserver stayS;
        h.socket->observePresence(goneP.get());
        h.socket->observePresence(&stayP);
        h.socket->observeSession(goneS.get());
        h.socket->observeSession(&stayS);
        goneP.reset();
        goneS.reset();

        pushDiff(h, {{"7", person("Ann", "a1")}});
        QCOMPARE(stayP.heard.size(), 2u);
        QCOMPARE(stayS.lobbies.size(), 2u);
        // Still listed until the next registration of the same kind.
        QCOMPARE(h.socket->presenceObserverCount(), 2u);
        QCOMPARE(h.socket->sessionObserverCount(), 2u);

        RecordingPresenceObserver laterP;
        h.socket->observePresence(&laterP);
        QCOMPARE(h.socket->presenceObserverCount(), 2u);
        QCOMPARE(h.socket->sessionObserverCount(), 2u);
        RecordingSessionObserver laterS;
        h.socket->observeSession(&laterS);
        QCOMPARE(h.socket->sessionObserverCount(), 2u);
    }

    void observerReleasedByAnEarlierOneIsSkippedInTheSameWalk()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.joinLobby(42));
        RecordingPresenceObserver first;
        auto second = std::make_unique<RecordingPresenceObserver>();
        h.socket->observePresence(&first);
        h.socket->observePresence(second.get());
        first.onHeard = [&second] { second.reset(); };
        pushDiff(h, {{"7", person("Ann", "a1")}});
        QVERIFY(!second);
        QCOMPARE(first.heard.size(), 2u);
    }

    void observerRegisteredDuringAWalkHearsOnlyAtItsRegistration()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.joinLobby(42));
        RecordingPresenceObserver first;
        RecordingPresenceObserver newcomer;
        RecordingSessionObserver session;
        h.socket->observePresence(&first);
        bool registered = false;
        first.onHeard = [&] {
            if (std::exchange(registered, true))
                return;
            h.socket->observePresence(&newcomer);
            h.socket->observeSession(&session);
        };
        pushDiff(h, {{"7", person("Ann", "a1")}});
        QCOMPARE(newcomer.heard.size(), 1u);
        QCOMPARE(PresenceFixtures::idsOf(newcomer.last().friends), QStringList{"7"});
        // The session walk began after the registration: it includes the new observer.
        QCOMPARE(session.lobbies.size(), 2u);

        pushDiff(h, {{"8", person("Bob", "b1")}});
        QCOMPARE(newcomer.heard.size(), 2u);
    }

    void observersBeforeAnyPictureHearWhatDiffsAdded()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.joinLobby(42));
        pushDiff(h, {{"7", person("Ann", "a1")}});
        RecordingPresenceObserver presence;
        FriendsOnlyObserver indifferent;
        h.socket->observePresence(&presence);
        h.socket->observePresence(&indifferent);
        QVERIFY(!presence.last().hasSnapshot);
        QCOMPARE(PresenceFixtures::idsOf(presence.last().friends), QStringList{"7"});
        // Without the flag an observer still hears the friends.
        QCOMPARE(indifferent.heard.size(), 1u);
        QCOMPARE(PresenceFixtures::idsOf(indifferent.heard.back()), QStringList{"7"});
    }

    void friendsLeaveOutTheUserAndTheLobbyKeepsThem()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.joinLobby(42));
        RecordingPresenceObserver presence;
        RecordingSessionObserver session;
        h.socket->observePresence(&presence);
        h.socket->observeSession(&session);
        pushState(h,
                  {{"7", person("Ann", "a1")},
                   {"42",
                    {{"metas", Json::array({{{"phx_ref", "m1"}, {"name", "Zed"}}})},
                     {"privacy", {{"appear_offline", false}, {"hidden_from", {"7"}}}}}},
                   {"9", person("Bob", "b1")}});
        QCOMPARE(PresenceFixtures::idsOf(presence.last().friends), (QStringList{"7", "9"}));
        const LobbyPresence &lobby = session.lastLobby();
        QCOMPARE(PresenceFixtures::idsOf(lobby.users), (QStringList{"7", "9", "42"}));
        QCOMPARE(lobby.currentUserId, std::optional<QString>("42"));
        QVERIFY(lobby.privacy);
        QVERIFY(lobby.privacy->hiddenFrom.contains("7"));
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketObserversTest)
#include "tst_PhoenixSocketObservers.moc"
