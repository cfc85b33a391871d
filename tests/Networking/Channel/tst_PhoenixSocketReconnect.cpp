// The reconnect loop: back-off, rejoin, refusals and the ownership of the connection,
// against fake transports in virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"

#include <QTest>

using namespace std::chrono_literals;
using Code = PhoenixError::Code;
using Json = nlohmann::json;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

TransportError closed()
{
    return TransportError(TransportError::Code::Closed, QStringLiteral("peer went away"));
}

void failEveryPing(FakeWebSocketTransport &transport)
{
    transport.pongMode = FakeWebSocketTransport::PongMode::Fail;
}

// Serves the lobby on `transport` as the service does: every join answered ok, followed by
// the lobby's picture (one person) when `pushPicture`; every sync answered with that picture
// when `answerSync`.
void serveLobby(FakeWebSocketTransport &transport, bool pushPicture, bool answerSync)
{
    transport.onSent = [pushPicture, answerSync](FakeWebSocketTransport &t, const QString &text) {
        const Json frame = Json::parse(text.toStdString());
        const Json picture = Json::parse(R"({"7":{"metas":[{"phx_ref":"r","name":"Ann"}]}})");
        if (frame[3] == "phx_join") {
            t.deliverFrame(frame[0], frame[1], kLobby, "phx_reply", {{"status", "ok"}, {"response", {{"user_id", 7}}}});
            if (pushPicture)
                t.deliverFrame(frame[0], nullptr, kLobby, "presence_state", picture);
        } else if (frame[3] == "sync" && answerSync) {
            t.deliverFrame(frame[0], frame[1], kLobby, "phx_reply",
                           {{"status", "ok"}, {"response", {{"state", picture}}}});
        }
    };
}

} // namespace

class PhoenixSocketReconnectTest : public QObject {
    Q_OBJECT

private slots:
    void failuresInARowBackOffWithoutEnd()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        h.transports.configureEvery(failEveryPing);
        h.transports.last()->failReceive(closed());
        h.settle();

