// Queueing, delivery, refusals, holds and timers of the session outbox, against a scripted
// socket in virtual time.

#include "Networking/Channel/PhoenixError.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/StoredOutbox.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/ScriptedPushSocket.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Event = SessionOutbox::Event;
using Answer = ScriptedPushSocket::Answer;

namespace {

// The category under which the tests read the outbox's lines back from LogCapture.
const QString kOutbox = QStringLiteral("outbox");

// A version 5 UUID is a hash of namespace and name, so the same name gives the same id wherever it
// is asked for. That lets tokensOf turn ids back into letters by computing them again.
QUuid idFor(const QString &name)
{
    return QUuid::createUuidV5(QUuid(), name);
}

// The 125 ms are there to be seen: the payload tests expect them in the times sent, so a time cut
// to whole seconds would fail.
const QDateTime kWallStart = QDateTime::fromString(QStringLiteral("2025-03-07T09:05:02.125Z"), Qt::ISODateWithMs);

// Storage that counts its writes.
class CountingStorage : public InMemoryOutboxStorage {
public:
    // Counts calls, so the tests can tell a pass that changed nothing (no write) from one that
    // removed an event. Data put into the storage directly is not counted.
    void save(const QByteArray &blob) override
    {
        ++saves;
        InMemoryOutboxStorage::save(blob);
    }
    int saves = 0;
};

// Events named in a short notation: "start:A", "end:A", "outcome:A" (about local pomo A),
// "outcome@S" (about service pomo S); the letters stand for fixed ids.
Event eventFor(const QString &token)
{
    // The numbers given to mid() are the prefix lengths: 6 for "start:", 4 for "end:" and 8 for
    // both outcome forms. A start lasts 1500 s and the matching end lies 1500 s after it, so the
    // two fit together.
    if (token.startsWith(u"start:"))
        return SessionOutbox::Start{idFor(token.mid(6)), kWallStart, 1500, std::nullopt};
    if (token.startsWith(u"end:"))
        return SessionOutbox::End{idFor(token.mid(4)), kWallStart.addSecs(1500), true, std::nullopt};
    if (token.startsWith(u"outcome:")) {
        // The answer's own id is made from the whole token, so "outcome:A" and "outcome@A" are
        // different events, while the same token gives the same event again.
        return SessionOutbox::Outcome{idFor(QStringLiteral("answer ") + token),
                                      SessionOutbox::PomoRef::client(idFor(token.mid(8))), TaskOutcome::Achieved,
                                      std::nullopt, std::nullopt};
    }
    // Whatever is left must be about a service pomo. Its id stays plain text instead of becoming a
    // UUID, which is why tokensOf can print it without a lookup.
    Q_ASSERT(token.startsWith(u"outcome@"));
    return SessionOutbox::Outcome{idFor(QStringLiteral("answer ") + token),
                                  SessionOutbox::PomoRef::server(token.mid(8)), TaskOutcome::Missed, std::nullopt,
                                  std::nullopt};
}

// The reverse of eventFor, for readable comparisons. Only the kind and the pomo survive: two lists
// that differ in times, durations or outcomes give the same tokens, so tests that care about those
// compare the events themselves. An id outside A to D shows as "?".
QStringList tokensOf(const QList<Event> &events)
{
    const QStringList letters{"A", "B", "C", "D"};
    auto letterOf = [&](const QUuid &id) {
        for (const QString &letter : letters) {
            if (idFor(letter) == id)
                return letter;
        }
        return QStringLiteral("?");
    };
    QStringList tokens;
    for (const Event &event : events) {
        // The order of the branches matters: the last two dereference outcome() unchecked, which
        // is right only once start and end are ruled out, and the final one takes a reference
        // without a server id to hold a client id.
        if (const auto *start = event.start())
            tokens.append(QStringLiteral("start:") + letterOf(start->clientID));
        else if (const auto *end = event.end())
            tokens.append(QStringLiteral("end:") + letterOf(end->clientID));
        else if (const auto server = event.outcome()->pomo.serverID())
            tokens.append(QStringLiteral("outcome@") + *server);
        else
            tokens.append(QStringLiteral("outcome:") + letterOf(*event.outcome()->pomo.clientID()));
    }
    return tokens;
}

// `endsAt` is when the pomo's row ends, `heldUntil` the time before which the answer is not sent.
// The id is random, so two calls never give equal events: a test must keep the returned value to
// compare against it.
SessionOutbox::Outcome answerAbout(const QString &serverPomo, std::optional<QDateTime> endsAt,
                                   std::optional<QDateTime> heldUntil = std::nullopt)
{
    return SessionOutbox::Outcome{QUuid::createUuid(), SessionOutbox::PomoRef::server(serverPomo),
                                  TaskOutcome::Achieved, std::move(endsAt), std::move(heldUntil)};
}

// The order of the members matters. `clockStart` reads `clock`, so it must come after it, and
// `outbox` comes last so that it is destroyed first, while the socket, storage and clock it uses
// still exist. The outbox's callbacks capture `this`, so a fixture must stay where it is after
// make().
struct Fixture {
    VirtualClock clock;
    ContinuousInstant clockStart = clock.now();
    std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>();
    ScriptedPushSocket socket;
    // Read each time the outbox asks for its socket, so a test can take the socket away or give it
    // back after make().
    bool hasSocket = true;
    std::unique_ptr<SessionOutbox> outbox;

