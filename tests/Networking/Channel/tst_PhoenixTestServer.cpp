/*
 * Runs PhoenixTestServer against real SocketTransport connections and checks both what a client
 * gets back and what the server has recorded. Each test builds its own server, so connection
 * numbers start again at 0 and no script or recorded frame carries over. A Client sends raw frames
 * and hands back the answers one at a time, while push() and reply() build the frames to send and
 * to expect. Where silence is expected, a test first waits for proof that the server has the frame
 * or has moved on, or gives the client a short wait that must run out.
 */
#include "Networking/Transport/SocketTransport.h"
#include "support/PhoenixTestServer.h"
#include "support/WaitUntil.h"

#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

// The test server is what every later channel test leans on, so its scripting is checked
// here, with our transport as the client.

using namespace std::chrono_literals;
using Json = PhoenixTestServer::Json;
using Reply = PhoenixTestServer::Reply;

// QCOMPARE cannot take nlohmann values (its overload set trips over their conversions).
#define COMPARE_JSON(actual, expected) \
    do { \
        const std::optional<Json> actual_ = (actual); \
        const Json expected_ = (expected); \
        QVERIFY2(actual_ &&*actual_ == expected_, \
                 qPrintable(QStringLiteral("got %1, expected %2") \
                                .arg(actual_ ? QString::fromStdString(actual_->dump()) : QStringLiteral("nothing"), \
                                     QString::fromStdString(expected_.dump())))); \
    } while (false)

namespace {

// One client connection that sends Phoenix frames and collects what comes back.
class Client {
public:
    // Starts the connection and the receive loop but has no wait of its own. A test that needs the
    // server's side to be open calls waitForOpenConnections() afterwards.
    explicit Client(PhoenixTestServer &server)
        : m_received(std::make_shared<QList<Json>>())
    {
        QUrl url = server.url();
        // Phoenix serves its WebSocket transport under the socket's own path, so the suffix is
        // added to the path in the server's URL instead of replacing it.
        url.setPath(url.path() + QStringLiteral("/websocket"));
        m_transport = std::make_unique<SocketTransport>(UpgradeRequest{url, {{"x-app-build", "1"}}, 5s});
        m_transport->resume();
        // Has to follow the assignment of m_transport, which arm() reads.
        arm();
    }

    void send(const Json &frame)
    {
        // A QCoro coroutine starts running when it is called, so the frame is on its way although
        // the task is not awaited. A send that fails shows up here only as an answer that does not
        // come.
        auto task = m_transport->send(QString::fromStdString(frame.dump()));
        Q_UNUSED(task);
    }

    const QList<Json> &received() const { return *m_received; }

    // The next frame that came back, waiting up to `timeout` for it.
    std::optional<Json> next(std::chrono::milliseconds timeout = kWaitLimit)
    {
        // m_read counts the frames already handed out, and these stay in the list. With two frames
        // received and m_read at 1, the second is returned at once and m_read becomes 2; the next
        // call then waits for a third.
        if (!waitUntil([&] { return m_received->size() > m_read; }, timeout))
            return std::nullopt;
        return (*m_received)[m_read++];
    }

private:
    // A receive() yields one result, so the handler asks for the next one itself after each
    // message. Without that, next() would see a single frame per connection.
    void arm()
    {
        // The handler may still be called when the client is gone. The list dies with the client,
        // so a failed lock() makes the handler return before it touches `this`.
        std::weak_ptr<QList<Json>> received = m_received;
        SocketTransport *transport = m_transport.get();
        m_transport->receive([this, received, transport](WebSocketTransport::ReceiveResult result) {
            const auto list = received.lock();
            const auto *message = std::get_if<WebSocketTransport::Message>(&result);
            // A result that is not a message ends the loop. Frames collected before it can still
            // be read; after them next() waits out its timeout.
            if (!list || !message)
                return;
            list->append(Json::parse(message->data.toStdString()));
            if (m_transport.get() == transport)
                arm();
        });
    }

    std::shared_ptr<QList<Json>> m_received;
    std::unique_ptr<SocketTransport> m_transport;
    qsizetype m_read = 0;
};

// Builds [join ref, ref, topic, event, payload]. push("room:7", "sync", Json::object(), "4") gives
// [null,"4","room:7","sync",{}]: refs are texts, and the join ref is null unless given.
Json push(const char *topic, const char *event, const Json &payload = Json::object(), const char *ref = "1",
          const Json &joinRef = nullptr)
{
    return Json::array({joinRef, ref, topic, event, payload});
}

// The answer expected for a push with the same topic and refs. The nested braces become a JSON
// object because each inner pair starts with a text.
Json reply(const char *topic, const char *ref, const char *status, const Json &response = Json::object(),
           const Json &joinRef = nullptr)
{
    return Json::array({joinRef, ref, topic, "phx_reply", {{"status", status}, {"response", response}}});
}

} // namespace

