// Complete presence pictures: the "sync" request and its reply, increments that arrive
// while it is out, the pictures the service pushes, the own pomo, and what asks for the
// next picture (joins, the minute timer, the network, activation). Fake transport,
// virtual time.

#include "Platform/Signposts.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/PresenceFixtures.h"
#include "support/RecordingObservers.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

// A user object of a presence map with one online record.
Json person(const char *name, const char *ref, Json extra = Json::object())
{
    Json meta = {{"phx_ref", ref}, {"name", name}, {"online", true}};
    meta.update(extra);
    return {{"metas", Json::array({meta})}};
}

Json okSync(Json state)
{
    return {{"status", "ok"}, {"response", {{"state", std::move(state)}}}};
}

// A presence map of `count` people with one short record each, ids from `from` on.
Json people(int count, int from = 0)
{
    Json map = Json::object();
    for (int i = from; i < from + count; ++i)
        map[std::to_string(i)] = {{"metas", Json::array({{{"phx_ref", "r"}, {"name", "P"}}})}};
    return map;
}

// A socket whose lobby join was answered (naming user 42) and whose observers record in
// one journal. The sync that the join asked for is left pending.
struct Lobby : PhoenixSocketHarness {
    QStringList journal;
    RecordingPresenceObserver presence{QStringLiteral("presence"), &journal};
    RecordingSessionObserver session{QStringLiteral("session"), &journal};
    std::shared_ptr<FakeWebSocketTransport> transport;

    bool start()
    {
        socket->observePresence(&presence);
        socket->observeSession(&session);
        transport = joinLobby(42);
        journal.clear();
        return transport && transport->sentFrames("sync").size() == 1;
    }

    std::size_t syncCount() const { return transport->sentFrames("sync").size(); }
    Json lastSync() const { return transport->sentFrames("sync").back(); }

    // Answers the latest sync with its own references.
    void answerSync(const Json &payload)
    {
        const Json sync = lastSync();
        transport->deliverFrame(sync[0], sync[1], kLobby, "phx_reply", payload);
        settle();
    }
    void pushState(const Json &state, const Json &joinRef = "1")
    {
        transport->deliverFrame(joinRef, nullptr, kLobby, "presence_state", state);
        settle();
    }
    void pushDiff(const Json &joins, const Json &leaves = Json::object())
    {
        transport->deliverFrame("1", nullptr, kLobby, "presence_diff", {{"joins", joins}, {"leaves", leaves}});
        settle();
    }

    QStringList everyone() const { return PresenceFixtures::idsOf(socket->presence().everyone()); }
};

QStringList threadNames()
{
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

} // namespace

class PhoenixSocketSnapshotTest : public QObject {
    Q_OBJECT

private slots:
    void joinAsksForOneSnapshotAndLaterTriggersShareIt()
    {
        SignpostRecorder::shared().clear();
        Lobby lobby;
        QVERIFY(lobby.start());
        QCOMPARE(dump(lobby.lastSync()), dump(Json::parse(R"(["1","3","lobby:general","sync",{}])")));
        QCOMPARE(lobby.socket->pendingSyncRef(), std::optional<QString>("3"));
        QVERIFY(SignpostRecorder::shared().openIntervals().contains(qMakePair(QString("sync"), QString("sync"))));

        // Activation, the panel, a session event and the network all meet the one in flight.
        lobby.activation.activate();
        lobby.socket->requestSnapshot();
        lobby.transports.last()->deliverFrame("1", nullptr, kLobby, "pomo_started");
        lobby.pathMonitors.report(true);
        lobby.pathMonitors.report(true);
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 1u);

