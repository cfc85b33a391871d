// Presence frames read straight from their text must give exactly what the generic tree
// and PresenceParser give, and refuse exactly what the generic reader refuses.

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceBounds.h"
#include "Networking/Presence/PresenceFrameReader.h"
#include "Networking/Presence/PresenceParser.h"

#include <QtTest/QTest>

namespace {

// The payload is the fifth element, which the tests fetch from the generic tree with at(4). The
// second element, the reference, is null here and set in diff() and reply(), so both forms are
// read.
QByteArray state(const QByteArray &payload)
{
    return "[\"1\", null, \"lobby:general\", \"presence_state\", " + payload + "]";
}

QByteArray diff(const QByteArray &payload)
{
    return "[null, \"7\", \"lobby:general\", \"presence_diff\", " + payload + "]";
}

const QByteArray kRecord = R"({"phx_ref": "F1", "name": "Alma", "email": "alma@example.com", "status": "focusing",
    "online": false, "pomo": {"id": 9007199254740993, "started_at": "2024-05-01T10:00:00.250Z",
    "ends_at": "2024-05-01T10:25:00Z", "task_label": "Write \u00e9\ud83d\ude00\n", "master_pomo_id": "77",
    "master_user_id": 12, "master_name": "Bruno"}, "away_since": "2024-05-01T09:00:00Z",
    "break_ends_at": "not a time", "pod_members": [{"user_id": 5, "ready": "ready"}, {"user_id": null},
    {"user_id": "6", "ready": 3}], "pod_host_id": -4})";

// Many users whose status words, task labels and readiness repeat, with more distinct
// values than a frame's shared texts hold, some escaped or not ASCII.
QByteArray repeatedTexts()
{
    QByteArray users;
    // Sixty users give 24 status words (s0 to s22 and the escaped one), 19 labels and 31 "ready"
    // texts ("ready" for odd i, one of its own for each even i): 74 distinct texts, with repeats
    // in between.
    for (int i = 0; i < 60; ++i) {
        const QByteArray word = i % 7 == 0 ? QByteArray("caf\\u00e9") : "s" + QByteArray::number(i % 23);
        const QByteArray ready = i % 2 ? QByteArray("ready") : "r" + QByteArray::number(i);
        users += QByteArray(i ? ", " : "") + "\"" + QByteArray::number(i) + "\": {\"metas\": [{\"status\": \"" + word
            + "\", \"pomo\": {\"task_label\": \"t" + QByteArray::number(i % 19)
            + "\"}, \"pod_members\": [{\"user_id\": 1, \"ready\": \"" + ready + "\"}]}, {\"status\": \"" + word
            + "\"}]}";
    }
    return "{" + users + "}";
}

// The reference "9" is what syncRepliesAsTheGenericReader expects to find again in the result.
QByteArray reply(const QByteArray &payload)
{
    return "[\"1\", \"9\", \"lobby:general\", \"phx_reply\", " + payload + "]";
}

// A presence map of `people` users, each with `records` short records.
QByteArray people(int count, int records = 1, int from = 0)
{
    // Users are named by number, starting at `from`, so the two sides of a diff can be given users
    // that do not overlap. A count of 0 gives "{}".
    QByteArray map = "{";
    for (int i = from; i < from + count; ++i) {
        QByteArray metas;
        // References restart at r0 for each user and rise in listing order, so the first one left
        // after a cut tells how many were dropped.
        for (int r = 0; r < records; ++r)
            metas += QByteArray(r ? ", " : "") + "{\"phx_ref\": \"r" + QByteArray::number(r) + "\"}";
        map += QByteArray(i > from ? ", " : "") + "\"" + QByteArray::number(i) + "\": {\"metas\": [" + metas + "]}";
    }
    return map + "}";
}