class TestPhoenixTestServer : public QObject {
    Q_OBJECT
private slots:
    void repliesFollowTheScript()
    {
        PhoenixTestServer server;
        server.setReply(QStringLiteral("sync"), Reply::ok({{"state", {{"42", "here"}}}}));
        // Set after the reply for any topic and for the same event; the "room:7" push below shows
        // that the general script is still in place.
        server.setReply(QStringLiteral("sync"), Reply::ok({{"only", "lobby"}}), QStringLiteral("lobby:general"));
        server.setReply(QStringLiteral("set_away"), Reply::error(QStringLiteral("not_allowed")));
        Client client(server);

        // A join is answered ok by default, with both refs echoed.
        client.send(push("lobby:general", "phx_join", {{"away", false}}, "2", "1"));
        COMPARE_JSON(client.next(), reply("lobby:general", "2", "ok", Json::object(), "1"));
        // The topic's own script wins over the one for any topic.
        client.send(push("lobby:general", "sync", Json::object(), "3", "1"));
        COMPARE_JSON(client.next(), reply("lobby:general", "3", "ok", {{"only", "lobby"}}, "1"));
        client.send(push("room:7", "sync", Json::object(), "4"));
        COMPARE_JSON(client.next(), reply("room:7", "4", "ok", {{"state", {{"42", "here"}}}}));
        client.send(push("lobby:general", "set_away", Json::object(), "5", "1"));
        COMPARE_JSON(client.next(), reply("lobby:general", "5", "error", {{"reason", "not_allowed"}}, "1"));
        // Nothing scripted: no answer.
        client.send(push("lobby:general", "video_signal", Json::object(), "6", "1"));
        // The wait for silence starts only once the server has the frame, so a slow delivery
        // cannot pass for a missing answer.
        QVERIFY(server.waitForFrame(QStringLiteral("video_signal")));
        QVERIFY(!client.next(50ms));

        // No time is allowed because the join was answered above and so must have been recorded
        // already.
        const auto join = server.waitForFrame(QStringLiteral("phx_join"), 0ms, QStringLiteral("lobby:general"));
        QVERIFY(join);
        COMPARE_JSON(join->joinRef, Json("1"));
        COMPARE_JSON(join->ref, Json("2"));
        COMPARE_JSON(join->payload, Json({{"away", false}}));
        QCOMPARE(join->connection, 0);
    }

    void oneTimeRepliesComeFirstAndInOrder()
    {
        PhoenixTestServer server;
        // The four joins below use up the script in turn: the first gets the error, the second
        // gets nothing, and the third and fourth get the lasting ok. Reply::none() takes a turn
        // like the others.
        server.setReplyOnce(QStringLiteral("phx_join"), Reply::error(QStringLiteral("first")));
        server.setReplyOnce(QStringLiteral("phx_join"), Reply::none());
        server.setReply(QStringLiteral("phx_join"), Reply::ok({{"user_id", 9}}));
        Client client(server);

        client.send(push("lobby:general", "phx_join", Json::object(), "1", "1"));
        COMPARE_JSON(client.next(), reply("lobby:general", "1", "error", {{"reason", "first"}}, "1"));
        client.send(push("lobby:general", "phx_join", Json::object(), "2", "2"));
        // Checked before the third join goes out, so that its answer cannot be mistaken for one to
        // the second.
        QVERIFY(!client.next(50ms));
        client.send(push("lobby:general", "phx_join", Json::object(), "3", "3"));
        COMPARE_JSON(client.next(), reply("lobby:general", "3", "ok", {{"user_id", 9}}, "3"));
        client.send(push("lobby:general", "phx_join", Json::object(), "4", "4"));
        COMPARE_JSON(client.next(), reply("lobby:general", "4", "ok", {{"user_id", 9}}, "4"));
    }

    void lateRepliesWaitTheirTime()
    {
        PhoenixTestServer server;
        server.setReply(QStringLiteral("sync"), Reply::ok(Json::object(), 120ms));
        Client client(server);

        client.send(push("lobby:general", "sync", Json::object(), "1"));
        const auto asked = server.waitForFrame(QStringLiteral("sync"));
        QVERIFY(asked);
        // Timed from the frame's arrival, not from when this test looks: a busy machine may
        // look late.
        const auto answer = client.next();
        QVERIFY(answer);
        QVERIFY(ContinuousClock::now() - asked->receivedAt >= 120ms);

        // A late reply to a connection that is gone by then is dropped.
        client.send(push("lobby:general", "sync", Json::object(), "2"));
        QVERIFY(server.waitForFrame(QStringLiteral("sync")));
        server.dropConnection(0);
        // Dropping the connection leaves its reply in the queue. The count falls to 0 only when
        // the 120 ms are over.
        QCOMPARE(server.pendingReplyCount(), 1);
        QVERIFY(waitUntil([&] { return server.pendingReplyCount() == 0; }));
        QCOMPARE(server.openConnectionCount(), 0);
    }

