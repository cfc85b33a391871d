// Joins, pushes, replies and the dispatch of received frames, against a fake transport in
// virtual time.

#include "Platform/Signposts.h"
#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/RecordingObservers.h"

#include <QTest>

#include <limits>

using namespace std::chrono_literals;
using Code = PhoenixError::Code;
using Json = nlohmann::json;

namespace {

// Compared with a bare Code, the optional result matches only if it holds that very code, so an
// empty result fails the comparison too.
std::optional<Code> codeOf(const std::exception_ptr &error)
{
    return PhoenixError::codeOf(error);
}

// The topic the harness joins and pushes on. The raw JSON literals below spell the same text out,
// so the two have to change together.
const QString kLobby = QStringLiteral("lobby:general");

} // namespace

// Each test builds its own harness, with a socket over fake transports, and starts socket calls as
// probed tasks. settle() lets them run, advance() also moves the virtual clock, and frames are
// delivered by hand. A frame is the array join reference, reference, topic, event, payload.
// References count up from "1" over all sends of a socket: the harness's join takes "1" and "2"
// and stays unanswered, so the first push after it carries "3". Code that takes one more reference
// shifts the numbers written out in nearly every test.
class PhoenixSocketChannelsTest : public QObject {
    Q_OBJECT

private slots:
    // A join takes two references, "1" to name the join and "2" for the message itself. The push
    // repeats "1" as its join reference and takes "3" as its own.
    void firstJoinAndPushCarryTheSocketsReferences()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        QCOMPARE(dump(transport->sentJson().at(0)), dump(Json::parse(R"(["1","2","lobby:general","phx_join",{}])")));
        QCOMPARE(h.socket->channelJoinRefs().at(kLobby), QString("1"));
        // No reply has been delivered yet: the topic counts as joined once the join has been sent,
        // which is why pushes may follow at once.
        QVERIFY(h.socket->joinedChannels().contains(kLobby));