// The payload with the response's "state" left out, as a reply's head is.
AnyCodable withoutState(const AnyCodable &payload)
{
    // The payload has to be an object, as asObject() is dereferenced without a check. A "response"
    // that is missing or is no object stays as it is.
    AnyCodable::Object members = *payload.asObject();
    if (const auto response = members.find(QStringLiteral("response")); response != members.end()) {
        if (const AnyCodable::Object *inner = response->second.asObject()) {
            // asObject() gives read-only access, so the change is made in a copy, which then
            // replaces the response in `members`.
            AnyCodable::Object kept = *inner;
            kept.erase(QStringLiteral("state"));
            response->second = AnyCodable(std::move(kept));
        }
    }
    return AnyCodable(std::move(members));
}

} // namespace

Q_DECLARE_METATYPE(PresenceCuts)
Q_DECLARE_METATYPE(std::optional<PresenceCuts::Refusal>)

class TestPresenceFrameReader : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheGenericReader_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // Whether the frame is expected to be read straight from its text.
        QTest::addColumn<bool>("typed");

        // A row with `typed` false says only that no presence comes out of the message: the frame
        // may be refused or may be an ordinary message.
        QTest::newRow("full record") << state(R"({"42": {"metas": [)" + kRecord + R"(]}})") << true;
        // The hidden_from list mixes numbers, a string, null, a fraction and the smallest 64-bit
        // integer. Users 2 to 6 lack usable records in different ways: an empty list, a 4 among
        // the records, an object for the list, a number for the user and no "metas" at all.
        QTest::newRow("several records and privacy")
            << state(R"({"1": {"metas": [{"phx_ref": "a"}, {"phx_ref": "b", "name": 5}],
                 "privacy": {"appear_offline": true, "hidden_from": [1, "2", null, 3.5, -9223372036854775808]}},
                 "2": {"metas": []}, "3": {"metas": [{}, 4]}, "4": {"metas": {}}, "5": 12, "6": {}})")
            << true;
        QTest::newRow("wrong kinds everywhere")
            << state(R"({"7": {"metas": [{"phx_ref": 1, "name": null, "email": 3, "status": [], "online": "yes",
                 "pomo": [], "away_since": 5, "pod_members": {"user_id": 1}, "pod_host_id": 1.0}],
                 "privacy": {"appear_offline": 1}}})")
            << true;
        // The values stand at the edges: 2^63 - 1 is the largest signed 64-bit integer, 2^63 is
        // one more, 2^64 - 1 is the largest unsigned one, and -0 has a sign but no size. The frame
        // is still read straight from its text.
        QTest::newRow("ids at and beyond the integer range")
            << state(R"({"8": {"metas": [{"pod_host_id": 9223372036854775807, "pomo": {"id": 9223372036854775808,
                 "master_pomo_id": 18446744073709551615, "master_user_id": -0}}]}})")
            << true;
        QTest::newRow("ids as floats") << state(R"({"9": {"metas": [{"pod_host_id": 1e2, "pomo": {"id": 5.0}}]}})")
                                       << true;
        // The repeats run both ways, "10" from usable to unusable and "11" the other way round, so
        // keeping the first entry or the last usable one would show.
        QTest::newRow("a repeated user: the last one counts, even unusable")
            << state(R"({"10": {"metas": [{"name": "first"}]}, "10": {"metas": []},
                 "11": {"metas": []}, "11": {"metas": [{"name": "second"}]}})")
            << true;
        // The later value is also of another kind: "pomo" goes from an object to 3, "privacy" from
        // an object to null. What was gathered from the earlier object must not linger.
        QTest::newRow("repeated keys in a record")
            << state(R"({"12": {"metas": [{"name": "a", "name": "b", "pomo": {"id": 1}, "pomo": 3}],
                 "privacy": {"appear_offline": true}, "privacy": null}})")
            << true;
        // The escapes spell "13", "metas" and "name", so a key has to be compared by its decoded
        // text and not by its bytes.
        QTest::newRow("escaped and non-ASCII keys")
            << state(R"({"\u0031\u0033": {"met\u0061s": [{"n\u0061me": "x"}]}, "Ä": {"metas": [{}]}})") << true;
        // The payload is the empty object in fifth place; the elements after it have no say. An
        // empty map still counts as presence read, hence true.
        QTest::newRow("more elements than five, whitespace")
            << QByteArray("\n[ null ,null,\t\"lobby:general\",\"presence_state\",{},{\"x\":1}, 3 ]\r\n") << true;
        QTest::newRow("dates long, escaped or not ASCII")
            << state(R"({"13": {"metas": [{"away_since": "2024-05-01T10:00:00.123456789012345678901234567890Z",
                 "break_ends_at": "2024\u002d05-01T10:00:00Z", "pomo": {"started_at": "2024-05-01T10:00:00\u00e9Z",
                 "ends_at": "\u0032024-05-01T10:00:00+02:00"}}]}})")
            << true;
        QTest::newRow("texts repeated across records, more kinds than are shared") << state(repeatedTexts()) << true;
        QTest::newRow("diff") << diff(R"({"joins": {"1": {"metas": [{"phx_ref": "j"}]}},
                                          "leaves": {"2": {"metas": [{"phx_ref": "l"}]}}})")
                              << true;
        // The event alone makes it a diff: with no usable side, and with "joins" given twice, a
        // diff is still handed over.
        QTest::newRow("diff with sides missing or of other kinds")
            << diff(R"({"joins": [], "leaves": null, "joins": "x"})") << true;
        QTest::newRow("other event") << QByteArray(R"([null, "1", "lobby:general", "phx_reply", {"status": "ok"}])")
                                     << false;

        // What the generic reader refuses, the frame reader refuses too.
        QTest::newRow("payload no object") << state("[]") << false;
        QTest::newRow("topic no string") << QByteArray(R"([null, null, 3, "presence_state", {}])") << false;
        QTest::newRow("reference a number") << QByteArray(R"([1, null, "t", "presence_state", {}])") << false;
        QTest::newRow("four elements") << QByteArray(R"([null, null, "t", "presence_state"])") << false;
        // Half of a surrogate pair is accepted, unlike the malformed texts in the rows below, and
        // has to give the same name in both readers.
        QTest::newRow("lone surrogate") << state(R"({"1": {"metas": [{"name": "\ud800"}]}})") << true;
        // An ordinary string literal, so the compiler turns \t into a real tab byte, which JSON
        // allows in a text only when escaped.
        QTest::newRow("raw control character in text")
            << state("{\"1\": {\"metas\": [{\"name\": \"a\tb\"}]}}") << false;
        // The NUL is added as a QByteArray of one byte because a literal would end at it. A reader
        // that took NUL for the end of the text would miss the junk and accept the frame.
        QTest::newRow("raw NUL after the frame") << state("{}") + QByteArray(1, '\0') + "junk" << false;
        // 0xC3 opens a two-byte sequence, but 0x28 is "(" and no continuation byte.
        QTest::newRow("invalid UTF-8") << state("{\"1\": {\"metas\": [{\"name\": \"\xc3\x28\"}]}}") << false;
        QTest::newRow("trailing comma") << state(R"({"1": {"metas": [{},]}})") << false;
        // A double ends near 1.8e308, so 1e400 has no finite value. It is refused even though
        // "online" would have no use for a number.
        QTest::newRow("number too large for a double") << state(R"({"1": {"metas": [{"online": 1e400}]}})") << false;
        // Thirty digits, against the twenty of 2^64 - 1, which the row on the integer range still
        // accepts.
        QTest::newRow("integer beyond 64 bits")
            << state(R"({"1": {"metas": [{"pomo": {"id": 123456789012345678901234567890}}]}})") << false;
    }

    void sameAsTheGenericReader()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, typed);

        // Both decodings run before anything is compared, since either may throw and a refusal is
        // a result here, not a failure of the test.
        std::optional<AnyCodable> tree;
        try {
            tree = AnyCodable::decode(frame, PhoenixMessage::defaultLimits());
        } catch (const JsonCodingError &) {
        }
        std::optional<PhoenixMessage> message;
        try {
            message = PhoenixMessage::decode(frame);
        } catch (const JsonCodingError &) {
        }
        // The tree is left out of this case: a frame such as one with a number for its topic is
        // valid JSON and decodes as a tree, yet may be no valid message.
        if (!message) {
            QVERIFY(!typed);
            return;
        }
        QVERIFY(tree);
        const AnyCodable &payload = tree->at(4);
        // The whole payload has to be there as a tree for typed frames too, not just for those
        // read by the generic reader.
        QCOMPARE(message->payloadValue(), payload);

        // Taking hands the presence over and leaves none behind, so both results are kept in
        // locals for the checks below, including those on the second message.
        const auto entries = message->takePresenceState();
        const auto changes = message->takePresenceDiff();
        QCOMPARE(bool(entries || changes), typed);
        if (entries)
            QVERIFY(*entries == PresenceParser::parseEntries(payload));
        if (changes)
            QVERIFY(*changes == PresenceParser::parseDiff(payload));
        // Handed over once.
        QVERIFY(!message->takePresenceState() && !message->takePresenceDiff());

        // As the transport hands a message over, with room after it: read in place, alike.
        QByteArray received;
        // Reserving first makes append copy the bytes into the larger allocation. A plain copy of
        // `frame` would share its buffer, without the room to read ahead.
        received.reserve(frame.size() + qsizetype(PresenceFrameReader::kReadAhead));
        received.append(frame);
        PhoenixMessage inPlace = PhoenixMessage::decode(received);
        QCOMPARE(inPlace.payloadValue(), payload);
        // Compared with the first reading, which was already checked against the parser, so both
        // ways of reading agree with it.
        if (entries)
            QVERIFY(inPlace.takePresenceState() == entries);
        if (changes)
            QVERIFY(inPlace.takePresenceDiff() == changes);
    }

    // A large "sync" reply is read the same way: its state as presence, the rest as the
    // generic tree has it. The size from which replies are read so is set to nothing here.
    void syncRepliesAsTheGenericReader_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("typed");
        // Two users, one with the full record and one with a bare reference, so that a state lost
        // or mixed up with an empty one cannot pass.
        const QByteArray state = R"({"42": {"metas": [)" + kRecord + R"(]}, "7": {"metas": [{"phx_ref": "x"}]}})";
        QTest::newRow("state and own pomo")
            << reply(R"({"status": "ok", "response": {"state": )" + state
                     + R"(, "own_pomo": {"id": 5, "ends_at": "2024-05-01T10:25:00Z", "task_label": "é"}}})")
            << true;
        // "state" is first {} and then the real one, and "status" comes both before and after the
        // response, so the head and the state each have to follow the later value.
        QTest::newRow("own pomo null, keys repeated: the last counts")
            << reply(R"({"status": "error", "response": {"state": {}, "own_pomo": null, "state": )" + state
                     + R"(}, "status": "ok"})")
            << true;
        // The first response holds a user "1" that the second lacks; that user must not survive
        // into the result.
        QTest::newRow("a response given twice: the last counts")
            << reply(R"({"response": {"state": {"1": {"metas": [{}]}}}, "response": {"state": )" + state + "}}")
            << true;
        QTest::newRow("a double beside the state is left to the generic reader")
            << reply(R"({"status": "ok", "response": {"state": )" + state + R"(, "own_pomo": {"id": 5.0}}})") << false;
        // 2^64 - 1 fits an unsigned 64-bit integer but not a signed one. Within a presence record
        // the same number is read straight; in the rest of a reply it is not.
        QTest::newRow("an integer beyond 64 bits too")
            << reply(R"({"status": "ok", "n": 18446744073709551615, "response": {"state": {}}})") << false;
        QTest::newRow("state no object") << reply(R"({"status": "ok", "response": {"state": []}})") << false;
        // A "state" beside the response does not count; it has to be inside it.
        QTest::newRow("no response") << reply(R"({"status": "ok", "state": {}})") << false;
        // The last "response" is 3, so the state found in the first one is void and the frame has
        // to go to the generic reader.
        QTest::newRow("the response of the first object only")
            << reply(R"({"status": "ok", "response": {"state": {}}, "response": 3})") << false;
    }

    void syncRepliesAsTheGenericReader()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, typed);
        const AnyCodable payload = AnyCodable::decode(frame).at(4);
        // The reader is called directly here, without PhoenixMessage to fall back on the generic
        // one, so an empty result means "not read this way" and not that the frame is invalid.
        const auto read = PresenceFrameReader::read(frame, PhoenixMessage::defaultLimits(), 0, 0);
        QCOMPARE(bool(read), typed);
        if (!read)
            return;
        QCOMPARE(read->event, QStringLiteral("phx_reply"));
        QCOMPARE(read->ref, std::optional<QString>("9"));
        // The head has to equal the generic payload with only the response's "state" taken out,
        // every other member included.
        QCOMPARE(*read->replyHead, withoutState(payload));
        // std::get throws if the variant holds anything but a state, so a reply taken for a diff
        // fails here as well.
        QVERIFY(std::get<PresenceEntryMap>(read->presence)
                == PresenceParser::parseEntries(payload["response"]["state"]));
    }

    // Through the message, as the socket reads it: only a large reply is read so, and its
    // whole payload is still there for whoever asks.
    void largeSyncReplyThroughTheMessage()
    {
        // Ten users make a few hundred bytes, far below the size from which replies are read as
        // presence, so nothing can be taken.
        const QByteArray small = reply(R"({"status": "ok", "response": {"state": )" + people(10) + "}}");
        QVERIFY(!PhoenixMessage::decode(small).takePresenceState());

        const QByteArray large =
            reply(R"({"status": "ok", "response": {"own_pomo": null, "state": )" + people(3000) + "}}");
        // The 3000 users come to about 119,000 bytes. Should people() ever write shorter records,
        // this fails first and names the reason.
        QVERIFY(large.size() >= 64 * 1024);
        const PhoenixMessage message = PhoenixMessage::decode(large);
        const AnyCodable payload = AnyCodable::decode(large).at(4);
        QCOMPARE(message.payloadHead(), withoutState(payload));
        const auto entries = message.takePresenceState();
        QVERIFY(entries);
        QCOMPARE(entries->size(), 3000);
        QVERIFY(*entries == PresenceParser::parseEntries(payload["response"]["state"]));
        // Asked for after the state was taken: taking it must not leave a gap in the full payload.
        QCOMPARE(message.payloadValue(), payload);

        // Read so from 64 KiB on: a reply a byte shorter goes to the generic reader.
        const auto padded = [](qsizetype size) {
            const QByteArray head = "{\"status\": \"ok\", \"response\": {\"pad\": \"";
            const QByteArray tail = "\", \"state\": " + people(10) + "}}";
            // The reply is built once without padding to learn its length, and the pad makes up
            // the difference, one byte for each "p". The size asked for must not be below that
            // length.
            const qsizetype shortest = reply(head + tail).size();
            return reply(head + QByteArray(size - shortest, 'p') + tail);
        };
        // Checks the helper itself: a miscounted pad would shift both sizes below, and they would
        // no longer lie on either side of the bound.
        QCOMPARE(padded(64 * 1024).size(), 64 * 1024);
        QVERIFY(!PhoenixMessage::decode(padded(64 * 1024 - 1)).takePresenceState());
        QVERIFY(PhoenixMessage::decode(padded(64 * 1024)).takePresenceState());
    }

    // Both readers cut and refuse alike at the bounds (10,000 people, 20,000 records, 16
    // records a person: written out, so that a bound changed by mistake fails), and a refusal
    // reads as empty.
    void boundsAsTheGenericReader_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // An empty value means the frame was kept. Trimming a person's records is no refusal and
        // is counted in the next column, by people and not by records.
        QTest::addColumn<std::optional<PresenceCuts::Refusal>>("refused");
        QTest::addColumn<qsizetype>("trimmed");
        QTest::addColumn<qsizetype>("read"); // records read
        using Refusal = PresenceCuts::Refusal;
        const int most = 10'000;
        const int each = 16;
        // 20,000 / 16 = 1250 without remainder, so 1250 people with 16 records each meet the
        // records bound exactly while staying far below the people bound.
        const int fullOfRecords = 20'000 / each;
        QTest::newRow("the most people") << state(people(most)) << std::optional<Refusal>() << qsizetype(0)
                                         << qsizetype(most);
        // A refusal drops everything, not just the person over the bound, so no records are read.
        QTest::newRow("one person more") << state(people(most + 1)) << std::optional(Refusal::People) << qsizetype(0)
                                         << qsizetype(0);
        QTest::newRow("the most records") << state(people(fullOfRecords, each)) << std::optional<Refusal>()
                                          << qsizetype(0) << qsizetype(fullOfRecords * each);
        // chopped(1) takes off the map's closing brace so that one more user can be added: 20,000
        // + 1 records, with no person over 16.
        QTest::newRow("one record more") << state(people(fullOfRecords, each).chopped(1)
                                                  + ", \"x\": {\"metas\": [{}]}}")
                                         << std::optional(Refusal::Records) << qsizetype(0) << qsizetype(0);
        // Two people with 20 records each keep 16, so 32 are read. The count of trimmed people is
        // 2, not the 8 records dropped.
        QTest::newRow("a person with more records keeps the newest")
            << state(people(2, each + 4)) << std::optional<Refusal>() << qsizetype(2) << qsizetype(2 * each);
        // 625 * 16 = 10,000 joins and 626 * 16 = 10,016 leaves: each side is within the bound, and
        // only their sum of 20,016 is over it. The leaves start at user 1250, clear of the joins.
        QTest::newRow("a diff shares the records between its sides")
            << diff("{\"joins\": " + people(fullOfRecords / 2, each)
                    + ", \"leaves\": " + people(fullOfRecords / 2 + 1, each, fullOfRecords) + "}")
            << std::optional(Refusal::Records) << qsizetype(0) << qsizetype(0);
        // People are counted for each side by itself, records across both: 10,000 people a side
        // with one record each reach both bounds and pass neither.
        QTest::newRow("a diff of the most people on each side")
            << diff("{\"joins\": " + people(most) + ", \"leaves\": " + people(most, 1, most) + "}")
            << std::optional<Refusal>() << qsizetype(0) << qsizetype(2 * most);
        // 10,001 people on one side, but only 10,002 records in all, so the people bound alone can
        // be the reason.
        QTest::newRow("a diff with one person too many on a side")
            << diff("{\"joins\": " + people(1) + ", \"leaves\": " + people(most + 1, 1, 1) + "}")
            << std::optional(Refusal::People) << qsizetype(0) << qsizetype(0);
    }

    void boundsAsTheGenericReader()
    {
        QFETCH(QByteArray, frame);
        QFETCH(std::optional<PresenceCuts::Refusal>, refused);
        QFETCH(qsizetype, trimmed);
        QFETCH(qsizetype, read);
        const PhoenixMessage message = PhoenixMessage::decode(frame);
        QCOMPARE(message.presenceCuts().refused, refused);
        QCOMPARE(message.presenceCuts().trimmedPeople, trimmed);

        // The generic parser fills this through the pointer while the same payload is parsed
        // below, so it can be compared only after that.
        PresenceCuts generic;
        qsizetype records = 0;
        const auto count = [&records](const PresenceEntryMap &map) {
            for (const QList<PresenceEntry> &list : map)
                records += list.size();
        };
        // A refused state still arrives here as an empty map, so the other branch is reached only
        // by the diff frames.
        if (const auto entries = message.takePresenceState()) {
            QVERIFY(*entries == PresenceParser::parseEntries(message.payloadValue(), &generic));
            count(*entries);
            // The newest are the last ones listed.
            if (trimmed)
                QCOMPARE(entries->value("0").first().ref, std::optional<QString>("r4"));
        } else {
            const auto changes = message.takePresenceDiff();
            QVERIFY(changes);
            QVERIFY(*changes == PresenceParser::parseDiff(message.payloadValue(), &generic));
            count(changes->joins);
            count(changes->leaves);
        }
        QCOMPARE(generic, message.presenceCuts());
        // For a diff the sum covers joins and leaves together, as the records bound does.
        QCOMPARE(records, read);
    }

    // Reading in place looks past the text's end: only room that lies after the data,
    // inside its allocation, may count.
    void roomAfterCountsOnlyWhatFollowsTheData()
    {
        // All 100 reserved bytes are filled, so nothing is left after the data.
        QByteArray exact;
        exact.reserve(100);
        exact.append(QByteArray(100, 'x'));
        QCOMPARE(PresenceFrameReader::roomAfter(exact), std::size_t(0));

        QByteArray spare;
        spare.reserve(200);
        spare.append(QByteArray(100, 'x'));
        QCOMPARE(PresenceFrameReader::roomAfter(spare), std::size_t(100));

        // The front removed: the allocation is still 200 bytes, the data 100 of its last.
        QByteArray front;
        front.reserve(200);
        front.append(QByteArray(200, 'x'));
        front.remove(0, 100);
        QCOMPARE(front.size(), 100);
        // Capacity less size would say 100 here, but those bytes lie before the data; counting
        // them would let a read run past the end of the allocation.
        QCOMPARE(PresenceFrameReader::roomAfter(front), std::size_t(0));

        // The array only points at bytes it does not own, so it can vouch for nothing beyond them.
        QCOMPARE(PresenceFrameReader::roomAfter(QByteArray::fromRawData("abc", 3)), std::size_t(0));
        QCOMPARE(PresenceFrameReader::roomAfter(QByteArray()), std::size_t(0));
    }

    // Near the limits the generic reader's verdict stands, whichever way it goes.
    void limitsAreTheGenericReaders_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("values");
        QTest::addColumn<bool>("accepted");
        // The frame's array, the payload, a user, "metas", a record: five levels, then `depth` more.
        QTest::newRow("deep but within") << 4 << 1 << true;
        // Five levels and 5 more make 10, one over the maxDepth of 9 set in the test; the row
        // above ends exactly on it.
        QTest::newRow("one level too deep") << 5 << 1 << false;
        // With the ten values around it, a list of 999 makes 1009, the limit itself, and one of
        // 1000 makes 1010.
        QTest::newRow("many values within") << 0 << 999 << true;
        QTest::newRow("one value too many") << 0 << 1000 << false;
    }

    void limitsAreTheGenericReaders()
    {
        QFETCH(int, depth);
        QFETCH(int, values);
        QFETCH(bool, accepted);

        const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
        // `values` has to be at least 1: the last zero is written apart so that no comma trails. A
        // depth of 0 selects this list, any other the nested arrays.
        const QByteArray list = "[" + QByteArray("0,").repeated(values - 1) + "0]";
        const QByteArray frame = state(R"({"1": {"metas": [{"x": )" + (depth ? nested : list) + "}]}}");
        // Small limits make the value count matter for a small frame, as it does for a
        // frame of megabytes under the default limits. Besides the list's, the frame holds
        // ten values: its array, four texts, the payload, the user, "metas", the record and
        // the list itself.
        AnyCodable::DecodeLimits limits = PhoenixMessage::defaultLimits();
        limits.maxDepth = 9;
        limits.maxValues = 1009;
        bool read = true;
        try {
            PhoenixMessage::decode(frame, limits);
        } catch (const JsonCodingError &) {
            read = false;
        }
        // The verdict of the generic reader on the same frame under the same limits.
        bool generic = true;
        try {
            AnyCodable::decode(frame, limits);
        } catch (const JsonCodingError &) {
            generic = false;
        }
        QCOMPARE(read, generic);
        // Agreement alone would also hold if both readers were wrong in the same way, so the
        // verdict is pinned as well.
        QCOMPARE(read, accepted);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
QTEST_APPLESS_MAIN(TestPresenceFrameReader)
#include "tst_PresenceFrameReader.moc"