    // The wall clock moves with the virtual one.
    QDateTime now() const
    {
        // Times derived from now() therefore agree with the outbox's timers: after the clock
        // advances 30 s, now() is 09:05:32.125.
        return kWallStart.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - clockStart).count());
    }

    // Anything to be restored must be in `storage->data` before this call, because the constructor
    // reads the queue from there.
    SessionOutbox &make(int capacity = 500, std::chrono::milliseconds retryDelay = 60s)
    {
        outbox = std::make_unique<SessionOutbox>(
            storage, [this]() -> PhoenixSocketProtocol * { return hasSocket ? &socket : nullptr; }, capacity,
            retryDelay, [this] { return now(); }, clock.scheduler());
        return *outbox;
    }

    // Starts a flush and lets everything that is due now run.
    TaskProbe<> flush()
    {
        auto probe = TaskProbe<>::start(outbox->flush());
        // Advancing by zero runs the work that is due without moving time, so no retry or hold
        // gets closer. The returned probe may still be unfinished, namely when a push waits for an
        // answer.
        clock.advance(0ms);
        return probe;
    }

    // Decodes the saved blob the way a restart would, so a test can compare what is stored with
    // what pending() holds in memory.
    QList<Event> stored() const { return SessionOutbox::restore(storage->data); }
};

} // namespace

// Time stands still unless a test advances the virtual clock, so the waits below are exact to the
// millisecond. A slot ending in _data fills the table for the slot of the same name, which Qt Test
// then runs once per row.
class SessionOutboxTest : public QObject {
    Q_OBJECT

private slots:
    void constructionRestoresAndWritesNothing()
    {
        Fixture f;
        f.storage->data = StoredOutbox::encode({eventFor("start:A"), eventFor("end:A")});
        f.make();
        QCOMPARE(tokensOf(f.outbox->pending()), (QStringList{"start:A", "end:A"}));
        QCOMPARE(f.storage->saves, 0);
        QVERIFY(f.socket.pushes().isEmpty());
        // Nothing is scheduled either: a restored queue waits for a flush or a lobby update before
        // it moves.
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    // When an enqueue takes the queue over its capacity, the oldest event decides what goes: all
    // events with its key leave, whatever their number. The key is the pomo, so a service never
    // gets the end of a pomo whose start was thrown away for space.
    void capacityRule_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("expected");

        // Three events exceed 2. The oldest is start:A, so both events of A go, though removing
        // one would have been enough, and one event is left.
        QTest::newRow("a pomo's start and end leave together")
            << 2 << QStringList{"start:A", "end:A"} << "start:B" << QStringList{"start:B"};
        QTest::newRow("an answer about a service pomo has its own key")
            << 2 << QStringList{"outcome@S", "start:A"} << "end:A" << QStringList{"start:A", "end:A"};
        QTest::newRow("answers about a local pomo leave with it")
            << 3 << QStringList{"start:A", "outcome:A", "start:B"} << "end:B" << QStringList{"start:B", "end:B"};
        // Two events exceed 1 and both belong to A, so the queue ends up empty, without the end
        // that was just added.
        QTest::newRow("the event just added can go too") << 1 << QStringList{"start:A"} << "end:A" << QStringList{};
        // Four events exceed 3. The oldest is start:A, and end:A goes with it from behind start:B,
        // which keeps its place.
        QTest::newRow("events of a key are taken wherever they stand")
            << 3 << QStringList{"start:A", "start:B", "end:A"} << "outcome@S" << QStringList{"start:B", "outcome@S"};
        // Three events in a queue of 3 are not over capacity; eviction begins with the fourth.
        QTest::newRow("within capacity nothing goes")
            << 3 << QStringList{"start:A", "end:A"} << "start:B" << QStringList{"start:A", "end:A", "start:B"};
    }

    void capacityRule()
    {
        QFETCH(int, capacity);
        QFETCH(QStringList, queue);
        QFETCH(QString, added);
        QFETCH(QStringList, expected);

        Fixture f;
        QList<Event> initial;
        for (const QString &token : queue)
            initial.append(eventFor(token));
        f.storage->data = StoredOutbox::encode(initial);
        f.make(capacity);

        LogCapture log;
        f.outbox->enqueue(eventFor(added));
        QCOMPARE(tokensOf(f.outbox->pending()), expected);
        QCOMPARE(tokensOf(f.stored()), expected);
        // Adding and evicting are written in one save, so storage never holds a queue above its
        // capacity or half a pomo in between.
        QCOMPARE(f.storage->saves, 1);
        QVERIFY(log.lines().empty());
        // Enqueueing does not deliver.
        QVERIFY(f.socket.pushes().isEmpty());
    }

