// The privacy model on a real channel: the user's privacy comes from the lobby a scripted
// Phoenix server on loopback reports, and each change goes out as a frame whose reply
// confirms it or rolls it back. The client's timers run in virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "Services/PresencePrivacyModel.h"
#include "support/AwaitBlocking.h"
#include "support/FakePresenceTriggers.h"
#include "support/PhoenixTestServer.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QTest>

using Json = PhoenixTestServer::Json;
using Reply = PhoenixTestServer::Reply;

namespace {

const QString kLobby = QStringLiteral("lobby:general");
const QString kAppearOffline = QStringLiteral("set_appear_offline");
const QString kPresenceHidden = QStringLiteral("set_presence_hidden");

Json person(const Json &privacy = nullptr)
{
    Json entry{{"metas", Json::array({{{"phx_ref", "r"}, {"online", true}}})}};
    if (!privacy.is_null())
        entry["privacy"] = privacy;
    return entry;
}

struct Live {
    PhoenixTestServer server;
    VirtualClock clock;
    FakePathMonitors pathMonitors;
    FakeActivation activation;
    std::unique_ptr<PhoenixSocket> socket;
    PresencePrivacyModel model;

    // The lobby names the user when `userId` is given; `state` is what its syncs report.
    Live(const Json &userId, const Json &state)
    {
        ChannelTimings timings;
        timings.heartbeatInterval = std::chrono::hours(24);
        socket = std::make_unique<PhoenixSocket>(PhoenixSocket::Dependencies{{},
                                                                             clock.scheduler(),
                                                                             clock.nowFunction(),
                                                                             clock.repeatingScheduler(),
                                                                             pathMonitors.maker(),
                                                                             activation.hook(),
                                                                             timings});
        server.setReply(QStringLiteral("phx_join"),
                        Reply::ok(userId.is_null() ? Json::object() : Json{{"user_id", userId}}), kLobby);
        server.setReply(QStringLiteral("sync"), Reply::ok({{"state", state}}));
        model.socketProvider = [this]() -> PhoenixSocketProtocol * { return socket.get(); };
        socket->observeSession(&model);
    }
    ~Live() { socket.reset(); }

    bool join()
    {
        socket->addDesiredChannel(kLobby);
        const auto connecting = TaskProbe<>::start(socket->connect(server.url(), QStringLiteral("token")));
        if (!waitUntil([&] { return connecting.isDone(); }) || !connecting.succeeded())
            return false;
        TaskProbe<>::start(socket->joinChannel(kLobby));
        return server.waitForFrame(QStringLiteral("sync")).has_value()
            && waitUntil([&] { return !socket->pendingSyncRef(); });
    }
    // The payload of the last frame of `event`, as compact JSON.
    QString lastPayload(const QString &event) const
    {
        const auto frames = server.frames(event, kLobby);
        return frames.isEmpty() ? QString() : QString::fromStdString(frames.last().payload.dump());
    }
};

} // namespace

class PresencePrivacyModelServerTest : public QObject {
    Q_OBJECT

private slots:
    void changesAreConfirmedOrRolledBackByTheService()
    {
        Live live(42, {{"7", person()}, {"42", person({{"appear_offline", false}, {"hidden_from", {9}}})}});
        QVERIFY(live.join());
        QVERIFY(waitUntil([&] { return live.model.privacy().has_value(); }));
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{false, {"9"}}));

        live.server.setReplyOnce(kAppearOffline, Reply::ok({{"appear_offline", true}, {"extra", "ignored"}}));
        QVERIFY(awaitBlocking(live.model.setAppearOffline(true)));
        QCOMPARE(live.lastPayload(kAppearOffline), QStringLiteral(R"({"enabled":true})"));
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{true, {"9"}}));

        live.server.setReplyOnce(kPresenceHidden, Reply::error(QStringLiteral("rate_limited")));
        QVERIFY(!awaitBlocking(live.model.setPresenceHidden(QStringLiteral("7"), true)));
        QCOMPARE(live.lastPayload(kPresenceHidden), QStringLiteral(R"({"hidden":true,"user_id":7})"));
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{true, {"9"}}));
        QCOMPARE(live.model.error(), std::optional(PresencePrivacyModel::kRateLimitedText));

        // The right digits as text are not the id that was sent.
        live.server.setReplyOnce(kPresenceHidden, Reply::ok({{"user_id", "9"}, {"hidden", false}}));
        QVERIFY(!awaitBlocking(live.model.setPresenceHidden(QStringLiteral("9"), false)));
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{true, {"9"}}));
        QCOMPARE(live.model.error(), std::optional(PresencePrivacyModel::kGenericText));

        live.server.setReplyOnce(kPresenceHidden, Reply::ok({{"user_id", 9}, {"hidden", false}}));
        QVERIFY(awaitBlocking(live.model.setPresenceHidden(QStringLiteral("9"), false)));
        QCOMPARE(live.lastPayload(kPresenceHidden), QStringLiteral(R"({"hidden":false,"user_id":9})"));
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{true, {}}));
        QCOMPARE(live.model.error(), std::nullopt);

        // No friend is named by the switch, so no lost friend is blamed.
        live.server.setReplyOnce(kAppearOffline, Reply::error(QStringLiteral("not_found")));
        QVERIFY(!awaitBlocking(live.model.setAppearOffline(false)));
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{true, {}}));
        QCOMPARE(live.model.error(), std::optional(PresencePrivacyModel::kGenericText));

        // The next picture echoes what was confirmed: nothing changes on screen.
        QSignalSpy changes(&live.model, &PresencePrivacyModel::privacyChanged);
        live.server.setReply(
            QStringLiteral("sync"),
            Reply::ok({{"state", {{"42", person({{"appear_offline", true}, {"hidden_from", Json::array()}})}}}}));
        live.socket->requestSnapshot();
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        QVERIFY(waitUntil([&] { return !live.socket->pendingSyncRef(); }));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(*live.model.privacy(), (PresencePrivacy{true, {}}));
    }

    // Until the join reply names the user, nobody's privacy is theirs: not even that of the
    // only person who reports one.
    void nothingIsTakenBeforeTheUserIsNamed()
    {
        Live live(nullptr, {{"7", person({{"appear_offline", true}, {"hidden_from", {42}}})}});
        // The join waits until the sync's reply was taken in: the model has seen the state.
        QVERIFY(live.join());
        QCoreApplication::processEvents();
        QCOMPARE(live.model.privacy(), std::nullopt);
        QVERIFY(!awaitBlocking(live.model.setAppearOffline(false)));
        QVERIFY(!awaitBlocking(live.model.setPresenceHidden(QStringLiteral("7"), true)));
        QCOMPARE(live.server.frameCount(kAppearOffline) + live.server.frameCount(kPresenceHidden), 0);
        QCOMPARE(live.model.error(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(PresencePrivacyModelServerTest)
#include "tst_PresencePrivacyModelServer.moc"