        const auto push = h.push("start_pomo", {{"duration_seconds", 1500}, {"objective", "Write"}});
        // The push is only started above. Its frame is looked up in the transport after settling,
        // when the task has had its chance to send.
        h.settle();
        QCOMPARE(dump(transport->sentJson().at(1)),
                 dump(Json::parse(
                     R"(["1","3","lobby:general","start_pomo",{"duration_seconds":1500,"objective":"Write"}])")));
    }

    void joinReplyCompletesTheJoin()
    {
        LogCapture log(true, true);
        // The recorder is shared by the whole process, so intervals an earlier test left open
        // would be counted here.
        SignpostRecorder::shared().clear();
        PhoenixSocketHarness h;
        QStringList journal;
        RecordingSessionObserver observer(QStringLiteral("session"), &journal);
        h.socket->observeSession(&observer);
        // Wished before the join, the away state goes out once the join is answered.
        const auto away = TaskProbe<>::start(h.socket->setAway(true));
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        // The join is timed from its sending, and its reply closes the interval. The sync opens
        // its own only after that.
        QCOMPARE(SignpostRecorder::shared().openIntervals().size(), 1);

        // The steps after the reply, in the order they happen: what the observers hear, and
        // the away state and sync request as they go out.
        RecordingVideoObserver video;
        // Set only now, so the video observer hears nothing of the connecting and joining.
        h.socket->setVideoObserver(&video);
        video.onHeard = [&](const QString &call) { journal.append("video " + call); };
        // The session observer has been attached since before the connection. What it wrote until
        // now is dropped, so the comparison below covers the effects of the reply alone.
        journal.clear();
        transport->onSent = [&](FakeWebSocketTransport &, const QString &text) {
            // The name is searched with its quotes in the raw frame text, so a longer word that
            // merely contains it does not match.
            if (text.contains("\"sync\""))
                journal.append("sync sent");
            if (text.contains("\"set_away\""))
                journal.append("away sent");
        };
        // Join reference "1" and reference "2" are those of the harness's join, and the pair makes
        // this frame its answer. The numeric user id 42 is kept as the text "42".
        transport->deliverFrame("1", "2", kLobby, "phx_reply", {{"status", "ok"}, {"response", {{"user_id", 42}}}});
        h.settle();
        // Only the sync the join asked for is still timed.
        QCOMPARE(SignpostRecorder::shared().openIntervals(), (QList<QPair<QString, QString>>{{"sync", "sync"}}));
        QCOMPARE(h.socket->presence().currentUserId(), std::optional<QString>("42"));
        QCOMPARE(journal, (QStringList{"session", "join session", "video join", "away sent", "sync sent"}));
        QCOMPARE(observer.lastLobby().currentUserId, std::optional<QString>("42"));

        // The same reference again is no join reply any more: nobody waits for it.
        transport->deliverFrame("1", "2", kLobby, "phx_reply", {{"status", "ok"}, {"response", {{"user_id", 43}}}});
        h.settle();
        // The repeated reply named 43, so taking it would show in the user id and raise the join
        // count to 2.
        QCOMPARE(h.socket->presence().currentUserId(), std::optional<QString>("42"));
        QCOMPARE(observer.joins, 1);
    }

    // An empty expected text stands for a join that names no user.
    void joinReplyUserId_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << QByteArray(R"({"user_id":42})") << "42";
        QTest::newRow("text") << QByteArray(R"({"user_id":"u-7"})") << "u-7";
        // Only whole numbers and texts become an id. A fraction is neither rounded nor written
        // out: it counts as no id, as a missing one does.
        QTest::newRow("double") << QByteArray(R"({"user_id":4.5})") << QString();
        QTest::newRow("missing") << QByteArray(R"({})") << QString();
        QTest::newRow("response not an object") << QByteArray(R"("x")") << QString();
    }

    // Answers the join with each response and reads the id back. For 42 the presence holds "42"
    // and the observer has a second lobby entry; for 4.5 there is no id and the single entry
    // stays, yet the join is reported once in both cases.
    void joinReplyUserId()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, expected);
        PhoenixSocketHarness h;
        RecordingSessionObserver observer;
        h.socket->observeSession(&observer);
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        transport->deliverFrame("1", "2", kLobby, "phx_reply",
                                {{"status", "ok"}, {"response", Json::parse(response.toStdString())}});
        h.settle();
        // Turns the table's empty text into the empty optional that the presence reports for an
        // unknown user.
        const std::optional<QString> id = expected.isEmpty() ? std::nullopt : std::optional(expected);
        QCOMPARE(h.socket->presence().currentUserId(), id);
        // Observers hear of a named user; the lobby counts as joined either way.
        QCOMPARE(observer.lobbies.size(), id ? 2u : 1u);
        QCOMPARE(observer.joins, 1);
    }

    // An error status ends the join without reporting it: the refusal is logged, a rejoin is
    // scheduled for the topic, and no sync request goes out.
    void refusedJoinGoesToTheRejoinHandling()
    {
        LogCapture log;
        SignpostRecorder::shared().clear();
        PhoenixSocketHarness h;
        RecordingSessionObserver observer;
        h.socket->observeSession(&observer);
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        transport->deliverFrame("1", "2", kLobby, "phx_reply", {{"status", "error"}, {"response", {{"reason", "x"}}}});
        h.settle();
        // The topic is the socket's own knowledge and is written out, while the reason "x" came
        // with the reply and is masked.
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error), QStringList{"Join lobby:general refused: <private>"});
        QVERIFY(h.socket->hasScheduledRejoin(kLobby));
        QCOMPARE(observer.joins, 0);
        QVERIFY(transport->sentFrames("sync").empty());
        // A refusal has to close the join's timing as well, or the interval would stay open with
        // no reply left to end it.
        QVERIFY(SignpostRecorder::shared().openIntervals().isEmpty());
    }

    // Whatever the service writes may carry anything (an address, a path, a credential);
    // the local log names only what the socket itself knows.
    void serviceTextsStayOutOfTheLog_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("line");
        // One text with an address, a path, a token and a URL with a password. The test looks for
        // a fragment of each, so changing this text means changing that list too.
        const std::string secret = "ada@example.org /home/ada Bearer sk-live-9 https://ada:pw@host.example/";
        const auto text = [](const Json &frame) { return QByteArray::fromStdString(frame.dump()); };
        QTest::newRow("join refusal reason")
            << text({"1", "2", "lobby:general", "phx_reply", {{"status", "error"}, {"response", {{"reason", secret}}}}})
            << "Join lobby:general refused: <private>";
        // The topic is masked here although it is the lobby, because the line is about a frame the
        // socket does not recognise.
        QTest::newRow("unknown event") << text({"1", nullptr, "lobby:general", secret, Json::object()})
                                       << "Ignored event <private> on <private>";
        QTest::newRow("unknown topic") << text({nullptr, nullptr, secret, "presence_diff", Json::object()})
                                       << "Dropped presence_diff on <private>";
        // Nothing was joined under the reference "7", so the frame is logged as stale. The row
        // before carries no join reference and is logged as plainly dropped.
        QTest::newRow("stale topic") << text({"7", nullptr, secret, "pomo_started", Json::object()})
                                     << "Dropped stale pomo_started on <private>";
        // Here the text stands in the place of the message reference, which the log line would
        // otherwise quote.
        QTest::newRow("unknown reply reference")
            << text({"1", secret, "lobby:general", "phx_reply", {{"status", "ok"}, {"response", Json::object()}}})
            << "Dropped reply <private>: nobody is waiting";
    }

    // Delivers the frame and searches every captured line, of whatever category or level, for
    // fragments of the text.
    void serviceTextsStayOutOfTheLog()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, line);
        LogCapture log;
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        transport->deliverText(frame);
        h.settle();
        QStringList texts;
        for (const LogCapture::Line &captured : log.lines())
            texts.append(captured.text);
        // The expected line has to be there first. Without it, the search below would also pass if
        // the frame had never been handled or logged.
        QVERIFY2(texts.contains(line), qPrintable(texts.join(u'\n')));
        for (const char *part : {"ada", "/home", "sk-live", "pw@"})
            QVERIFY2(texts.filter(QLatin1String(part)).isEmpty(), qPrintable(texts.join(u'\n')));
    }

    // A join whose frame cannot be sent leaves neither a join reference nor a joined topic behind,
    // only the wish for the channel.
    void failedJoinSendIsUndone()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connect();
        QVERIFY(transport);
        // Connecting sends no frame of its own, so the next send, the one that fails, is the
        // join's.
        transport->failNextSend(TransportError(TransportError::Code::SendFailed, QStringLiteral("broken pipe")));
        const auto join = TaskProbe<>::start(h.socket->joinChannel(kLobby));
        h.settle();
        QVERIFY(join.errorAs<TransportError>());
        QVERIFY(h.socket->channelJoinRefs().empty());
        QVERIFY(h.socket->joinedChannels().empty());
        // The wish outlives the failure: desired channels are kept apart from joined ones.
        QVERIFY(h.socket->desiredChannels().contains(kLobby));

        // A reply to the undone join's reference is not taken for a join reply.
        RecordingSessionObserver observer;
        h.socket->observeSession(&observer);
        // "1" and "2" are the references the failed join had taken, so this is exactly the reply
        // it would have received.
        transport->deliverFrame("1", "2", kLobby, "phx_reply", {{"status", "ok"}, {"response", Json::object()}});
        h.settle();
        QCOMPARE(observer.joins, 0);
    }

    // Without a connection the call fails with NotConnected, but the topic is recorded as desired
    // all the same.
    void joinWithoutConnectionStillBecomesDesired()
    {
        PhoenixSocketHarness h;
        const auto join = TaskProbe<>::start(h.socket->joinChannel(QStringLiteral("room:1")));
        h.settle();
        QCOMPARE(codeOf(join.error()), Code::NotConnected);
        QVERIFY(h.socket->desiredChannels().contains(QStringLiteral("room:1")));
    }

    // Each row is a reply payload with its outcome. An empty response marks a failure, and only
    // then is the reason compared; a success with nothing in it is written as the two characters
    // {} and so is not empty.
    void pushReply_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("response"); // expected response, or empty for a failure
        QTest::addColumn<QString>("reason");

        QTest::newRow("ok") << QByteArray(R"({"status":"ok","response":{"pomo_id":7,"s":"x"}})")
                            << QByteArray(R"({"pomo_id":7,"s":"x"})") << QString();
        QTest::newRow("ok without response") << QByteArray(R"({"status":"ok"})") << QByteArray("{}") << QString();
        // A response that is missing or is no object still makes a successful push, whose value is
        // an empty object.
        QTest::newRow("ok with odd response")
            << QByteArray(R"({"status":"ok","response":[1]})") << QByteArray("{}") << QString();
        QTest::newRow("error with reason")
            << QByteArray(R"({"status":"error","response":{"reason":"not_found"}})") << QByteArray() << "not_found";
        // With no readable reason in the response, the status text itself, "error", serves as the
        // reason.
        QTest::newRow("error without response") << QByteArray(R"({"status":"error"})") << QByteArray() << "error";
        QTest::newRow("reason not text") << QByteArray(R"({"status":"error","response":{"reason":5}})") << QByteArray()
                                         << "error";
        // Without a textual status the reply counts as a server error, and there is no status to
        // fall back on, so the reason is empty.
        QTest::newRow("no status") << QByteArray(R"({"response":{}})") << QByteArray() << "";
        QTest::newRow("status not text") << QByteArray(R"({"status":1,"response":{}})") << QByteArray() << "";
    }

    // Sends one push, which takes reference "3", answers it with the row's payload and checks the
    // value or the error it ends with.
    void pushReply()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, response);
        QFETCH(QString, reason);
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        const auto push = h.push("join_pomo");
        h.settle();
        transport->deliverFrame("1", "3", kLobby, "phx_reply", Json::parse(payload.toStdString()));
        h.settle();
        QVERIFY(push.isDone());
        if (!response.isEmpty()) {
            QVERIFY(push.succeeded());
            // Both sides are compared as decoded values, not as JSON text.
            QCOMPARE(AnyCodable(*push.value()), AnyCodable::decode(response));
        } else {
            const auto error = push.errorAs<PhoenixError>();
            QVERIFY(error);
            QCOMPARE(error->phoenixCode(), Code::ServerError);
            QCOMPARE(error->reason(), reason);
        }
        // Success or failure, an answered push must give up its place among the waiting ones.
        QCOMPARE(h.socket->pendingReplyCount(), 0u);
    }

    // A push waits 10 seconds for its reply: at 9999 ms it is still open, and one millisecond
    // later it fails. The time-out concerns that push alone, so the connection, the join and the
    // transport stay as they are.
    void unansweredPushTimesOutAlone()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        const auto push = h.push("start_break");
        h.advance(9999ms);
        QVERIFY(!push.isDone());
        h.advance(1ms);
        QCOMPARE(codeOf(push.error()), Code::Timeout);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(h.socket->channelJoinRefs().at(kLobby), QString("1"));
        QCOMPARE(transport->cancelCount(), 0);

        // The late reply finds nobody; the next push is answered as usual.
        transport->deliverFrame("1", "3", kLobby, "phx_reply", {{"status", "ok"}, {"response", Json::object()}});
        const auto next = h.push("end_break");
        h.settle();
        // The second push takes "4". The reference of the push that timed out is not given out
        // again, so the late reply to "3" cannot be mistaken for an answer to it.
        transport->deliverFrame("1", "4", kLobby, "phx_reply", {{"status", "ok"}, {"response", {{"a", 1}}}});
        h.settle();
        QVERIFY(next.succeeded());
        QCOMPARE(next.value()->at("a"), AnyCodable(1));
    }

    // Disconnecting ends all waiting pushes at once with NotConnected, instead of leaving each to
    // its own 10-second time-out.
    void disconnectFailsEveryWaitingPush()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connectAndJoin());
        const auto a = h.push("start_pomo");
        const auto b = h.push("end_pomo");
        const auto c = h.push("set_task_outcome");
        h.settle();
        // Makes sure that all three are really waiting for a reply before the connection goes.
        QCOMPARE(h.socket->pendingReplyCount(), 3u);

        TaskProbe<>::start(h.socket->disconnect());
        h.settle(); // no time passes
        for (const auto *push : {&a, &b, &c})
            QCOMPARE(codeOf(push->error()), Code::NotConnected);
        QCOMPARE(h.socket->pendingReplyCount(), 0u);
    }

    // While the socket is reconnecting, a push fails before it takes a reference. The join used
    // "1" and "2", so the rejoin must carry "3" and "4"; had the push used one up, it would carry
    // "4" and "5".
    void pushWithoutRunningConnectionTakesNoReference()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        // Failing the pending receive is how the fake transport loses its connection from the far
        // side.
        transport->failReceive(TransportError(TransportError::Code::Closed));
        h.settle();
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));

        const auto push = h.push("start_pomo");
        h.settle();
        QCOMPARE(codeOf(push.error()), Code::NotConnected);

        // Two virtual seconds cover the wait before the first new attempt. The rejoin then goes
        // out on a new transport, the last one in the list.
        h.advance(2s);
        // "3" went to nobody: the rejoin takes the next two.
        QCOMPARE(dump(h.transports.last()->sentFrames("phx_join").at(0)),
                 dump(Json::parse(R"(["3","4","lobby:general","phx_join",{}])")));
    }

    // Being connected is not enough: a push needs its topic joined, be it the lobby or another,
    // and is refused before anything is sent.
    void pushBeforeJoinIsRefused()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connect();
        QVERIFY(transport);
        const auto push = h.push("start_pomo");
        const auto plain = TaskProbe<>::start(h.socket->push(QStringLiteral("room:1"), QStringLiteral("x"), {}));
        h.settle();
        QCOMPARE(codeOf(push.error()), Code::ChannelNotJoined);
        QCOMPARE(codeOf(plain.error()), Code::ChannelNotJoined);
        QVERIFY(transport->sentTexts().isEmpty());
    }

    // JSON has no way to write NaN, so encoding this payload fails. The error stays with the push,
    // which leaves no waiting entry and no frame behind.
    void unwritablePayloadFailsOnlyThatPush()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        const auto push = h.push("start_pomo", {{"bad", std::numeric_limits<double>::quiet_NaN()}});
        h.settle();
        QVERIFY(push.errorAs<JsonCodingError>());
        QCOMPARE(h.socket->pendingReplyCount(), 0u);
        QCOMPARE(transport->sentTexts().size(), 1); // only the join
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    // When the transport refuses the frame, the push fails with the transport's own error and
    // stops waiting for a reply.
    void failedSendFailsThePush()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        transport->failNextSend(TransportError(TransportError::Code::SendFailed, QStringLiteral("broken pipe")));
        const auto push = h.push("start_pomo");
        h.settle();
        const auto error = push.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->transportCode(), TransportError::Code::SendFailed);
        QCOMPARE(h.socket->pendingReplyCount(), 0u);
        // Its time-out later finds nothing.
        h.advance(10s);
        // The full reply time has passed, and the push still holds the send error rather than a
        // Timeout.
        QVERIFY(push.errorAs<TransportError>());
    }

    // The reference alone does not identify a reply, since the topic has to match as well. "3" on
    // "room:other" leaves the push waiting with one warning in the log, and "3" on the lobby
    // completes it.
    void replyOnAnotherTopicIsNotThePushsReply()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        const auto push = h.push("start_pomo");
        h.settle();
        transport->deliverFrame(nullptr, "3", "room:other", "phx_reply",
                                {{"status", "ok"}, {"response", Json::object()}});
        h.settle();
        QVERIFY(!push.isDone());
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).filter("on another topic").size(), 1);
        transport->deliverFrame("1", "3", kLobby, "phx_reply", {{"status", "ok"}, {"response", Json::object()}});
        h.settle();
        QVERIFY(push.succeeded());
    }

    // A frame counts for the lobby if it comes on the lobby's topic and carries the current join
    // reference or none. With "3" current, "3" and null pass, while "1" is stale and the frame is
    // dropped.
    void dispatchAndStaleRule_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("joinRef"); // JSON
        QTest::addColumn<QString>("handled");    // what it leads to, or empty when dropped

        // The lobby's current join reference is "3" (it was joined twice).
        QTest::newRow("diff, current join") << "presence_diff" << kLobby << QByteArray(R"("3")") << "diff";
        QTest::newRow("diff, no join ref") << "presence_diff" << kLobby << QByteArray("null") << "diff";
        QTest::newRow("diff, old join") << "presence_diff" << kLobby << QByteArray(R"("1")") << QString();
        QTest::newRow("state, current join") << "presence_state" << kLobby << QByteArray(R"("3")") << "state";
        QTest::newRow("state, old join") << "presence_state" << kLobby << QByteArray(R"("1")") << QString();
        QTest::newRow("state, unjoined topic") << "presence_state"
                                               << "room:1" << QByteArray("null") << QString();
        QTest::newRow("own pomo, current") << "own_pomo" << kLobby << QByteArray(R"("3")") << "own pomo";
        QTest::newRow("own pomo, old") << "own_pomo" << kLobby << QByteArray(R"("1")") << QString();
        // This event and pomo_started are answered by asking for a fresh sync.
        QTest::newRow("pomo completed, current") << "pomo_completed" << kLobby << QByteArray(R"("3")") << "sync";
        QTest::newRow("pomo started, no join ref") << "pomo_started" << kLobby << QByteArray("null") << "sync";
        QTest::newRow("ended by master, old") << "pomo_ended_by_master" << kLobby << QByteArray(R"("1")") << QString();
        QTest::newRow("phx_error, old join") << "phx_error" << kLobby << QByteArray(R"("1")") << QString();
        // A close of the current join is not taken as final: it schedules a rejoin of the topic.
        QTest::newRow("phx_close") << "phx_close" << kLobby << QByteArray(R"("3")") << "rejoin";
        QTest::newRow("video signal, current join") << "video_signal" << kLobby << QByteArray(R"("3")") << "signal";
        QTest::newRow("video signal, old join") << "video_signal" << kLobby << QByteArray(R"("1")") << QString();
        // This "state" is the call heard by the video observer. In the presence_state rows the
        // same word stands for a presence snapshot.
        QTest::newRow("video state, no join ref") << "video_state" << kLobby << QByteArray("null") << "state";
        QTest::newRow("video elsewhere") << "video_elsewhere" << kLobby << QByteArray("null") << "elsewhere";
        QTest::newRow("unknown event") << "confetti" << kLobby << QByteArray(R"("3")") << QString();

        // "room:1" is joined too, with the join reference "5": its frames are current there,
        // yet nothing of the lobby's may be taken from them.
        QTest::newRow("diff, other topic") << "presence_diff"
                                           << "room:1" << QByteArray("null") << QString();
        QTest::newRow("diff, other topic's join") << "presence_diff"
                                                  << "room:1" << QByteArray(R"("5")") << QString();
        QTest::newRow("state, other topic's join") << "presence_state"
                                                   << "room:1" << QByteArray(R"("5")") << QString();
        QTest::newRow("own pomo, other topic") << "own_pomo"
                                               << "room:1" << QByteArray(R"("5")") << QString();
        QTest::newRow("video state, other topic") << "video_state"
                                                  << "room:1" << QByteArray(R"("5")") << QString();
        QTest::newRow("video elsewhere, other topic") << "video_elsewhere"
                                                      << "room:1" << QByteArray("null") << QString();
    }

    // Joins the lobby twice and another topic once, delivers the row's frame and gathers its
    // visible effects into one list. That list must hold exactly the expected word, or nothing for
    // a dropped frame, so a second, unwanted effect fails the row as well.
    void dispatchAndStaleRule()
    {
        QFETCH(QString, event);
        QFETCH(QString, topic);
        QFETCH(QByteArray, joinRef);
        QFETCH(QString, handled);
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        // The second join takes "3" and "4" and thereby makes "1" an old join reference. The join
        // of the other topic below then gets "5".
        TaskProbe<>::start(h.socket->joinChannel(kLobby));
        h.settle();
        QCOMPARE(h.socket->channelJoinRefs().at(kLobby), QString("3"));
        TaskProbe<>::start(h.socket->joinChannel(QStringLiteral("room:1")));
        h.settle();
        QCOMPARE(h.socket->channelJoinRefs().at(QStringLiteral("room:1")), QString("5"));
        RecordingPresenceObserver presence;
        RecordingSessionObserver session;
        RecordingVideoObserver video;
        h.socket->observePresence(&presence);
        h.socket->observeSession(&session);
        h.socket->setVideoObserver(&video);

        // One payload serves all the video events and another all the rest; each carries the
        // fields of several events.
        const Json payload = event.startsWith(QLatin1String("video_"))
            ? Json{{"user_id", 8}, {"from", 8}, {"kind", "bye"}, {"client", "web"}}
            : Json{{"joins", Json::object()}, {"pomo", nullptr}};
        transport->deliverFrame(Json::parse(joinRef.toStdString()), nullptr, topic, event, payload);
        h.settle();
        QStringList outcomes = video.calls;
        // Setting the presence aside for video belongs to the rejoin.
        outcomes.removeAll(QStringLiteral("reset"));
        // A scheduled rejoin is listed alone, so changes to the presence are not counted beside
        // it. Otherwise one entry heard by the presence observer is not yet an effect, only a
        // further one is.
        if (h.socket->hasScheduledRejoin(topic))
            outcomes.append("rejoin");
        else if (presence.heard.size() > 1)
            outcomes.append(presence.last().hasSnapshot ? "state" : "diff");
        if (!session.ownPomos.empty())
            outcomes.append("own pomo");
        // No join is answered in this test, so a sync request can only come from the delivered
        // event.
        if (!transport->sentFrames("sync").empty())
            outcomes.append("sync");
        QCOMPARE(outcomes, handled.isEmpty() ? QStringList() : QStringList{handled});
        // Handled or dropped, the frame must leave the socket waiting for the next one.
        QVERIFY(transport->hasPendingReceive());
    }

    // Four ways for the lobby to lose its join while a connection is up to deliver frames.
    void framesOfAJoinThatIsGoneAreStale_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("left") << "leave";
        QTest::newRow("join send failed") << "failed join";
        QTest::newRow("connected again, not joined yet") << "reconnect";
        QTest::newRow("connection lost, rejoin send failed") << "lost";
    }

    void framesOfAJoinThatIsGoneAreStale()
    {
        // The lobby was joined, and now has no join at all: whatever carries one of its
        // former join references comes from a channel that is over.
        QFETCH(QString, how);
        const TransportError sendFailure(TransportError::Code::SendFailed, QStringLiteral("broken pipe"));
        PhoenixSocketHarness h;
        auto transport = h.joinLobby(7);
        QVERIFY(transport);
        if (how == "leave") {
            TaskProbe<>::start(h.socket->leaveChannel(kLobby));
        } else if (how == "failed join") {
            transport->failNextSend(sendFailure);
            // The failed second join also takes away the first: the topic ends up with no join
            // reference rather than with its former one.
            TaskProbe<>::start(h.socket->joinChannel(kLobby));
        } else if (how == "reconnect") {
            TaskProbe<>::start(h.socket->disconnect());
            h.settle();
            // A connection made after a deliberate disconnect does not have the lobby joined by
            // itself, so the old references have nothing to match.
            transport = h.connect();
        } else {
            // The failure has to be arranged before the connection is lost, because the next
            // transport is created during the reconnect and its first send is the rejoin.
            h.transports.configureNext([sendFailure](FakeWebSocketTransport &next) { next.failNextSend(sendFailure); });
            transport->failReceive(TransportError(TransportError::Code::Closed));
            h.advance(2s);
            transport = h.transports.last();
        }
        h.settle();
        // A receive must be pending on the current transport. Otherwise the frames below would go
        // unread and the test would pass without checking anything.
        QVERIFY(transport && transport->hasPendingReceive());
        QVERIFY(!h.socket->channelJoinRefs().contains(kLobby));

        RecordingPresenceObserver presence;
        RecordingSessionObserver session;
        h.socket->observePresence(&presence);
        h.socket->observeSession(&session);
        // The observer may already have been told something when it was attached, so the later
        // comparison is against this count and not against zero.
        const std::size_t heard = presence.heard.size();
        std::vector<Json> joinRefs;
        // The former joins may have gone out on different transports, so the join references, the
        // first element of each join frame, are gathered from all of them.
        for (int i = 0; i < h.transports.count(); ++i) {
            for (const Json &join : h.transports.at(i)->sentFrames("phx_join"))
                joinRefs.push_back(join[0]);
        }
        QVERIFY(!joinRefs.empty());
        for (const Json &joinRef : joinRefs) {
            // Taken as current, this diff would put user 77 into the presence, and the frame after
            // it would reach the session observer.
            transport->deliverFrame(joinRef, nullptr, kLobby, "presence_diff",
                                    {{"joins", {{"77", {{"metas", {{{"phx_ref", "r77"}, {"name", "Ghost"}}}}}}}},
                                     {"leaves", Json::object()}});
            transport->deliverFrame(joinRef, nullptr, kLobby, "own_pomo", {{"pomo", {{"id", "9"}}}});
        }
        h.settle();
        QCOMPARE(presence.heard.size(), heard);
        QVERIFY(h.socket->presence().everyone().isEmpty());
        QVERIFY(session.ownPomos.empty());
    }

    // The last column separates frames that cannot be decoded, which log one error each, from
    // frames that decode well and are then merely ignored.
    void badFramesAreDroppedAndTheSocketGoesOn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("undecodable");

        // Builds arrays nested to the given depth, for example [[]] for 2. A reader that calls
        // itself for each level could run out of stack on 100000 of them.
        const auto deep = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        const QByteArray bigText(1024 * 1024, 'x');

        QTest::newRow("not JSON") << QByteArray("hello") << false << true;
        QTest::newRow("empty") << QByteArray() << false << true;
        QTest::newRow("object") << QByteArray(R"({"event":"phx_reply"})") << false << true;
        // This row and several others carry "3", the reference of the push that is waiting, so a
        // reader that let them through could end that push.
        QTest::newRow("four elements") << QByteArray(R"(["1","3","lobby:general","phx_reply"])") << false << true;
        QTest::newRow("event not text") << QByteArray(R"(["1","3","lobby:general",7,{}])") << false << true;
        QTest::newRow("join ref a number") << QByteArray(R"([1,"3","lobby:general","phx_reply",{}])") << false << true;
        QTest::newRow("payload null") << QByteArray(R"(["1","3","lobby:general","phx_reply",null])") << false << true;
        // The bytes ff and fe occur nowhere in valid UTF-8, and here they sit inside a string of
        // otherwise correct JSON.
        QTest::newRow("invalid UTF-8") << QByteArray("[\"1\",\"3\",\"lobby:general\",\"x\",{\"a\":\"\xff\xfe\"}]")
                                       << false << true;
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would already end.
        QTest::newRow("binary garbage") << QByteArray("\x00\x01\x02\x03", 4) << true << true;
        QTest::newRow("deep nesting") << "[null,null,\"lobby:general\",\"x\",{\"a\":" + deep(100000) + "}]" << false
                                      << true;
        // Beyond an event's bound (only presence may be large): refused from the head, unread.
        QTest::newRow("1 MB reply without a picture")
            << "[\"1\",\"99\",\"lobby:general\",\"phx_reply\",{\"status\":\"ok\",\"response\":{\"blob\":\"" + bigText
                + "\"}}]"
            << false << true;
        // Delivered as a binary frame, so the size bound is checked on that path too.
        QTest::newRow("1 MB unknown event")
            << "[null,null,\"lobby:general\",\"confetti\",{\"blob\":\"" + bigText + "\"}]" << true << true;
        // This one is large but within the bound: it is decoded, and only then ignored as an
        // unknown event.
        QTest::newRow("100 KB unknown event, unknown ref")
            << "[\"1\",\"99\",\"lobby:general\",\"confetti\",{\"blob\":\"" + bigText.left(100'000) + "\"}]" << false
            << false;
        // Elements after the fifth do not make a frame undecodable. It is read as a reply to "99",
        // for which nobody waits.
        QTest::newRow("sixth element") << QByteArray(R"(["1","99","lobby:general","phx_reply",{},"extra"])") << false
                                       << false;
    }

    // Keeps a push waiting while the bad frame arrives. Neither the push nor the connection may
    // suffer, and the proper reply to "3" afterwards must still complete the push.
    void badFramesAreDroppedAndTheSocketGoesOn()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, binary);
        QFETCH(bool, undecodable);
        LogCapture log;
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        const auto push = h.push("start_pomo");
        h.settle();

        if (binary)
            transport->deliverBinary(bytes);
        else
            transport->deliverText(bytes);
        h.settle();
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).filter("Dropped undecodable frame: ").size(),
                 undecodable ? 1 : 0);
        QVERIFY(!push.isDone());
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());

        transport->deliverFrame("1", "3", kLobby, "phx_reply", {{"status", "ok"}, {"response", {{"ok", true}}}});
        h.settle();
        QVERIFY(push.succeeded());
        QCOMPARE(push.value()->at("ok"), AnyCodable(true));
    }

    // The same frame bytes sent as a binary message must answer a push just as a text message
    // does.
    void binaryFrameReadsLikeText()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        const auto push = h.push("start_pomo");
        h.settle();
        transport->deliverBinary(
            FakeWebSocketTransport::frame("1", "3", kLobby, "phx_reply", {{"status", "ok"}, {"response", {{"n", 1}}}}));
        h.settle();
        QVERIFY(push.succeeded());
        QCOMPARE(push.value()->at("n"), AnyCodable(1));
    }

    // The leave names the join it ends, "1", and takes the next reference, "3". Afterwards the
    // topic is neither desired nor joined, so a push on it is refused.
    void leaveSendsTheLeaveAndForgetsTheTopic()
    {
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        TaskProbe<>::start(h.socket->leaveChannel(kLobby));
        h.settle();
        QCOMPARE(dump(transport->sentFrames("phx_leave").at(0)),
                 dump(Json::parse(R"(["1","3","lobby:general","phx_leave",{}])")));
        QVERIFY(!h.socket->desiredChannels().contains(kLobby));
        QVERIFY(h.socket->channelJoinRefs().empty());
        const auto push = h.push("start_pomo");
        h.settle();
        QCOMPARE(codeOf(push.error()), Code::ChannelNotJoined);
    }

    // A leave that cannot be sent still succeeds for its caller, and the failure shows only as a
    // warning.
    void failedLeaveIsOnlyLogged()
    {
        LogCapture log(true, true);
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        transport->failNextSend(TransportError(TransportError::Code::SendFailed));
        const auto leave = TaskProbe<>::start(h.socket->leaveChannel(kLobby));
        h.settle();
        QVERIFY(leave.succeeded());
        // The line gives the error by its domain and number, so this text depends on the number
        // under which SendFailed is reported.
        QCOMPARE(log.texts("socket", Logger::LogLevel::Warning),
                 QStringList{"Channel leave not sent: Wendelbrook.TransportError code 6"});
    }

    // Being away is a wish that can be stated without a connection. Unlike a join or a push, the
    // call succeeds here.
    void setAwayNeverFails()
    {
        PhoenixSocketHarness h;
        const auto away = TaskProbe<>::start(h.socket->setAway(true));
        h.settle();
        QVERIFY(away.succeeded());
    }
};

// Runs the tests on a core application without a GUI. The generated moc file has to be included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(PhoenixSocketChannelsTest)
#include "tst_PhoenixSocketChannels.moc"