    void payloads_data()
    {
        // An index into the event list in payloads(). The rows and that list must keep the same
        // order.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("json");

        const QString a = idFor("A").toString(QUuid::WithoutBraces);
        // The expected JSON is built from this text, so it checks that the ids in it are lower
        // case.
        QVERIFY(a == a.toLower());
        QTest::newRow("start with a label")
            << 0 << "start_pomo"
            << QStringLiteral(
                   R"({"client_id":"%1","duration_seconds":1500,"started_at":"2025-03-07T09:05:02.125Z","task_label":"Write"})")
                   .arg(a);
        // 09:05:02.125 at an offset of 3600 s is 08:05:02.125 in UTC.
        QTest::newRow("start without a label has no label key")
            << 1 << "start_pomo"
            << QStringLiteral(R"({"client_id":"%1","duration_seconds":60,"started_at":"2025-03-07T08:05:02.125Z"})")
                   .arg(a);
        // The label here is QString(), a value that is present but empty, and so it is sent as "".
        // Only std::nullopt leaves the key out.
        QTest::newRow("start with an empty label sends it")
            << 2 << "start_pomo"
            << QStringLiteral(
                   R"({"client_id":"%1","duration_seconds":1500,"started_at":"2025-03-07T09:05:02.125Z","task_label":""})")
                   .arg(a);
        QTest::newRow("completed end")
            << 3 << "end_pomo"
            << QStringLiteral(R"({"client_id":"%1","ended_at":"2025-03-07T09:30:02.125Z","outcome":"completed"})")
                   .arg(a);
        QTest::newRow("early end")
            << 4 << "end_pomo"
            << QStringLiteral(R"({"client_id":"%1","ended_at":"2025-03-07T09:05:02.125Z","outcome":"ended_early"})")
                   .arg(a);
        // With a service id the payload has neither client_id nor ended_at nor outcome, although
        // the event carries a time and an early end.
        QTest::newRow("end of a pomo taken up names it alone") << 5 << "end_pomo"
                                                               << R"({"pomo_id":"812"})";
        QTest::newRow("answer about a local pomo")
            << 6 << "set_task_outcome" << QStringLiteral(R"({"client_id":"%1","task_outcome":"achieved"})").arg(a);
        // This answer has a `heldUntil` equal to the fixture's current time and is still sent at
        // once: a hold is over at its very moment, not just after it. Neither `heldUntil` nor
        // `endsAt` goes into a payload.
        QTest::newRow("answer about a service pomo") << 7 << "set_task_outcome"
                                                     << R"({"pomo_id":"812","task_outcome":"missed"})";
    }

