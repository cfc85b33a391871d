// The heartbeat that finds dead connections, the reaction to waking from sleep and the
// process activity held while a connection is wanted, against fake transports in
// virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"

#include <QTest>

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Level = Logger::LogLevel;
using PongMode = FakeWebSocketTransport::PongMode;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

void failPings(FakeWebSocketTransport &transport)
{
    transport.pongMode = PongMode::Fail;
}

TransportError closed()
{
    return TransportError(TransportError::Code::Closed, QStringLiteral("peer went away"));
}

// A lobby whose every sync is answered with an empty picture, so only the heartbeat (or
// the wake) decides about the connection.
struct Healthy : PhoenixSocketHarness {
    Healthy()
    {
        transports.configureEvery([](FakeWebSocketTransport &t) {
            t.onSent = [](FakeWebSocketTransport &transport, const QString &text) {
                const Json frame = Json::parse(text.toStdString());
                if (frame[3] == "sync")
                    transport.deliverFrame(frame[0], frame[1], kLobby, "phx_reply",
                                           {{"status", "ok"}, {"response", {{"state", Json::object()}}}});
            };
        });
    }
};

} // namespace

class PhoenixSocketHeartbeatTest : public QObject {
    Q_OBJECT

private slots:
    void answeredHeartbeatsKeepTheConnection()
    {
        Healthy h;
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        // The lobby join took refs 1 and 2, its sync 3: the first heartbeat takes the next.
        h.advance(30s - 1ms);
        QVERIFY(transport->sentFrames("heartbeat").empty());
        h.advance(1ms);
        QCOMPARE(transport->sentFrames("heartbeat").size(), 1u);
        QCOMPARE(dump(transport->sentFrames("heartbeat").front()), R"([null,"4","phoenix","heartbeat",{}])");

        h.advance(10min);
        QCOMPARE(transport->sentFrames("heartbeat").size(), 21u);
        QCOMPARE(h.transports.count(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    // A heartbeat that gets no matching reply within a whole period declares the
    // connection lost at the next firing, which sends nothing.
    void unansweredHeartbeatLosesTheConnection_data()
    {
        QTest::addColumn<QString>("reply"); // what comes back to the first heartbeat
        QTest::newRow("nothing") << QString();
        QTest::newRow("reply to another ref") << "other ref";
        QTest::newRow("reply on another topic") << "other topic";
    }

    void unansweredHeartbeatLosesTheConnection()
    {
        QFETCH(QString, reply);
        LogCapture log;
        Healthy h;
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        transport->answersHeartbeats = false;
        h.advance(30s);
        const Json heartbeat = transport->sentFrames("heartbeat").at(0);
        const Json ok = {{"status", "ok"}, {"response", Json::object()}};
        if (reply == "other ref")
            transport->deliverFrame(nullptr, "999", "phoenix", "phx_reply", ok);
        else if (reply == "other topic")
            transport->deliverFrame(nullptr, heartbeat[1], kLobby, "phx_reply", ok);
        h.settle();

        h.advance(30s);
        QCOMPARE(log.texts("websocket", Level::Error).filter("Heartbeat timed out").size(), 1);
        QCOMPARE(transport->sentFrames("heartbeat").size(), 1u);
        QCOMPARE(transport->cancelCount(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));

        // The late reply of the abandoned transport changes nothing.
        transport->deliverFrame(nullptr, heartbeat[1], "phoenix", "phx_reply", ok);
        h.advance(2s);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QVERIFY(h.socket->joinedChannels().contains(kLobby));

        // The new connection has a fresh heartbeat with nothing outstanding.
        h.advance(60s);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(h.transports.last()->sentFrames("heartbeat").size(), 2u);
    }

    void heartbeatThatCannotBeSentIsLoggedAndCountsAsUnanswered()
    {
        LogCapture log;
        Healthy h;
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        transport->answersHeartbeats = false;
        h.advance(30s - 1ms);
        transport->failNextSend(TransportError(TransportError::Code::SendFailed, QStringLiteral("broken pipe")));
        h.advance(1ms);
        QCOMPARE(log.texts("socket", Level::Warning), QStringList{"<private> not sent: <private>"});
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        h.advance(30s);
        QCOMPARE(log.texts("websocket", Level::Error).filter("Heartbeat timed out").size(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
    }

    void disconnectStopsTheHeartbeat()
    {
        Healthy h;
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        TaskProbe<>::start(h.socket->disconnect());
        h.advance(10min);
        QVERIFY(transport->sentFrames("heartbeat").empty());
        QCOMPARE(h.transports.count(), 1);
    }

    void wakeFromSleep_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("disconnected by sign-out") << "disconnected"
                                                  << "Woke from sleep, disconnected" << false;
        QTest::newRow("connected") << "connected"
                                   << "Woke from sleep, reconnecting" << true;
        QTest::newRow("connecting") << "connecting"
                                    << "Woke from sleep while connecting, retrying now" << true;
        QTest::newRow("reconnecting") << "reconnecting"
                                      << "Woke from sleep while reconnecting(attempt: 5), retrying now" << true;
    }

    void wakeFromSleep()
    {
        QFETCH(QString, before);
        QFETCH(QString, line);
        QFETCH(bool, reconnects);
        LogCapture log;
        Healthy h;
        QVERIFY(h.joinLobby());
        if (before == "disconnected") {
            TaskProbe<>::start(h.socket->disconnect());
            h.settle();
        } else if (before == "connecting") {
            h.transports.configureNext([](FakeWebSocketTransport &t) { t.pongMode = PongMode::Hold; });
            h.startConnect();
            h.settle();
            QCOMPARE(h.socket->connectionState(), ConnectionState::connecting());
        } else if (before == "reconnecting") {
            // Four failed reconnects: the loop now waits out its fifth back-off (32 s).
            for (int i = 0; i < 4; ++i)
                h.transports.configureNext(failPings);
            h.transports.last()->failReceive(closed());
            h.advance(2s + 4s + 8s + 16s + 1s);
            QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(5));
        }
        const int made = h.transports.count();
        log.clear();

        h.sleepWake->wake();
        h.settle();
        QCOMPARE(log.texts("websocket", Level::Warning).filter("Woke from sleep"), QStringList{line});
        if (!reconnects) {
            h.advance(10min);
            QCOMPARE(h.transports.count(), made);
            QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
            return;
        }
        // The reconnect starts from the first back-off step, whatever came before.
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        QCOMPARE(log.texts("websocket", Level::Info).filter("Reconnecting in "),
                 QStringList{"Reconnecting in 2s (attempt 1)"});
        h.advance(2s);
        QCOMPARE(h.transports.count(), made + 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QVERIFY(h.socket->joinedChannels().contains(kLobby));
        // Counted until the new connection holds.
        QCOMPARE(h.socket->reconnectionAttempt(), 1);
    }

    void wakeIsNotHeardOnceTheSocketIsGone()
    {
        Healthy h;
        QVERIFY(h.joinLobby());
        QCOMPARE(h.sleepWake->observerCount(), 1);
        h.socket.reset();
        QCOMPARE(h.sleepWake->observerCount(), 0);
        h.sleepWake->fire(SleepWakeSource::Transition::GoingToSleep);
        h.sleepWake->wake();
    }

    // One activity from the first state that is not disconnected to the next
    // disconnected, across the reconnects in between.
    void processActivityIsHeldWhileAConnectionIsWanted()
    {
        Healthy h;
        QCOMPARE(h.processActivity.beginCount(), 0);
        QVERIFY(h.joinLobby());
        QCOMPARE(h.processActivity.beginCount(), 1);
        const auto held = h.processActivity.held();
        QCOMPARE(held.size(), 1u);
        QCOMPARE(held.begin()->second.options, quint64(0x00EFFFFF));
        QCOMPARE(held.begin()->second.reason, "Keeping friends' presence live");

        // Lost, backing off, connecting, connected again: still the same one.
        h.transports.last()->failReceive(closed());
        h.advance(2s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(h.processActivity.beginCount(), 1);
        QCOMPARE(h.processActivity.held(), held);

        TaskProbe<>::start(h.socket->disconnect());
        h.settle();
        QVERIFY(h.processActivity.held().empty());
        QCOMPARE(h.processActivity.endCount(), 1);

        // The next connect holds a new one; destroying the socket ends it.
        QVERIFY(h.connect());
        QCOMPARE(h.processActivity.beginCount(), 2);
        QCOMPARE(h.processActivity.held().size(), 1u);
        h.socket.reset();
        QVERIFY(h.processActivity.held().empty());
        QCOMPARE(h.processActivity.endCount(), 2);
    }

    void failedHandshakeEndsTheActivity()
    {
        Healthy h;
        h.transports.configureNext(failPings);
        const auto connect = h.startConnect();
        h.settle();
        QVERIFY(connect.failed());
        QCOMPARE(h.processActivity.beginCount(), 1);
        QVERIFY(h.processActivity.held().empty());
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketHeartbeatTest)
#include "tst_PhoenixSocketHeartbeat.moc"