        lobby.answerSync(okSync(Json::object()));
        QVERIFY(!lobby.socket->pendingSyncRef());
        QVERIFY(SignpostRecorder::shared().openIntervals().isEmpty());
        // Now the next trigger sends the next request, with a fresh reference.
        lobby.activation.activate();
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 2u);
        QCOMPARE(dump(lobby.lastSync()), dump(Json::parse(R"(["1","4","lobby:general","sync",{}])")));
    }

    void requestNeedsAConnectionAndTheLobby_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("never connected") << "never connected";
        QTest::newRow("connected, lobby not joined") << "not joined";
        QTest::newRow("reconnecting") << "reconnecting";
        QTest::newRow("disconnected on request") << "disconnected";
    }

    void requestNeedsAConnectionAndTheLobby()
    {
        QFETCH(QString, situation);
        SignpostRecorder::shared().clear();
        PhoenixSocketHarness h;
        if (situation == "not joined") {
            QVERIFY(h.connect());
        } else if (situation == "reconnecting") {
            QVERIFY(h.connectAndJoin());
            h.transports.last()->failReceive(TransportError(TransportError::Code::Closed));
            h.settle();
            QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        } else if (situation == "disconnected") {
            QVERIFY(h.connectAndJoin());
            TaskProbe<>::start(h.socket->disconnect());
            h.settle();
        }
        h.socket->requestSnapshot();
        h.activation.activate();
        h.settle();
        QVERIFY(!h.socket->pendingSyncRef());
        for (int i = 0; i < h.transports.count(); ++i)
            QVERIFY(h.transports.at(i)->sentFrames("sync").empty());
        QVERIFY(!SignpostRecorder::shared().openIntervals().contains(qMakePair(QString("sync"), QString("sync"))));
    }

    void replyReplacesThePictureAndReplaysTheDiffsThatCameMeanwhile()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.pushState({{"7", person("Ann", "a1")}, {"8", person("Bob", "b1")}});
        QCOMPARE(lobby.everyone(), (QStringList{"7", "8"}));

        // The sync that the join asked for is still out: the diffs show at once...
        lobby.pushDiff({{"9", person("Cyd", "c1")}});
        QCOMPARE(lobby.presence.last().friends.size(), 3);
        lobby.pushDiff({{"10", person("Dee", "d1")}});
        lobby.pushDiff(Json::object(), {{"10", person("Dee", "d1")}});
        QCOMPARE(lobby.everyone(), (QStringList{"7", "8", "9"}));

        // ...and again on top of the reply's picture, which predates them; the join and
        // the leave of Dee replay in their order and leave her out.
        const std::size_t heardBefore = lobby.presence.heard.size();
        lobby.answerSync(okSync({{"8", person("Bob", "b1")}, {"11", person("Eve", "e1")}}));
        QCOMPARE(lobby.everyone(), (QStringList{"8", "9", "11"}));
        QVERIFY(lobby.socket->presence().hasSnapshot());
        // Observers hear the result once.
        QCOMPARE(lobby.presence.heard.size(), heardBefore + 1);
        QCOMPARE(lobby.journal.mid(lobby.journal.size() - 2), (QStringList{"presence", "session"}));

        // The replayed diffs are spent: the next sync replays nothing.
        lobby.socket->requestSnapshot();
        lobby.settle();
        lobby.answerSync(okSync({{"8", person("Bob", "b1")}}));
        QCOMPARE(lobby.everyone(), (QStringList{"8"}));
    }

    // A frame of 64 KiB or more is read on the thread; a byte less is read at once.
    void framesFrom64KiBOnAreReadOffTheMainThread_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("offTheMainThread");
        QTest::newRow("a byte short of 64 KiB") << qsizetype(64 * 1024 - 1) << false;
        QTest::newRow("64 KiB") << qsizetype(64 * 1024) << true;
    }
    void framesFrom64KiBOnAreReadOffTheMainThread()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, offTheMainThread);
        Lobby lobby;
        QVERIFY(lobby.start());
        const auto picture = [](qsizetype nameLength) {
            const std::string name(std::size_t(nameLength), 'n');
            return FakeWebSocketTransport::frame("1", nullptr, kLobby, "presence_state",
                                                 {{"7", person(name.c_str(), "a1")}});
        };
        const QByteArray frame = picture(size - picture(0).size());
        QCOMPARE(frame.size(), size);
        lobby.transport->deliverText(frame);
        // Up to the frame's hand-over or its effect, whichever comes.
        while (!lobby.socket->isReadingFrame() && lobby.everyone().isEmpty())
            lobby.clock.advance(0ms);
        QCOMPARE(lobby.socket->isReadingFrame(), offTheMainThread);
        lobby.settle();
        QCOMPARE(lobby.everyone(), QStringList{"7"});
    }

    // A large frame is read on a thread of its own; what comes after it waits for it, so
    // the frames still take effect in the order they came.
    void largeFramesAreReadOffTheMainThreadInTheirOrder()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        const QByteArray picture = FakeWebSocketTransport::frame("1", nullptr, kLobby, "presence_state", people(3000));
        QVERIFY(picture.size() >= 64 * 1024);
        lobby.transport->deliverText(picture);
        lobby.transport->deliverFrame(
            "1", nullptr, kLobby, "presence_diff",
            {{"joins", {{"9999", person("Zed", "z1")}}}, {"leaves", {{"0", people(1)["0"]}}}});
        lobby.transport->deliverText(picture);
        lobby.transport->deliverFrame("1", nullptr, kLobby, "presence_diff",
                                      {{"joins", {{"8888", person("Yul", "y1")}}}, {"leaves", Json::object()}});
        lobby.settle();
        QVERIFY(!lobby.socket->isReadingFrame());
        const QStringList everyone = lobby.everyone();
        QCOMPARE(everyone.size(), 3001);
        QVERIFY(everyone.contains("0") && everyone.contains("8888") && !everyone.contains("9999"));
        QVERIFY(threadNames().contains(QStringLiteral("FrameReading")));
    }

    // A large frame whose connection is lost while it is read is dropped when its reading
    // comes back; a socket that goes meanwhile waits for the reading thread and drops it.
    void aFrameReadWhileItsConnectionGoesIsDropped()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.pushState(people(2));
        const QByteArray picture = FakeWebSocketTransport::frame("1", nullptr, kLobby, "presence_state", people(10000));
        lobby.transport->deliverText(picture);
        // Up to the frame's hand-over; its reading comes back on a later turn of the loop.
        while (!lobby.socket->isReadingFrame() && lobby.everyone().size() != 10000)
            lobby.clock.advance(0ms);
        lobby.socket->connectionLost(PhoenixError::timeout());
        lobby.settle();
        QVERIFY(!lobby.socket->isReadingFrame());
        QCOMPARE(lobby.everyone(), (QStringList{"0", "1"}));

        Lobby going;
        QVERIFY(going.start());
        going.transport->deliverText(picture);
        while (!going.socket->isReadingFrame() && going.everyone().size() != 10000)
            going.clock.advance(0ms);
        going.socket.reset();
    }

    void pushedPictureDuringSyncDropsTheDiffsBeforeIt()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.pushDiff({{"9", person("Cyd", "c1")}});
        lobby.pushState({{"7", person("Ann", "a1")}});
        QCOMPARE(lobby.everyone(), (QStringList{"7"}));
        QVERIFY(lobby.socket->presence().hasSnapshot());
        // The sync stays pending.
        QCOMPARE(lobby.socket->pendingSyncRef(), std::optional<QString>("3"));
        lobby.pushDiff({{"10", person("Dee", "d1")}});

        lobby.answerSync(okSync({{"7", person("Ann", "a1")}}));
        // Only what came after the pushed picture is laid over the reply.
        QCOMPARE(lobby.everyone(), (QStringList{"7", "10"}));
    }

    void diffsOfACancelledSyncAreNotReplayedLater_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sync timed out") << "timeout";
        QTest::newRow("connection lost") << "lost";
        QTest::newRow("sync timed out after a rejoin") << "rejoin";
    }

    void diffsOfACancelledSyncAreNotReplayedLater()
    {
        // Gus joins while the first sync is out, and that sync is given up. By the time
        // the next picture comes he has left: the increment kept for the first sync must
        // not bring him back.
        QFETCH(QString, how);
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.pushDiff({{"77", person("Gus", "g1")}});
        QCOMPARE(lobby.everyone(), QStringList{"77"});

        if (how == "timeout") {
            lobby.advance(SnapshotSync::kDefaultTimeout);
        } else if (how == "lost") {
            lobby.transport->failReceive(TransportError(TransportError::Code::Closed));
            lobby.settle();
        } else {
            TaskProbe<>::start(lobby.socket->joinChannel(kLobby));
            lobby.advance(SnapshotSync::kDefaultTimeout);
        }
        QVERIFY(!lobby.socket->pendingSyncRef());
        if (how != "rejoin") {
            QCOMPARE(lobby.socket->connectionState(), ConnectionState::reconnecting(1));
            lobby.advance(2s);
            lobby.transport = lobby.transports.last();
            QCOMPARE(lobby.transports.count(), 2);
        }

        const Json join = lobby.transport->sentFrames("phx_join").back();
        lobby.transport->deliverFrame(join[0], join[1], kLobby, "phx_reply",
                                      {{"status", "ok"}, {"response", Json::object()}});
        lobby.settle();
        QVERIFY(lobby.socket->pendingSyncRef());
        lobby.answerSync(okSync({{"8", person("Bob", "b1")}}));
        QCOMPARE(lobby.everyone(), QStringList{"8"});
    }

    void unusableReplyLeavesTheStore_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("toWatchdog");
        QTest::newRow("status error") << QByteArray(R"({"status":"error","response":{"reason":"overloaded"}})") << false
                                      << true;
        QTest::newRow("no status") << QByteArray(R"({"response":{"state":{}}})") << false << true;
        QTest::newRow("no response") << QByteArray(R"({"status":"ok"})") << false << true;
        QTest::newRow("state not an object")
            << QByteArray(R"({"status":"ok","response":{"state":[]}})") << false << true;
        QTest::newRow("no state") << QByteArray(R"({"status":"ok","response":{"own_pomo":null}})") << false << true;
        QTest::newRow("stale") << QByteArray(R"({"status":"ok","response":{"state":{}}})") << true << false;
    }

    void unusableReplyLeavesTheStore()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, stale);
        QFETCH(bool, toWatchdog);
        LogCapture log;
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.pushState({{"7", person("Ann", "a1")}});
        lobby.pushDiff({{"9", person("Cyd", "c1")}});
        const Json sync = lobby.lastSync();
        if (stale) {
            // The lobby was joined again while the reply was out.
            TaskProbe<>::start(lobby.socket->joinChannel(kLobby));
            lobby.settle();
        }
        const std::size_t heard = lobby.presence.heard.size();
        log.clear();
        lobby.transport->deliverFrame(sync[0], sync[1], kLobby, "phx_reply", Json::parse(payload.toStdString()));
        lobby.settle();

        QVERIFY(!lobby.socket->pendingSyncRef());
        QCOMPARE(lobby.everyone(), (QStringList{"7", "9"}));
        QVERIFY(lobby.socket->presence().hasSnapshot());
        QCOMPARE(lobby.presence.heard.size(), heard);
        QVERIFY(lobby.session.ownPomos.empty());
        QCOMPARE(lobby.socket->syncWatchdog().errors, toWatchdog ? 1 : 0);

        // The diff that came meanwhile was dropped with the reply: a good sync does not
        // bring it back.
        if (stale)
            return;
        lobby.socket->requestSnapshot();
        lobby.settle();
        lobby.answerSync(okSync({{"7", person("Ann", "a1")}}));
        QCOMPARE(lobby.everyone(), QStringList{"7"});
    }

    void ownPomoOfTheReply_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("told"); // 0: nobody, 1: absent, 2: a pomo
        // People in the state: a large reply is read straight from its text.
        QTest::addColumn<int>("people");
        QTest::newRow("key missing") << QByteArray(R"({"state":{}})") << 0 << 0;
        QTest::newRow("null") << QByteArray(R"({"state":{},"own_pomo":null})") << 1 << 0;
        QTest::newRow("pomo") << QByteArray(
            R"({"state":{},"own_pomo":{"id":77,"task_label":"Draft","ends_at":"2024-05-01T10:25:00Z"}})")
                              << 2 << 0;
        QTest::newRow("pomo with text id") << QByteArray(R"({"state":{},"own_pomo":{"id":"p-1"}})") << 2 << 0;
        QTest::newRow("pomo without id") << QByteArray(R"({"state":{},"own_pomo":{"task_label":"Draft"}})") << 0 << 0;
        QTest::newRow("id not usable") << QByteArray(R"({"state":{},"own_pomo":{"id":1.5}})") << 0 << 0;
        QTest::newRow("text") << QByteArray(R"({"state":{},"own_pomo":"77"})") << 0 << 0;
        QTest::newRow("array") << QByteArray(R"({"state":{},"own_pomo":[]})") << 0 << 0;
        QTest::newRow("pomo, large reply")
            << QByteArray(R"({"state":{},"own_pomo":{"id":77,"task_label":"Draft","ends_at":"2024-05-01T10:25:00Z"}})")
            << 2 << 3000;
        QTest::newRow("null, large reply") << QByteArray(R"({"state":{},"own_pomo":null})") << 1 << 3000;
        QTest::newRow("id not usable, large reply") << QByteArray(R"({"state":{},"own_pomo":{"id":1.5}})") << 0 << 3000;
    }

    void ownPomoOfTheReply()
    {
        QFETCH(QByteArray, response);
        QFETCH(int, told);
        QFETCH(int, people);
        Lobby lobby;
        QVERIFY(lobby.start());
        Json answer = Json::parse(response.toStdString());
        answer["state"] = ::people(people);
        lobby.answerSync({{"status", "ok"}, {"response", answer}});
        QCOMPARE(lobby.everyone().size(), people);

        QCOMPARE(int(lobby.session.ownPomos.size()), told == 0 ? 0 : 1);
        if (told == 0)
            return;
        // After everybody heard the new picture.
        QCOMPARE(lobby.journal, (QStringList{"presence", "session", "own pomo session"}));
        const std::optional<PresenceState> &pomo = lobby.session.ownPomos.front();
        QCOMPARE(pomo.has_value(), told == 2);
        if (pomo) {
            QCOMPARE(pomo->status, "focusing");
            QVERIFY(pomo->isOnline);
            QVERIFY(pomo->pomoId);
        }
    }

    void ownPomoEvent_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("joinRef");
        QTest::addColumn<int>("told"); // 0: nobody, 1: absent, 2: a pomo
        QTest::newRow("pomo") << QByteArray(R"({"pomo":{"id":"77","task_label":"Draft"}})") << QByteArray(R"("1")")
                              << 2;
        QTest::newRow("null") << QByteArray(R"({"pomo":null})") << QByteArray("null") << 1;
        QTest::newRow("no pomo key") << QByteArray(R"({"other":1})") << QByteArray(R"("1")") << 0;
        QTest::newRow("without id") << QByteArray(R"({"pomo":{"task_label":"Draft"}})") << QByteArray(R"("1")") << 0;
        QTest::newRow("stale") << QByteArray(R"({"pomo":{"id":"77"}})") << QByteArray(R"("0")") << 0;
    }

    void ownPomoEvent()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, joinRef);
        QFETCH(int, told);
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.transport->deliverFrame(Json::parse(joinRef.toStdString()), nullptr, kLobby, "own_pomo",
                                      Json::parse(payload.toStdString()));
        lobby.settle();
        QCOMPARE(int(lobby.session.ownPomos.size()), told == 0 ? 0 : 1);
        if (told == 0)
            return;
        // Only session observers hear of it.
        QCOMPARE(lobby.journal, QStringList{"own pomo session"});
        const std::optional<PresenceState> &pomo = lobby.session.ownPomos.front();
        QCOMPARE(pomo.has_value(), told == 2);
        if (pomo) {
            QCOMPARE(pomo->pomoId, std::optional<QString>("77"));
            QCOMPARE(pomo->taskLabel, std::optional<QString>("Draft"));
        }
    }

    // Presence beyond its bounds (10,000 people, 16 records a person) is no lobby: a picture
    // is refused and the one held stays, a diff is refused, and a sync reply counts as a
    // failed sync. One line says so the first time each happens on a join.
    void presenceBeyondTheBoundsIsRefused()
    {
        const int most = 10'000;
        LogCapture log;
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.pushState({{"7", person("Ann", "a1")}});
        log.clear();
        const std::size_t heard = lobby.presence.heard.size();

        lobby.pushState(people(most + 1));
        lobby.pushState(people(most + 1));
        lobby.pushDiff(people(most + 1));
        lobby.answerSync(okSync(people(most + 1)));
        QCOMPARE(lobby.everyone(), QStringList{"7"});
        QCOMPARE(lobby.presence.heard.size(), heard);
        QCOMPARE(lobby.socket->syncWatchdog().errors, 1);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning),
                 QStringList{"Presence picture refused: more than 10000 people, beyond any lobby (later ones on "
                             "this join are not logged)"});

        // A lobby at the bounds is taken in whole.
        lobby.pushState(people(most));
        QCOMPARE(lobby.everyone().size(), most);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).size(), 1);
        // A newcomer beyond it is left out, said once.
        lobby.pushDiff(people(2, most));
        lobby.pushDiff(people(1, most + 5));
        QCOMPARE(lobby.everyone().size(), most);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).last(),
                 QStringLiteral("Presence change cut: 2 person(s) left out of a lobby already at 10000 people or "
                                "20000 records (later ones on this join are not logged)"));
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).size(), 2);

        // A person signed in on more devices than a lobby keeps shows their newest.
        Json devices = Json::array();
        for (int r = 0; r < 16 + 4; ++r)
            devices.push_back({{"phx_ref", "r" + std::to_string(r)}, {"name", "Ann"}});
        lobby.pushState({{"7", {{"metas", devices}}}});
        QCOMPARE(lobby.socket->presence().entries(QStringLiteral("7")).size(), 16);
        QCOMPARE(lobby.socket->presence().entries(QStringLiteral("7")).first().ref, std::optional<QString>("r4"));
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).last(),
                 QStringLiteral("Presence picture cut: only the newest 16 records kept for 1 person(s) (later ones "
                                "on this join are not logged)"));
    }

    // While a sync reply is awaited the diffs are kept to be laid over it, but only so
    // many: past 20,000 records the sync is given up (the store has every diff) and its
    // reply, should it come, is dropped.
    void diffsKeptForAPendingSyncAreBounded()
    {
        const int batch = 20'000 / 4;
        LogCapture log;
        Lobby lobby;
        QVERIFY(lobby.start());
        log.clear();
        const Json sync = lobby.lastSync();
        // The same people again and again, as a busy lobby's records change.
        for (int i = 0; i < 4; ++i)
            lobby.pushDiff(people(batch));
        QVERIFY(lobby.socket->pendingSyncRef());
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning), QStringList());

        lobby.pushDiff(people(1, batch));
        QVERIFY(!lobby.socket->pendingSyncRef());
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning),
                 QStringList{"Sync given up: more than 20000 presence records changed while its reply was awaited; "
                             "the next sync asks again"});
        QCOMPARE(lobby.everyone().size(), batch + 1);

        lobby.transport->deliverFrame(sync[0], sync[1], kLobby, "phx_reply", okSync(people(1)));
        lobby.settle();
        QCOMPARE(lobby.everyone().size(), batch + 1);
        QCOMPARE(lobby.socket->syncWatchdog().errors, 0);
        // The next sync is asked for as ever.
        lobby.socket->requestSnapshot();
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 2u);
    }

    void syncRepeatsEveryMinuteAfterTheWatchdog()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.answerSync(okSync(Json::object()));

        lobby.advance(59s);
        QCOMPARE(lobby.syncCount(), 1u);
        lobby.advance(1s);
        QCOMPARE(lobby.syncCount(), 2u);

        lobby.answerSync(okSync(Json::object()));
        lobby.advance(60s);
        QCOMPARE(lobby.syncCount(), 3u);
        lobby.answerSync(okSync(Json::object()));

        // A disconnect stops the timer and the network watch.
        TaskProbe<>::start(lobby.socket->disconnect());
        lobby.settle();
        QCOMPARE(lobby.pathMonitors.runningCount(), 0);
        lobby.advance(5min);
        QCOMPARE(lobby.syncCount(), 3u);
    }

    void unansweredSyncCountsAsALostConnection()
    {
        LogCapture log;
        SignpostRecorder::shared().clear();
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.advance(9999ms);
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::connected());
        QVERIFY(log.texts("websocket", Logger::LogLevel::Error).isEmpty());

        lobby.advance(1ms);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).value(0), "Sync reply timed out");
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::reconnecting(1));
        QCOMPARE(lobby.transport->cancelCount(), 1);
        QVERIFY(!lobby.socket->pendingSyncRef());
        QVERIFY(!SignpostRecorder::shared().openIntervals().contains(qMakePair(QString("sync"), QString("sync"))));

        // The reply that comes too late finds no pending sync and changes nothing.
        const Json sync = lobby.lastSync();
        lobby.transport->deliverFrame(sync[0], sync[1], kLobby, "phx_reply", okSync({{"7", person("Ann", "a1")}}));
        lobby.settle();
        QVERIFY(lobby.everyone().isEmpty());
    }

    void unansweredSyncAfterARejoinIsDroppedSilently()
    {
        LogCapture log;
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.advance(4s);
        // The lobby is joined again (its reply not yet in) while the sync is out.
        TaskProbe<>::start(lobby.socket->joinChannel(kLobby));
        lobby.settle();
        lobby.advance(6s);
        QVERIFY(!lobby.socket->pendingSyncRef());
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::connected());
        QVERIFY(log.texts("websocket", Logger::LogLevel::Error).isEmpty());
        QCOMPARE(lobby.transport->cancelCount(), 0);

        // The new join's answer asks for a sync of its own.
        const Json join = lobby.transport->sentFrames("phx_join").back();
        lobby.transport->deliverFrame(join[0], join[1], kLobby, "phx_reply",
                                      {{"status", "ok"}, {"response", Json::object()}});
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 2u);
        QCOMPARE(dump(lobby.lastSync()[0]), dump(join[0]));
    }

    void timeoutIsReadWhenTheSyncGoesOut()
    {
        PhoenixSocketHarness h;
        h.socket->setSnapshotTimeout(3s);
        QVERIFY(h.joinLobby());
        h.socket->setSnapshotTimeout(30s);
        h.advance(3s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
    }

    void networkReportsAfterTheFirstAskForASnapshot()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.answerSync(okSync(Json::object()));
        QCOMPARE(lobby.pathMonitors.runningCount(), 1);

        // The first report tells how things stood; it asks for nothing, even when usable.
        QVERIFY(lobby.pathMonitors.report(true));
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 1u);
        QVERIFY(lobby.pathMonitors.report(false));
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 1u);
        QVERIFY(lobby.pathMonitors.report(true));
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 2u);
    }

    void reconnectStartsAFreshNetworkWatch()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.transport->failReceive(TransportError(TransportError::Code::Closed));
        lobby.settle();
        QCOMPARE(lobby.pathMonitors.runningCount(), 0);
        lobby.advance(2s);
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(lobby.pathMonitors.madeCount(), 2);
        QCOMPARE(lobby.pathMonitors.runningCount(), 1);
    }

    void activationAsksForASnapshotWhileTheSocketLives()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.answerSync(okSync(Json::object()));
        QCOMPARE(lobby.activation.observerCount(), 1);
        lobby.activation.activate();
        lobby.settle();
        QCOMPARE(lobby.syncCount(), 2u);

        lobby.socket.reset();
        QCOMPARE(lobby.activation.observerCount(), 0);
        QCOMPARE(lobby.pathMonitors.runningCount(), 0);
        lobby.advance(2min);
    }

    void stalePictureKeepsThePeopleAndLosesSnapshotAndPrivacy()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.answerSync(okSync({{"7", person("Ann", "a1")},
                                 {"42",
                                  {{"metas", Json::array({{{"phx_ref", "me"}, {"name", "Me"}}})},
                                   {"privacy", {{"appear_offline", true}, {"hidden_from", {7}}}}}}}));
        QVERIFY(lobby.session.lastLobby().privacy);
        QVERIFY(lobby.presence.last().hasSnapshot);
        RecordingVideoObserver video;
        lobby.socket->setVideoObserver(&video);
        video.onHeard = [&](const QString &call) { lobby.journal.append("video " + call); };
        lobby.journal.clear();

        lobby.transport->failReceive(TransportError(TransportError::Code::Closed));
        lobby.settle();
        QVERIFY(!lobby.presence.last().hasSnapshot);
        QCOMPARE(PresenceFixtures::idsOf(lobby.presence.last().friends), QStringList{"7"});
        QCOMPARE(PresenceFixtures::idsOf(lobby.session.lastLobby().users), (QStringList{"7", "42"}));
        QCOMPARE(lobby.session.lastLobby().currentUserId, std::optional<QString>("42"));
        QVERIFY(!lobby.session.lastLobby().privacy);
        // Video starts over only once the presence and session observers heard.
        QCOMPARE(lobby.journal, (QStringList{"presence", "session", "video reset"}));
    }

    void destroyingTheSocketWithASyncOutIsHarmless()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        QVERIFY(lobby.socket->pendingSyncRef());
        lobby.socket.reset();
        lobby.advance(2min);
        QVERIFY(lobby.transport->sentFrames("sync").size() == 1);
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketSnapshotTest)
#include "tst_PhoenixSocketSnapshot.moc"