        const std::vector<int> delays{2, 4, 8, 16, 32, 60, 60, 60};
        for (std::size_t i = 0; i < delays.size(); ++i) {
            const int before = h.transports.count();
            QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(int(i) + 1));
            h.advance(std::chrono::seconds(delays[i]) - 1ms);
            QCOMPARE(h.transports.count(), before);
            h.advance(1ms);
            QCOMPARE(h.transports.count(), before + 1);
        }
        QStringList expected;
        for (std::size_t i = 0; i < delays.size(); ++i)
            expected << QStringLiteral("Reconnecting in %1s (attempt %2)").arg(delays[i]).arg(i + 1);
        // The last attempt failed too: the next wait has begun.
        expected << QStringLiteral("Reconnecting in 60s (attempt %1)").arg(delays.size() + 1);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Info).filter("Reconnecting in "), expected);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).filter("Reconnect failed: ").size(),
                 int(delays.size()));
        QVERIFY(h.socket->isReconnecting());
    }

    // A lobby whose picture the transport cannot take (over the frame cap) ends every
    // connection soon after its join: each connection succeeded, but none held, and the
    // back-off must grow as for failed attempts instead of fetching the picture again
    // every two seconds. Held connections (the join's sync answered with the picture, or
    // up heldAfter) start afresh; a picture pushed while the sync's reply never comes
    // (a sync reply over the cap) does not make a connection hold.
    void connectionsThatEndBeforeHoldingBackOffFurther_data()
    {
        QTest::addColumn<bool>("pushPicture");
        QTest::addColumn<bool>("answerSync");
        QTest::addColumn<int>("upMs");
        QTest::addColumn<bool>("held");

        QTest::newRow("joined, ended before any picture") << false << false << 0 << false;
        QTest::newRow("joined, ended a moment short of holding") << false << false << 4'999 << false;
        QTest::newRow("picture pushed, ended before its sync's reply") << true << false << 0 << false;
        QTest::newRow("sync answered with the picture") << true << true << 0 << true;
        QTest::newRow("sync answered, no picture pushed") << false << true << 0 << true;
        QTest::newRow("joined, ended once up long enough") << false << false << 5'000 << true;
    }

    void connectionsThatEndBeforeHoldingBackOffFurther()
    {
        QFETCH(bool, pushPicture);
        QFETCH(bool, answerSync);
        QFETCH(int, upMs);
        QFETCH(bool, held);
        const QList<int> waits = held ? QList<int>(7, 2) : QList<int>{2, 4, 8, 16, 32, 60, 60};
        LogCapture log;
        ChannelTimings timings;
        // Within the sync's time-out, which would end the connection on its own.
        timings.heldAfter = 5s;
        PhoenixSocketHarness h(timings);
        h.transports.configureEvery(
            [pushPicture, answerSync](FakeWebSocketTransport &t) { serveLobby(t, pushPicture, answerSync); });
        QVERIFY(h.connectAndJoin());
        const TransportError tooLarge(TransportError::Code::ProtocolError,
                                      QStringLiteral("frame of 17825792 bytes exceeds the limit of 16777216"));

        QStringList expected;
        for (qsizetype i = 0; i < waits.size(); ++i) {
            h.advance(std::chrono::milliseconds(upMs));
            QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
            h.transports.last()->failReceive(tooLarge);
            h.settle();
            const int made = h.transports.count();
            h.advance(std::chrono::seconds(waits[i]) - 1ms);
            QCOMPARE(h.transports.count(), made);
            h.advance(1ms);
            QCOMPARE(h.transports.count(), made + 1);
            expected << QStringLiteral("Reconnecting in %1s (attempt %2)").arg(waits[i]).arg(held ? 1 : i + 1);
        }
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Info).filter("Reconnecting in "), expected);
    }

    void backoffSleepsOnTheInjectedScheduler()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        // What the first connection asked for (its periodic sync among them) is no back-off.
        const std::size_t before = h.clock.requestedDelays().size();
        h.transports.configureEvery(failEveryPing);
        h.transports.last()->failReceive(closed());
        h.settle();
        const auto backoffs = [&h, before] {
            std::vector<std::chrono::milliseconds> out;
            const auto delays = h.clock.requestedDelays();
            for (const auto delay : std::vector(delays.begin() + std::ptrdiff_t(before), delays.end())) {
                // Handshake time-outs of the failed attempts are not back-off.
                if (delay != PhoenixSocket::kDefaultHandshakeTimeout)
                    out.push_back(delay);
            }
            return out;
        };
        for (int step = 0; step < 100 && backoffs().size() < 7; ++step) {
            QVERIFY(h.clock.runNext());
            h.settle();
        }
        const std::vector<std::chrono::milliseconds> expected{2s, 4s, 8s, 16s, 32s, 60s, 60s};
        QCOMPARE(backoffs(), expected);
    }

    void failedRejoinKeepsTheBackoffGrowing()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        // The next connect succeeds but its lobby join cannot be sent.
        h.transports.configureNext([](FakeWebSocketTransport &t) {
            t.failNextSend(TransportError(TransportError::Code::SendFailed, QStringLiteral("broken pipe")));
        });
        h.transports.last()->failReceive(closed());
        h.advance(2s);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).filter("Reconnect failed: ").size(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(2));

        h.advance(4s - 1ms);
        QCOMPARE(h.transports.count(), 2);
        h.advance(1ms);
        QCOMPARE(h.transports.count(), 3);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    void refusalDuringReconnectRunsItsHookOnceAndStops_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unauthorised");
        QTest::addColumn<QString>("line");
        QTest::newRow("401") << 401 << true << "Reconnect refused: token rejected";
        QTest::newRow("403") << 403 << true << "Reconnect refused: token rejected";
        QTest::newRow("426") << 426 << false << "Reconnect refused: build too old";
    }

    void refusalDuringReconnectRunsItsHookOnceAndStops()
    {
        QFETCH(int, status);
        QFETCH(bool, unauthorised);
        QFETCH(QString, line);
        LogCapture log;
        PhoenixSocketHarness h;
        int unauthorisedCalls = 0;
        int upgradeCalls = 0;
        h.socket->setOnUnauthorised([&unauthorisedCalls]() -> QCoro::Task<> {
            ++unauthorisedCalls;
            co_return;
        });
        h.socket->setOnUpgradeRequired([&upgradeCalls]() -> QCoro::Task<> {
            ++upgradeCalls;
            co_return;
        });
        QVERIFY(h.connectAndJoin());
        h.transports.configureEvery([status](FakeWebSocketTransport &t) { t.refuseUpgrade(status); });
        h.transports.last()->failReceive(closed());
        h.advance(2s);

        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(unauthorisedCalls, unauthorised ? 1 : 0);
        QCOMPARE(upgradeCalls, unauthorised ? 0 : 1);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).filter("Reconnect refused: "), QStringList{line});
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QVERIFY(!h.socket->isReconnecting());
        QVERIFY(log.texts("websocket", Logger::LogLevel::Warning).contains("Supervisor stopped"));
        QVERIFY(!h.socket->isSupervising());

        h.advance(30min);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(unauthorisedCalls + upgradeCalls, 1);
    }

    void desiredTopicsAreRejoinedInTextOrder()
    {
        PhoenixSocketHarness h;
        h.socket->addDesiredChannel(QStringLiteral("room:b"));
        h.socket->addDesiredChannel(QStringLiteral("room:a"));
        QVERIFY(h.connectAndJoin());
        h.transports.last()->failReceive(closed());
        h.advance(2s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        std::vector<std::string> topics;
        for (const Json &join : h.transports.last()->sentFrames("phx_join"))
            topics.push_back(join[2]);
        QCOMPARE(topics, (std::vector<std::string>{"lobby:general", "room:a", "room:b"}));
    }

    void lossAfterASuccessfulReconnectReconnectsAgain()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        h.transports.configureNext([](FakeWebSocketTransport &t) { serveLobby(t, true, true); });
        h.transports.last()->failReceive(closed());
        h.advance(2s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QVERIFY(!h.socket->isReconnecting());

        // The server drops the reconnected transport too, once it has held.
        h.transports.last()->failReceive(closed());
        h.settle();
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        QVERIFY(log.texts("websocket", Logger::LogLevel::Warning).filter("yields").isEmpty());
        h.advance(2s);
        QCOMPARE(h.transports.count(), 3);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Info).filter("Reconnected successfully").size(), 2);
    }

    void failureOfTheOwnedGenerationYieldsToTheRunningLoop()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        // The reconnect's transport opens, then dies while the lobby join is being sent.
        h.transports.configureNext([](FakeWebSocketTransport &t) { t.holdSends = true; });
        h.transports.last()->failReceive(closed());
        h.advance(2s);
        QCOMPARE(h.transports.count(), 2);
        const auto second = h.transports.last();
        QCOMPARE(second->sentFrames("phx_join").size(), 1u);

        second->failReceive(closed());
        h.settle();
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).filter("yields to the loop of generation").size(),
                 1);

        // The loop that owns the connection finds it gone once its join is sent.
        second->completeHeldSends();
        h.settle();
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).filter("Reconnect failed: ").size(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(2));
        h.advance(4s);
        QCOMPARE(h.transports.count(), 3);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    void disconnectDuringTheBackoffStopsTheLoop()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        h.transports.last()->failReceive(closed());
        h.advance(1s);
        TaskProbe<>::start(h.socket->disconnect());
        h.advance(10min);
        QCOMPARE(h.transports.count(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QVERIFY(!h.socket->isReconnecting());
    }

    void connectByTheManagerDuringTheBackoffTakesOver()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        h.transports.last()->failReceive(closed());
        h.advance(1s);
        QVERIFY(h.connect());
        QCOMPARE(h.transports.count(), 2);
        // Well past the loop's back-off: it made no connect of its own.
        h.advance(20s);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QVERIFY(!h.socket->isReconnecting());
        // That connect joined nothing, so the supervisor brings the lobby back; the
        // connection never held, so its back-off is the loop's second.
        QVERIFY(!h.socket->joinedChannels().contains(kLobby));
        h.advance(10s + 4s);
        QCOMPARE(h.transports.count(), 3);
        QVERIFY(h.socket->joinedChannels().contains(kLobby));
    }

    void declaredLossReconnectsWithTheSameToken()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        h.socket->connectionLost(PhoenixError::timeout());
        h.advance(2s);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(h.transports.last()->request().header("x-auth-token"), QByteArray("secret-token"));
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    void destroyingTheSocketDuringTheBackoffIsHarmless()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        h.transports.last()->failReceive(closed());
        h.settle();
        h.socket.reset();
        h.advance(10min);
        QCOMPARE(h.transports.count(), 1);
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketReconnectTest)
#include "tst_PhoenixSocketReconnect.moc"