    void heartbeatsAreAnsweredUnlessTurnedOff()
    {
        PhoenixTestServer server;
        Client client(server);
        client.send(push("phoenix", "heartbeat", Json::object(), "1"));
        COMPARE_JSON(client.next(), reply("phoenix", "1", "ok"));

        // The first heartbeat has been answered by now, so the switch affects just the second one.
        server.setAnswersHeartbeats(false);
        server.setReply(QStringLiteral("sync"), Reply::ok());
        client.send(push("phoenix", "heartbeat", Json::object(), "2"));
        // Answers go out in the order their frames came: the next is the later push's.
        client.send(push("phoenix", "sync", Json::object(), "3"));
        COMPARE_JSON(client.next(), reply("phoenix", "3", "ok"));

        // Both were recorded, in order, and each wait takes the next one.
        const auto first = server.waitForFrame(QStringLiteral("heartbeat"));
        const auto second = server.waitForFrame(QStringLiteral("heartbeat"));
        QVERIFY(first && second);
        COMPARE_JSON(first->ref, Json("1"));
        COMPARE_JSON(second->ref, Json("2"));
        QVERIFY(second->receivedAt >= first->receivedAt);
        // Every frame has arrived (the later push was answered): there is no third to take.
        QVERIFY(!server.waitForFrame(QStringLiteral("heartbeat"), 0ms));
        // Frames already taken by waitForFrame() still count: both were taken above and the total
        // is 2.
        QCOMPARE(server.frameCount(QStringLiteral("heartbeat"), QStringLiteral("phoenix")), 2);
    }

    void serverTrafficHasTheWireShape()
    {
        PhoenixTestServer server;
        Client client(server);
        // The pushes below answer no request, so there must be an open connection for them to go
        // to.
        QVERIFY(server.waitForOpenConnections(1));

        server.push(QStringLiteral("lobby:general"), QStringLiteral("pomo_started"), {{"pomo_id", 12}});
        server.pushPresenceState(QStringLiteral("lobby:general"), {{"7", {{"metas", Json::array()}}}});
        server.pushPresenceDiff(QStringLiteral("lobby:general"), {{"8", Json::object()}}, Json::object());
        // The join ref comes before the ref, as in the frame itself; the pushes above leave both
        // null.
        server.sendFrame("3", nullptr, QStringLiteral("lobby:general"), QStringLiteral("phx_error"), Json::object());

        // The expected frames are written out as text and not built with push(), so a mistake in
        // that helper cannot hide one in the server.
        COMPARE_JSON(client.next(), Json::parse(R"([null,null,"lobby:general","pomo_started",{"pomo_id":12}])"));
        COMPARE_JSON(client.next(), Json::parse(R"([null,null,"lobby:general","presence_state",{"7":{"metas":[]}}])"));
        COMPARE_JSON(client.next(),
                     Json::parse(R"([null,null,"lobby:general","presence_diff",{"joins":{"8":{}},"leaves":{}}])"));
        COMPARE_JSON(client.next(), Json::parse(R"(["3",null,"lobby:general","phx_error",{}])"));
    }

    void connectionsAreCountedAndAddressed()
    {
        PhoenixTestServer server;
        Client first(server);
        // Waiting before the second client is made fixes the numbers: first is connection 0,
        // second is connection 1.
        QVERIFY(server.waitForOpenConnections(1));
        Client second(server);
        QVERIFY(server.waitForOpenConnections(2));
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(server.upgradeRequests().size(), 2);
        QCOMPARE(server.upgradeRequests()[1].connection, 1);

        server.push(QStringLiteral("lobby:general"), QStringLiteral("only_second"), Json::object(), 1);
        QVERIFY(second.next());
        // Asked after the second client has its frame, so the push has certainly gone out by then.
        QVERIFY(!first.next(50ms));

        second.send(push("phoenix", "heartbeat"));
        const auto frame = server.waitForFrame(QStringLiteral("heartbeat"));
        QVERIFY(frame);
        QCOMPARE(frame->connection, 1);

        server.dropConnection(0);
        QVERIFY(server.waitForClosed(0));
        // Numbers do not move up when a connection closes: with 0 gone, the remaining one is still
        // 1.
        QCOMPARE(server.openConnectionCount(), 1);
        QVERIFY(server.isOpen(1));
    }

    void frameThatIsNotPhoenixIsRecordedRaw()
    {
        PhoenixTestServer server;
        Client client(server);
        client.send(Json::array({1, 2}));
        client.send(push("phoenix", "heartbeat"));
        // Frames of one connection arrive in order, so once the heartbeat is there the odd frame
        // before it has been recorded too.
        QVERIFY(server.waitForFrame(QStringLiteral("heartbeat")));
        QCOMPARE(server.frames().size(), 2);
        QVERIFY(!server.frames().first().isPhoenix);
        // dump() without an indent writes no spaces, hence these exact bytes.
        QCOMPARE(server.frames().first().data, QByteArray("[1,2]"));
    }
};

// The sockets need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestPhoenixTestServer)
#include "tst_PhoenixTestServer.moc"