    void payloads()
    {
        QFETCH(int, which);
        QFETCH(QString, event);
        QFETCH(QString, json);

        const QUuid a = idFor("A");
        // A time given with an offset is sent in UTC.
        const QDateTime offsetStart = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 125), Qt::OffsetFromUTC, 3600);
        const QList<Event> events{
            SessionOutbox::Start{a, kWallStart, 1500, QStringLiteral("Write")},
            SessionOutbox::Start{a, offsetStart, 60, std::nullopt},
            SessionOutbox::Start{a, kWallStart, 1500, QString()},
            SessionOutbox::End{a, kWallStart.addSecs(1500), true, std::nullopt},
            SessionOutbox::End{a, kWallStart, false, std::nullopt},
            SessionOutbox::End{a, kWallStart, false, QStringLiteral("812")},
            SessionOutbox::Outcome{idFor("answer"), SessionOutbox::PomoRef::client(a), TaskOutcome::Achieved,
                                   kWallStart, std::nullopt},
            SessionOutbox::Outcome{idFor("answer"), SessionOutbox::PomoRef::server("812"), TaskOutcome::Missed,
                                   std::nullopt, kWallStart},
        };

        Fixture f;
        f.make();
        f.outbox->enqueue(events.at(which));
        f.flush();
        QCOMPARE(f.socket.pushes().size(), 1);
        const auto &push = f.socket.pushes().first();
        QCOMPARE(push.event, event);
        // The pomo is named in the payload alone; the push's separate `pomoId` stays unset.
        QVERIFY(!push.pomoId);
        // Both sides pass through the same encoder, so the comparison is about content and not
        // about how the expected text is laid out.
        QCOMPARE(AnyCodable(push.payload).encode(), AnyCodable::decode(json.toUtf8()).encode());
    }

    void deliversOneAtATimeOldestFirst()
    {
        Fixture f;
        f.make();
        // With no standing answer a push stays open until the test calls answer() with its index,
        // which makes the state between push and reply visible.
        f.socket.setStandingAnswer(std::nullopt);
        for (const char *token : {"start:A", "end:A", "outcome:A"})
            f.outbox->enqueue(eventFor(token));
        // Taken after the three enqueues, which write too, so that the count at the end covers
        // delivery alone.
        const int savesBefore = f.storage->saves;

        auto flush = f.flush();
        QCOMPARE(f.socket.events(), QStringList{"start_pomo"});
        QVERIFY(f.outbox->isDraining());
        // Only an answered push leaves the queue.
        QCOMPARE(f.outbox->pending().size(), 3);

        f.socket.answer(0, Answer::ok());
        f.clock.advance(0ms);
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "end_pomo"}));
        // The queue is saved after each answer, so a restart in the middle of a pass would send
        // only what has not been answered yet.
        QCOMPARE(tokensOf(f.stored()), (QStringList{"end:A", "outcome:A"}));

        f.socket.answer(1, Answer::ok());
        f.clock.advance(0ms);
        f.socket.answer(2, Answer::ok());
        f.clock.advance(0ms);
        QVERIFY(flush.isDone());
        QVERIFY(f.outbox->pending().isEmpty());
        QVERIFY(!f.outbox->isDraining());
        QCOMPARE(f.storage->saves, savesBefore + 3);
        // An empty queue is still a document.
        QCOMPARE(AnyCodable::decode(*f.storage->data).encode(), QByteArray(R"({"events":[],"version":1})"));
    }

    // An integer id is turned into text and a text id is taken as it is. An empty `serverId` in a
    // row means that no id can be read from the reply and the callback must not be called.
    void startReplyNamesThePomo_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("serverId");

        QTest::newRow("integer id") << R"({"pomo":{"id":4242,"started_at":"2025-03-07T09:05:02Z"}})"
                                    << "4242";
        QTest::newRow("text id") << R"({"pomo":{"id":"p-7"}})"
                                 << "p-7";
        QTest::newRow("no pomo") << R"({})" << QString();
        QTest::newRow("pomo is no object") << R"({"pomo":12})" << QString();
        QTest::newRow("pomo without a usable id") << R"({"pomo":{"id":1.5}})" << QString();
    }

    void startReplyNamesThePomo()
    {
        QFETCH(QString, reply);
        QFETCH(QString, serverId);

        Fixture f;
        f.make();
        QList<QPair<QUuid, QString>> stored;
        f.outbox->setOnStartStored([&](const QUuid &clientID, const QString &id) { stored.append({clientID, id}); });
        f.socket.answerNext(Answer::ok(*AnyCodable::decode(reply.toUtf8()).asObject()));
        // A reply naming a pomo means nothing for an end.
        f.socket.answerNext(Answer::ok(*AnyCodable::decode(R"({"pomo":{"id":1}})").asObject()));
        f.outbox->enqueue(eventFor("start:A"));
        f.outbox->enqueue(eventFor("end:A"));
        f.flush();

        // The start counts as delivered even when the reply names no usable pomo; only the
        // callback is left out.
        QVERIFY(f.outbox->pending().isEmpty());
        if (serverId.isEmpty())
            QVERIFY(stored.isEmpty());
        else
            QCOMPARE(stored, (QList<QPair<QUuid, QString>>{{idFor("A"), serverId}}));
    }

    // A rate limit differs from other failures: besides keeping the queue and arming the retry, it
    // closes the outbox to passes until the timer fires. The pass also stops at the refused event,
    // so end:A is not tried.
    void rateLimitStopsDeliveryUntilTheRetry()
    {
        LogCapture log;
        Fixture f;
        f.make();
        f.socket.setStandingAnswer(Answer::refuse("rate_limited"));
        f.outbox->enqueue(eventFor("start:A"));
        f.outbox->enqueue(eventFor("end:A"));
        const int saves = f.storage->saves;

        QVERIFY(f.flush().isDone());
        QCOMPARE(f.socket.events(), QStringList{"start_pomo"});
        QCOMPARE(tokensOf(f.outbox->pending()), (QStringList{"start:A", "end:A"}));
        // The queue did not change, so there is nothing to write.
        QCOMPARE(f.storage->saves, saves);
        QVERIFY(f.outbox->isRetryPending());
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Info), QStringList{"start_pomo rate limited"});

        // Nothing that starts a pass before the timer fires pushes again: not a flush
        // after a user action, not a lobby update, not a new event.
        f.clock.advance(30s);
        QVERIFY(f.flush().isDone());
        f.outbox->lobbyDidUpdate(LobbyPresence{});
        f.outbox->enqueue(eventFor("start:B"));
        f.clock.advance(0ms);
        QCOMPARE(f.socket.pushes().size(), 1);
        // A single delay was ever asked for: the passes that were turned away did not arm a second
        // timer or push the first one back.
        QCOMPARE(f.clock.requestedDelays(), std::vector<std::chrono::milliseconds>{60s});

        // The timer fires 60 s after the refusal and starts a pass of its own.
        f.socket.setStandingAnswer(Answer::ok());
        f.clock.advance(29'999ms);
        QCOMPARE(f.socket.pushes().size(), 1);
        f.clock.advance(1ms);
        // The refused start first, then, in the retry's pass, the start and end of A and the start
        // of B that was queued during the wait.
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "start_pomo", "end_pomo", "start_pomo"}));
        QVERIFY(f.outbox->pending().isEmpty());
        QVERIFY(!f.outbox->isRetryPending());
        QVERIFY(!f.outbox->isRateLimited());
    }

    void busyLobbyDoesNotOutrunTheRateLimit()
    {
        // A friend joins every 5 ms while the service keeps answering "rate_limited": one
        // push per retry delay (here 1 s), however many updates come in between.
        Fixture f;
        f.make(500, 1s);
        f.socket.setStandingAnswer(Answer::refuse("rate_limited"));
        f.outbox->enqueue(eventFor("start:A"));
        f.flush();
        // This makes 610 updates and ends at 3050 ms, just after the third retry at 3000 ms and
        // well before a fourth at 4000 ms, so the expected count does not hang on a boundary.
        for (auto elapsed = 0ms; elapsed < 3050ms; elapsed += 5ms) {
            f.outbox->lobbyDidUpdate(LobbyPresence{});
            f.clock.advance(5ms);
        }
        // At 0, 1, 2 and 3 s.
        QCOMPARE(f.socket.pushes().size(), 4);
        QCOMPARE(f.outbox->pending().size(), 1);
        QVERIFY(f.outbox->isRateLimited());
    }

    void busyLobbyThroughTheSocketDoesNotOutrunTheRateLimit()
    {
        // The same through the real socket: a service that answers every start with
        // "rate_limited" while somebody joins the lobby every 50 ms; retries every 5 s.
        using Json = nlohmann::json;
        const QString lobby = PhoenixSocket::kLobbyTopic;
        PhoenixSocketHarness h;
        // A frame is an array of join ref, ref, topic, event and payload, hence index 3 for the
        // event. The replies repeat the first two entries, by which the socket matches a reply to
        // its push.
        h.transports.configureEvery([lobby](FakeWebSocketTransport &transport) {
            transport.onSent = [lobby](FakeWebSocketTransport &self, const QString &text) {
                const Json frame = Json::parse(text.toStdString());
                const std::string event = frame[3];
                if (event == "sync")
                    self.deliverFrame(frame[0], frame[1], lobby, "phx_reply",
                                      {{"status", "ok"}, {"response", {{"state", Json::object()}}}});
                else if (event == "start_pomo")
                    self.deliverFrame(frame[0], frame[1], lobby, "phx_reply",
                                      {{"status", "error"}, {"response", {{"reason", "rate_limited"}}}});
            };
        });
        const auto transport = h.joinLobby(7);
        QVERIFY(transport);

        SessionOutbox outbox(
            std::make_shared<InMemoryOutboxStorage>(), [&h] { return h.socket.get(); }, 500, 5s, {},
            h.clock.scheduler());
        // As an observer the outbox gets its lobby updates from the socket itself, here caused by
        // the joins below, instead of from direct calls.
        h.socket->observeSession(&outbox);
        outbox.enqueue(eventFor("start:A"));
        TaskProbe<>::start(outbox.flush());
        h.settle();

        int joins = 0;
        // 250 joins, with ids running from 2000 to 2049 and then round again. The loop ends at
        // 12.5 s, between the retry at 10 s and the one due at 15 s.
        for (auto elapsed = 0ms; elapsed < 12'500ms; elapsed += 50ms) {
            const std::string id = std::to_string(2000 + joins++ % 50);
            transport->deliverFrame(
                nullptr, nullptr, lobby, "presence_diff",
                {{"joins", {{id, {{"metas", {{{"phx_ref", "r" + id}}}}}}}}, {"leaves", Json::object()}});
            h.advance(50ms);
        }
        // Shows that the joins really reached the presence state and the connection held. Without
        // that, a low number of pushes would prove nothing.
        QVERIFY(h.socket->presence().everyone().size() > 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        // At 0, 5 and 10 s.
        QCOMPARE(transport->sentFrames("start_pomo").size(), 3u);
        QCOMPARE(outbox.pending().size(), 1);
    }

    void rateLimitWaitCountsFromTheRefusal()
    {
        // A retry armed by an earlier failure does not cut the rate limit's wait short.
        Fixture f;
        f.make();
        // The timeout at 0 s arms a retry for 60 s. Unlike a rate limit it does not stop other
        // passes, so the lobby update at 50 s can push again and meet the refusal.
        f.socket.answerNext(Answer::fail(std::make_exception_ptr(PhoenixError::timeout())));
        f.outbox->enqueue(eventFor("start:A"));
        f.flush();
        QVERIFY(f.outbox->isRetryPending());

        f.clock.advance(50s);
        f.socket.setStandingAnswer(Answer::refuse("rate_limited"));
        f.outbox->lobbyDidUpdate(LobbyPresence{});
        f.clock.advance(0ms);
        QCOMPARE(f.socket.pushes().size(), 2);
        QVERIFY(f.outbox->isRateLimited());

        f.socket.setStandingAnswer(Answer::ok());
        // The wait now runs from 50 s to 110 s. Had the first timer been left standing, a push
        // would have gone out at 60 s, 10 s into this advance.
        f.clock.advance(59'999ms);
        QCOMPARE(f.socket.pushes().size(), 2);
        f.clock.advance(1ms);
        QCOMPARE(f.socket.pushes().size(), 3);
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void otherFailuresKeepTheEventForTheRetry_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("not connected") << int(PhoenixError::Code::NotConnected);
        QTest::newRow("no reply in time") << int(PhoenixError::Code::Timeout);
        QTest::newRow("lobby not joined") << int(PhoenixError::Code::ChannelNotJoined);
        // No PhoenixError code: the test's switch falls through to its default and fails the push
        // with a plain std::runtime_error.
        QTest::newRow("not a channel failure") << -1;
    }

    void otherFailuresKeepTheEventForTheRetry()
    {
        QFETCH(int, failure);
        std::exception_ptr error;
        switch (failure) {
        case int(PhoenixError::Code::NotConnected):
            error = std::make_exception_ptr(PhoenixError::notConnected());
            break;
        case int(PhoenixError::Code::Timeout):
            error = std::make_exception_ptr(PhoenixError::timeout());
            break;
        case int(PhoenixError::Code::ChannelNotJoined):
            error = std::make_exception_ptr(PhoenixError::channelNotJoined());
            break;
        default:
            error = std::make_exception_ptr(std::runtime_error("boom"));
        }

        LogCapture log;
        Fixture f;
        f.make();
        f.socket.answerNext(Answer::fail(error));
        f.outbox->enqueue(eventFor("end:A"));
        f.outbox->enqueue(eventFor("start:B"));
        QVERIFY(f.flush().isDone());
        // The pass stops at the first failure, so start:B is not tried. Going on would deliver
        // events out of order, since end:A stays at the head for the retry.
        QCOMPARE(f.socket.events(), QStringList{"end_pomo"});
        QCOMPARE(tokensOf(f.outbox->pending()), (QStringList{"end:A", "start:B"}));
        QVERIFY(f.outbox->isRetryPending());
        // The description may quote what the network said: it stays private.
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Info), QStringList{"end_pomo kept for retry: <private>"});

        f.clock.advance(60s);
        QCOMPARE(f.socket.events(), (QStringList{"end_pomo", "end_pomo", "start_pomo"}));
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void refusalDropsTheEventAndGoesOn()
    {
        LogCapture log;
        Fixture f;
        f.make();
        // The timeout is there to arm the retry timer; otherwise the later check that the timer is
        // gone would pass without showing anything.
        f.socket.answerNext(Answer::fail(std::make_exception_ptr(PhoenixError::timeout())));
        f.outbox->enqueue(eventFor("start:A"));
        f.outbox->enqueue(eventFor("start:B"));
        f.flush();
        QVERIFY(f.outbox->isRetryPending());

        // A start refused as not found is no answer to hold: it goes, and so does the
        // retry timer; the event behind it is still delivered in the same pass.
        f.socket.answerNext(Answer::refuse("not_found"));
        f.flush();
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "start_pomo", "start_pomo"}));
        QVERIFY(f.outbox->pending().isEmpty());
        QVERIFY(!f.outbox->isRetryPending());
        QVERIFY(f.stored().isEmpty());
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error), QStringList{"start_pomo refused, dropped: <private>"});
    }

    // An answer is held only if the reason is exactly "Pomo not found" or "not_found", the end of
    // the row is known, and that end is not too long past. The step is the retry delay in whole
    // seconds, at least 1 s. The hold lasts until the row ends or for one step, whichever is
    // shorter; for a row that has already ended it is one step.
    void notYetAnswerableAnswersAreHeld_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("knowsEnd");
        QTest::addColumn<int>("endsInSeconds");
        QTest::addColumn<int>("retryDelayMs");
        // -1: dropped
        QTest::addColumn<int>("heldForMs");

        QTest::newRow("row ends in 30 s: held until it ends") << "Pomo not found" << true << 30 << 60'000 << 30'000;
        // The row has 90 s to go but the step is 60 s, so the answer is tried again after 60 s,
        // before the row ends.
        QTest::newRow("row ends in 90 s: held one step") << "not_found" << true << 90 << 60'000 << 60'000;
        QTest::newRow("row ended 100 s ago: held one step") << "Pomo not found" << true << -100 << 60'000 << 60'000;
        // The boundary: 100 s past the end is still held, exactly 120 s is dropped.
        QTest::newRow("row ended 120 s ago: dropped") << "Pomo not found" << true << -120 << 60'000 << -1;
        QTest::newRow("row ended long ago: dropped") << "not_found" << true << -3600 << 60'000 << -1;
        // 300 ms cut to whole seconds would be 0, a hold that is over at once, so the minimum of 1
        // s applies.
        QTest::newRow("retry delay below a second: 1 s step") << "not_found" << true << 90 << 300 << 1000;
        // 2900 ms are cut down to 2 s, not rounded up to 3.
        QTest::newRow("retry step is whole seconds") << "not_found" << true << 90 << 2'900 << 2000;
        QTest::newRow("end of the row not known: dropped") << "not_found" << false << 0 << 60'000 << -1;
        QTest::newRow("another reason: dropped") << "invalid_outcome" << true << 30 << 60'000 << -1;
        QTest::newRow("reasons compare exactly") << "Not_found" << true << 30 << 60'000 << -1;
    }

    void notYetAnswerableAnswersAreHeld()
    {
        QFETCH(QString, reason);
        QFETCH(bool, knowsEnd);
        QFETCH(int, endsInSeconds);
        QFETCH(int, retryDelayMs);
        QFETCH(int, heldForMs);

        LogCapture log;
        Fixture f;
        f.make(500, std::chrono::milliseconds(retryDelayMs));
        // The end is given relative to the fixture's time. The flush below does not move the
        // clock, so the expected `heldUntil` can be worked out from now() afterwards.
        const SessionOutbox::Outcome answer =
            answerAbout("812", knowsEnd ? std::optional(f.now().addSecs(endsInSeconds)) : std::nullopt);
        // Applies to the first push only, the answer; the end behind it gets the socket's usual
        // reply.
        f.socket.answerNext(Answer::refuse(reason));
        f.outbox->enqueue(answer);
        f.outbox->enqueue(eventFor("end:A"));
        f.flush();

        // Either way the pass goes on to the event behind.
        QCOMPARE(f.socket.events(), (QStringList{"set_task_outcome", "end_pomo"}));
        if (heldForMs < 0) {
            QVERIFY(f.outbox->pending().isEmpty());
            QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                     QStringList{QStringLiteral("set_task_outcome refused, dropped: <private>")});
            return;
        }
        SessionOutbox::Outcome held = answer;
        // The held event is the one that was enqueued, same id included, with only `heldUntil`
        // changed. Storage must have it too, or a restart would lose the hold.
        held.heldUntil = f.now().addMSecs(heldForMs);
        QCOMPARE(f.outbox->pending(), QList<Event>{held});
        QCOMPARE(f.stored(), QList<Event>{held});
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Info), QStringList{"set_task_outcome held until row ends"});
        QVERIFY(f.outbox->isWakePending());
        // A hold has its own timer, the wake. The pass itself ran to its end, so there is nothing
        // to retry.
        QVERIFY(!f.outbox->isRetryPending());

        // The wake sends it once the hold is over, not before.
        f.clock.advance(std::chrono::milliseconds(heldForMs - 1));
        QCOMPARE(f.socket.pushes().size(), 2);
        f.clock.advance(1ms);
        QCOMPARE(f.socket.pushes().size(), 3);
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void heldAnswerIsPassedOverUntilDue()
    {
        Fixture f;
        f.make();
        // The hold has 30 s left and the flush moves no time, so end:A overtakes the answer.
        // Oldest first applies only among events that may be sent.
        const auto held = answerAbout("812", f.now().addSecs(30), f.now().addSecs(30));
        f.outbox->enqueue(held);
        f.outbox->enqueue(eventFor("end:A"));
        f.flush();
        QCOMPARE(f.socket.events(), QStringList{"end_pomo"});
        QCOMPARE(f.outbox->pending(), QList<Event>{held});
    }

    void restoredHoldIsSentByWhicheverPassComesFirst()
    {
        // A hold is kept across a restart; once it is over, any pass sends it (here the
        // one a lobby update starts).
        Fixture f;
        const auto held = answerAbout("812", f.now().addSecs(-10), f.now().addSecs(-1));
        f.storage->data = StoredOutbox::encode({held});
        f.make();
        f.outbox->lobbyDidUpdate(LobbyPresence{});
        f.clock.advance(0ms);
        QCOMPARE(f.socket.events(), QStringList{"set_task_outcome"});
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void overdueHoldDoesNotSpinWhenDeliveryStops()
    {
        // A pass that stops early (no socket, a failure) with an answer whose hold is over
        // must not wake itself at once: it would stop early again, forever.
        LogCapture log;
        Fixture f;
        f.storage->data = StoredOutbox::encode({answerAbout("812", f.now().addSecs(-10), f.now().addSecs(-1))});
        f.make();

        f.hasSocket = false;
        QVERIFY(f.flush().isDone());
        QVERIFY(f.socket.pushes().isEmpty());
        QVERIFY(!f.outbox->isWakePending());
        QVERIFY(!f.outbox->isRetryPending());
        // Nothing at all is scheduled, so the answer stays until someone starts another pass; a
        // missing socket is not a failure that arms the retry.
        QCOMPARE(f.clock.pendingCount(), 0u);

        f.hasSocket = true;
        f.socket.setStandingAnswer(Answer::fail(std::make_exception_ptr(PhoenixError::notConnected())));
        QVERIFY(f.flush().isDone());
        QCOMPARE(f.socket.pushes().size(), 1);
        QVERIFY(!f.outbox->isWakePending());
        f.clock.advance(59s);
        QCOMPARE(f.socket.pushes().size(), 1);
        // The retry timer takes it up again, once.
        f.clock.advance(1s);
        QCOMPARE(f.socket.pushes().size(), 2);
        // The push failed again, so the answer is kept, and it was tried once rather than in a
        // loop.
        QCOMPARE(f.outbox->pending().size(), 1);
    }

    void eraseEndsTheWaitsOfThePreviousAccount()
    {
        Fixture f;
        f.make();
        f.socket.setStandingAnswer(Answer::refuse("rate_limited"));
        f.outbox->enqueue(eventFor("start:A"));
        f.outbox->enqueue(answerAbout("812", f.now().addSecs(-10), f.now().addSecs(30)));
        QVERIFY(f.flush().isDone());
        QVERIFY(f.outbox->isRateLimited());

        // Emptying the queue alone would not do: with the rate limit still in force, start:B below
        // would wait up to 60 s for a refusal that the previous account received.
        f.outbox->erase();
        QVERIFY(!f.outbox->isRateLimited());
        QVERIFY(!f.outbox->isRetryPending());
        QVERIFY(!f.outbox->isWakePending());

        // The next account's first event goes out at once.
        f.socket.setStandingAnswer(Answer::ok());
        f.outbox->enqueue(eventFor("start:B"));
        QVERIFY(f.flush().isDone());
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "start_pomo"}));
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void eraseDuringAPushRemovesNothingLater()
    {
        Fixture f;
        f.make();
        f.socket.setStandingAnswer(std::nullopt);
        QList<QString> stored;
        f.outbox->setOnStartStored([&](const QUuid &, const QString &id) { stored.append(id); });
        f.outbox->enqueue(eventFor("start:A"));
        auto flush = f.flush();
        QCOMPARE(f.socket.waitingCount(), 1);

        f.outbox->erase();
        QVERIFY(f.outbox->pending().isEmpty());
        QCOMPARE(AnyCodable::decode(*f.storage->data).encode(), QByteArray(R"({"events":[],"version":1})"));
        // Taken after erase(), which itself writes the empty queue, so the comparison below is
        // about the late reply only.
        const int saves = f.storage->saves;

        f.socket.answer(0, Answer::ok(*AnyCodable::decode(R"({"pomo":{"id":9}})").asObject()));
        f.clock.advance(0ms);
        QVERIFY(flush.isDone());
        // The reply finds its event no longer queued, so nothing is removed and nothing is
        // written.
        QCOMPARE(f.storage->saves, saves);
        // The service did take the start: the timer still learns its id.
        QCOMPARE(stored, QList<QString>{"9"});
    }

    void queueChangesDuringAPushAreKept()
    {
        // While "start:A" is in flight, an enqueue evicts it and adds others; the reply
        // then removes nothing that was not sent.
        Fixture f;
        // With a capacity of 2, start:B still fits beside start:A; end:B makes three, and A, the
        // oldest key, has to go although its push is still open.
        f.make(2);
        f.socket.setStandingAnswer(std::nullopt);
        f.outbox->enqueue(eventFor("start:A"));
        f.flush();
        f.outbox->enqueue(eventFor("start:B"));
        f.outbox->enqueue(eventFor("end:B"));
        QCOMPARE(tokensOf(f.outbox->pending()), (QStringList{"start:B", "end:B"}));
        f.socket.answer(0, Answer::ok());
        f.clock.advance(0ms);
        // The sent event is removed by what it is, not by its place. Dropping the head of the
        // queue would lose start:B here, which has not been sent.
        QCOMPARE(tokensOf(f.outbox->pending()), (QStringList{"start:B", "end:B"}));
        // And the pass goes on with what is queued now.
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "start_pomo"}));
        // Set before the open push is answered, so that end:B, which the pass pushes next, gets
        // its reply at once and the queue can run empty.
        f.socket.setStandingAnswer(Answer::ok());
        f.socket.answer(1, Answer::ok());
        f.clock.advance(0ms);
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void flushesDuringAPassEachGetAPassAfterIt()
    {
        Fixture f;
        f.make();
        f.socket.setStandingAnswer(std::nullopt);
        f.outbox->enqueue(eventFor("start:A"));
        auto first = f.flush();
        auto second = f.flush();
        auto third = f.flush();
        // One pass at a time: the later flushes do not push the event in flight again.
        QCOMPARE(f.socket.pushes().size(), 1);
        QVERIFY(!first.isDone() && !second.isDone() && !third.isDone());

        // The running pass stops at a failure; the second flush gets a pass of its own,
        // which tries again (the third waits for that one).
        f.socket.answer(0, Answer::fail(std::make_exception_ptr(PhoenixError::timeout())));
        f.clock.advance(0ms);
        QVERIFY(first.isDone());
        QVERIFY(!second.isDone() && !third.isDone());
        // The failure has armed the retry timer, but that does not hold back a flush that was
        // already waiting; only a rate limit would.
        QCOMPARE(f.socket.pushes().size(), 2);

        f.socket.answer(1, Answer::ok());
        f.clock.advance(0ms);
        QVERIFY(second.isDone() && third.isDone());
        // The third flush adds no push, because the queue is empty by the time it gets its turn.
        QCOMPARE(f.socket.pushes().size(), 2);
        QVERIFY(f.outbox->pending().isEmpty());
        QVERIFY(!f.outbox->isDraining());
    }

    void withoutASocketNothingHappens()
    {
        LogCapture log;
        Fixture f;
        f.make();
        f.hasSocket = false;
        f.outbox->enqueue(eventFor("start:A"));
        QVERIFY(f.flush().isDone());
        f.outbox->lobbyDidUpdate(LobbyPresence{});
        // Far beyond the 60 s retry delay, so a timer armed by mistake would have fired by now.
        f.clock.advance(10min);
        QVERIFY(f.socket.pushes().isEmpty());
        QCOMPARE(f.outbox->pending().size(), 1);
        QVERIFY(!f.outbox->isRetryPending());
        QVERIFY(log.lines().empty());
    }

    void lobbyUpdatesStartPasses()
    {
        Fixture f;
        f.make();
        f.outbox->enqueue(eventFor("start:A"));
        f.outbox->lobbyDidUpdate(LobbyPresence{});
        // Not from inside the socket's walk over its observers.
        QVERIFY(f.socket.pushes().isEmpty());
        f.clock.advance(0ms);
        QCOMPARE(f.socket.events(), QStringList{"start_pomo"});
        QVERIFY(f.outbox->pending().isEmpty());
    }

    void destroyedWhileAPushIsInFlight()
    {
        Fixture f;
        f.make();
        f.socket.setStandingAnswer(std::nullopt);
        f.outbox->enqueue(eventFor("start:A"));
        auto flush = f.flush();
        auto waiting = f.flush();
        f.outbox->setOnStartStored([](const QUuid &, const QString &) { QFAIL("called after the outbox was gone"); });
        // Two flushes are suspended at this point, one on the reply and one waiting for its turn.
        // Both have to finish without touching the outbox, or their callers would wait forever.
        f.outbox.reset();
        f.socket.answer(0, Answer::ok(*AnyCodable::decode(R"({"pomo":{"id":9}})").asObject()));
        f.clock.advance(0ms);
        QVERIFY(flush.isDone());
        QVERIFY(waiting.isDone());
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    void saveFailureKeepsTheStoredBlob()
    {
        LogCapture log(true, true);
        Fixture f;
        f.make();
        f.outbox->enqueue(eventFor("start:A"));
        const QByteArray before = *f.storage->data;
        // An invalid QDateTime cannot be encoded, so the save fails as a whole. The old blob with
        // start:A stays in storage, while the queue in memory holds both events.
        f.outbox->enqueue(SessionOutbox::Start{idFor("B"), QDateTime(), 60, std::nullopt});
        QCOMPARE(*f.storage->data, before);
        QCOMPARE(f.outbox->pending().size(), 2);
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error), QStringList{"save failed: JsonCodingError"});
    }
};

QTEST_GUILESS_MAIN(SessionOutboxTest)
#include "tst_SessionOutbox.moc"
