/*
 * Checks how a Phoenix frame, a JSON array of join reference, reference, topic, event and payload,
 * becomes a PhoenixMessage and is written back. Tables of raw bytes and expected values drive the
 * decoding and encoding checks, and refusals are told apart by the reason in the thrown
 * JsonCodingError. The size checks cover two limits: one for the whole frame, and a smaller one
 * from which presence pictures and diffs are exempt. Presence is taken from a decoded message as
 * ready entries, while its payload can still be asked for as a generic tree, and the tests compare
 * both routes.
 */
#include "Networking/Channel/FrameBounds.h"
#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceParser.h"

#include "Logging/Logger.h"
#include "support/JsonTestPrinters.h"

#include <QtTest/QTest>

#include <limits>

// The test tables store their cells as QVariant, so both types must be known to the meta-type
// system before a column uses them. The macro has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(PhoenixMessage)
Q_DECLARE_METATYPE(JsonCodingError::Reason)

namespace {

using Array = AnyCodable::Array;
using Object = AnyCodable::Object;
using Ref = std::optional<QString>;

// An absent reference, written as null in the frame. It is not the same as ref(""), which is
// present but empty.
const Ref kNone = std::nullopt;

Ref ref(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TestPhoenixMessage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, and the slot without
    // the ending then runs once per row. Renaming one of a pair without the other separates them.
    void decodes_data();
    void decodes();
    void refusesUndecodableFrames_data();
    void refusesUndecodableFrames();
    void refusesOversizedFrames();
    void keepsFrameWithLoneSurrogate_data();
    void keepsFrameWithLoneSurrogate();
    void holdsEveryEventButPresenceToItsBound_data();
    void holdsEveryEventButPresenceToItsBound();
    void largePresenceTheFastReaderDeclinesComesAsPresence();
    void readsTextAndBinaryAlike();
    void encodes_data();
    void encodes();
    void roundTrips();
    void refusesNonFinitePayload();
};

void TestPhoenixMessage::decodes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<PhoenixMessage>("expected");

    QTest::newRow("reply without references")
        << QByteArray(R"([null,null,"phoenix","phx_reply",{"status":"ok","response":{}}])")
        << PhoenixMessage(kNone, kNone, "phoenix", "phx_reply", {{"status", "ok"}, {"response", Object{}}});
    QTest::newRow("join") << QByteArray(R"(["1","2","lobby:general","phx_join",{}])")
                          << PhoenixMessage(ref("1"), ref("2"), "lobby:general", "phx_join");
    QTest::newRow("only the join reference absent") << QByteArray(R"([null,"7","phoenix","heartbeat",{}])")
                                                    << PhoenixMessage(kNone, ref("7"), "phoenix", "heartbeat");
    // An empty text must not collapse into an absent reference. The stray spaces around the commas
    // are legal JSON and change nothing.
    QTest::newRow("empty texts are present")
        << QByteArray(R"(["","","",""  ,  {}])") << PhoenixMessage(ref(""), ref(""), "", "");
    // The fifth element ends what is read into the message, so a longer array is accepted. The
    // extra elements still have to be parsed, as the deep extra element among the refused frames
    // shows.
    QTest::newRow("elements after the fifth ignored")
        << QByteArray(R"(["1","2","t","e",{"a":1},"extra",[1,{"x":null}]])")
        << PhoenixMessage(ref("1"), ref("2"), "t", "e", {{"a", 1}});
    QTest::newRow("whitespace and newlines") << QByteArray(
        "[\n  null,\r\n  \"3\",\t\"lobby:general\", \"presence_diff\",\n  {\"joins\": {}, \"leaves\": {}}\n]\n")
                                             << PhoenixMessage(kNone, ref("3"), "lobby:general", "presence_diff",
                                                               {{"joins", Object{}}, {"leaves", Object{}}});
    // The big number is 2^53 + 1, the first whole number a double cannot hold: read through a
    // double it would come out as 9007199254740992. The text "42" beside the number 42 must stay a
    // text.
    QTest::newRow("payload kinds") << QByteArray(
        R"([null,null,"lobby:general","x",)"
        R"({"user_id":42,"id_text":"42","duration_seconds":1500.5,"away":true,"pomo":null,)"
        R"("response":{"reason":"not_found"},"big":9007199254740993}])")
                                   << PhoenixMessage(kNone, kNone, "lobby:general", "x",
                                                     {{"user_id", 42},
                                                      {"id_text", "42"},
                                                      {"duration_seconds", 1500.5},
                                                      {"away", true},
                                                      {"pomo", nullptr},
                                                      {"response", Object{{"reason", "not_found"}}},
                                                      {"big", (qint64(1) << 53) + 1}});
    // The topic's é arrives as a JSON escape, while the emoji and the accented key arrive as raw
    // UTF-8 bytes. Both forms must give the same kind of text.
    QTest::newRow("non-ASCII topic and keys")
        << QByteArray("[null,null,\"lobby:caf\\u00e9\",\"\xF0\x9F\x98\x80\",{\"n\xC3\xA4me\":\"Zo\xC3\xAB\"}]")
        << PhoenixMessage(kNone, kNone, QString::fromUtf8("lobby:café"), QString::fromUtf8("😀"),
                          {{QString::fromUtf8("näme"), QString::fromUtf8("Zoë")}});
}

void TestPhoenixMessage::decodes()
{
    QFETCH(QByteArray, frame);
    QFETCH(PhoenixMessage, expected);

    const PhoenixMessage message = PhoenixMessage::decode(frame);
    QCOMPARE(message, expected);
    QCOMPARE(message.joinRef(), expected.joinRef());
    QCOMPARE(message.ref(), expected.ref());
    // The payload's values keep their kinds.
    for (const auto &[key, value] : expected.payload())
        QCOMPARE(message.payloadValue()[key].kind(), value.kind());
}

// The reason tells where decoding stopped. InvalidFrame is sound JSON of the wrong shape,
// Malformed is text that is not one JSON value in valid UTF-8, and TooDeep is nesting past the
// depth limit.
void TestPhoenixMessage::refusesUndecodableFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<JsonCodingError::Reason>("reason");

    using R = JsonCodingError::Reason;
    QTest::newRow("numeric join reference") << QByteArray(R"([1,"2","t","e",{}])") << R::InvalidFrame;
    QTest::newRow("boolean reference") << QByteArray(R"([null,true,"t","e",{}])") << R::InvalidFrame;
    QTest::newRow("object reference") << QByteArray(R"([null,{},"t","e",{}])") << R::InvalidFrame;
    QTest::newRow("null topic") << QByteArray(R"([null,null,null,"e",{}])") << R::InvalidFrame;
    QTest::newRow("numeric topic") << QByteArray(R"([null,null,7,"e",{}])") << R::InvalidFrame;
    QTest::newRow("array event") << QByteArray(R"([null,null,"t",["e"],{}])") << R::InvalidFrame;
    // The payload has to be an object. Null is refused too, rather than taken for an empty
    // payload.
    QTest::newRow("null payload") << QByteArray(R"([null,null,"t","e",null])") << R::InvalidFrame;
    QTest::newRow("array payload") << QByteArray(R"([null,null,"t","e",[]])") << R::InvalidFrame;
    QTest::newRow("text payload") << QByteArray(R"([null,null,"t","e","{}"])") << R::InvalidFrame;
    QTest::newRow("four elements") << QByteArray(R"([null,null,"t","e"])") << R::InvalidFrame;
    QTest::newRow("empty array") << QByteArray("[]") << R::InvalidFrame;
    QTest::newRow("object frame") << QByteArray(R"({"topic":"t","event":"e","payload":{},"ref":null})")
                                  << R::InvalidFrame;
    QTest::newRow("bare string") << QByteArray(R"("phx_reply")") << R::InvalidFrame;
    QTest::newRow("bare null") << QByteArray("null") << R::InvalidFrame;
    // No bytes at all count as broken JSON, not as a frame of the wrong shape.
    QTest::newRow("empty") << QByteArray() << R::Malformed;
    QTest::newRow("truncated") << QByteArray(R"([null,null,"t","e",{)") << R::Malformed;
    // The first frame is complete by itself, but anything except whitespace after it spoils the
    // whole text.
    QTest::newRow("two frames in one") << QByteArray(R"([null,null,"t","e",{}][null,null,"t","e",{}])") << R::Malformed;
    // The byte FF occurs nowhere in UTF-8. In the next row C3 opens a two-byte character, but the
    // closing quote follows it.
    QTest::newRow("invalid UTF-8 in topic") << QByteArray("[null,null,\"\xFF\",\"e\",{}]") << R::Malformed;
    QTest::newRow("invalid UTF-8 in a key") << QByteArray("[null,null,\"t\",\"e\",{\"\xC3\":1}]") << R::Malformed;
    QTest::newRow("NaN in payload") << QByteArray(R"([null,null,"t","e",{"x":NaN}])") << R::Malformed;
    // The brackets are never closed, yet the reason is the depth: the limit is met before the
    // missing end is noticed.
    QTest::newRow("100000 brackets") << QByteArray(100000, '[') << R::TooDeep;
    // Within the size an event other than presence may take, so that it is the depth that is refused.
    QTest::newRow("deep payload") << QByteArray(R"([null,null,"t","e",{"a":)") + QByteArray(R"({"a":)").repeated(50000)
                                  << R::TooDeep;
    // These brackets are balanced and the frame is 200,023 bytes, below the 262,144 of the event's
    // bound. Depth is thus the sole ground for refusal, even in an element the message ignores.
    QTest::newRow("deep extra element") << QByteArray(R"([null,null,"t","e",{},)") + QByteArray(100000, '[')
            + QByteArray(100000, ']')
            + ']' << R::TooDeep;
}

void TestPhoenixMessage::refusesUndecodableFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(JsonCodingError::Reason, reason);

    try {
        const PhoenixMessage message = PhoenixMessage::decode(frame);
        // Reached when nothing was thrown; the decoded message is printed to show what was wrongly
        // accepted.
        QFAIL(qPrintable(QStringLiteral("decoded as ") + QString::fromUtf8(toString(message))));
    } catch (const JsonCodingError &error) {
        QCOMPARE(error.reason(), reason);
        QVERIFY(!error.description().isEmpty());
        // The logged summary carries the error's type and the number of its reason, not its
        // description. Reordering the reasons would therefore change what the logs say.
        QCOMPARE(Logger::summary(error), QStringLiteral("JsonCodingError code %1").arg(int(reason)));
    }
}

// The frame here is 94 bytes: 27 before the padding, 64 of padding and 3 after it. A limit of 94
// reads it and 93 throws, so the limit is inclusive.
void TestPhoenixMessage::refusesOversizedFrames()
{
    const QByteArray pad(64, 'x');
    const QByteArray frame = R"([null,null,"t","e",{"pad":")" + pad + R"("}])";

    AnyCodable::DecodeLimits limits = PhoenixMessage::defaultLimits();
    QCOMPARE(limits.maxBytes, 16 * 1024 * 1024);
    limits.maxBytes = frame.size();
    QCOMPARE(PhoenixMessage::decode(frame, limits).payloadValue()["pad"].toString(), QString::fromLatin1(pad));

    limits.maxBytes = frame.size() - 1;
    QVERIFY_THROWS_EXCEPTION(JsonCodingError, PhoenixMessage::decode(frame, limits));
    // The frame is plain ASCII, so it has the same length as text and as bytes, and the same limit
    // must refuse it on both routes.
    QVERIFY_THROWS_EXCEPTION(JsonCodingError, PhoenixMessage::decodeText(QString::fromLatin1(frame), limits));

    // The real limit refuses before reading a byte.
    QByteArray huge(16 * 1024 * 1024 + 1, ' ');
    // The replacement is as long as what it replaces, so the size stays one byte over 16 MiB. What
    // follows the frame is spaces, which JSON allows, leaving the size as the only reason to
    // refuse.
    huge.replace(0, frame.size(), frame);
    try {
        PhoenixMessage::decode(huge);
        QFAIL("an oversized frame was read");
    } catch (const JsonCodingError &error) {
        QCOMPARE(error.reason(), JsonCodingError::Reason::TooLarge);
    }
}

void TestPhoenixMessage::keepsFrameWithLoneSurrogate_data()
{
    QTest::addColumn<QByteArray>("escaped");
    QTest::addColumn<QString>("expected");

    // U+FFFD stands in for a half that has no partner. The raw strings below keep their
    // backslashes, so it is the decoder that meets the escapes, not the compiler.
    const QString replacement(QChar(0xFFFD));
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    // An escape takes exactly four hex digits, so the final e is a letter of the name and must
    // survive.
    QTest::newRow("lone high half") << QByteArray(R"(Zo\ud800e)") << "Zo" + replacement + "e";
    QTest::newRow("lone low half, capitals") << QByteArray(R"(Zo\uDFFF)") << "Zo" + replacement;
    QTest::newRow("halves reversed") << QByteArray(R"(\ude00\ud83d!)") << replacement + replacement + "!";
    QTest::newRow("high half before a pair") << QByteArray(R"(\ud800\ud83d\ude00)") << replacement + grin;
    QTest::newRow("high half at the text's end, before an escaped quote")
        << QByteArray(R"(a\ud83d\")") << "a" + replacement + "\"";
    QTest::newRow("pair kept") << QByteArray(R"(\ud83d\ude00 Zo)") << grin + " Zo";
    QTest::newRow("escaped backslash before text that looks like an escape")
        << QByteArray(R"(\\ud800)") << QStringLiteral("\\ud800");
}

// A lone half of a surrogate pair in a friend's name costs that character, not the frame:
// alike in a picture (the presence reader) and in any other event (the generic reader).
void TestPhoenixMessage::keepsFrameWithLoneSurrogate()
{
    QFETCH(QByteArray, escaped);
    QFETCH(QString, expected);

    // Person 8 comes after the damaged name and must be read whole, which shows that the repair
    // does not disturb what follows it.
    const QByteArray picture = R"(["1",null,"lobby:general","presence_state",{"7":{"metas":[{"phx_ref":"r","name":")"
        + escaped + R"("}]},"8":{"metas":[{"phx_ref":"s","name":"Ann"}]}}])";
    const PhoenixMessage message = PhoenixMessage::decode(picture);
    const std::optional<PresenceEntryMap> entries = message.takePresenceState();
    QVERIFY(entries);
    QCOMPARE(entries->size(), 2);
    QCOMPARE(entries->value("7").at(0).user.name, expected);
    QCOMPARE(entries->value("8").at(0).user.name, QStringLiteral("Ann"));
    // The payload asked for later is read from the same repaired text.
    QCOMPARE(message.payloadValue()["7"]["metas"].at(0)["name"].toString(), expected);

    const QByteArray event = R"([null,null,"lobby:general","own_pomo",{"name":")" + escaped + R"("}])";
    QCOMPARE(PhoenixMessage::decode(event).payloadValue()["name"].toString(), expected);
    QCOMPARE(PhoenixMessage::decodeText(QString::fromUtf8(event)).payloadValue()["name"].toString(), expected);
}

namespace {

// A presence map of `count` people, each with a record of some 60 bytes.
QByteArray people(int count)
{
    QByteArray map = "{";
    // The comma goes before each person but the first, so a count of 0 gives the valid object {}.
    // Ids start at 1000 and never repeat, so the entries read later number exactly count.
    for (int i = 0; i < count; ++i) {
        if (i)
            map += ',';
        map += '"' + QByteArray::number(1000 + i) + R"(":{"metas":[{"phx_ref":"r","name":"Person )"
            + QByteArray::number(i) + R"(","status":"online"}]})";
    }
    return map + '}';
}

// An object of small keys ("k0":1,...) of at least `bytes` bytes.
QByteArray smallKeys(qsizetype bytes)
{
    QByteArray object = "{";
    object.reserve(bytes + 32);
    // The size is tested before a pair is added, so the result runs past the request by less than
    // a pair and the brace. For 10 bytes the text grows from 1 to 7 to 14, and the brace makes it
    // 15.
    for (int i = 0; object.size() < bytes; ++i)
        object += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":1";
    return object + '}';
}

// A reply of exactly `bytes` bytes, padded in a text of its response.
QByteArray replyOfSize(qsizetype bytes)
{
    // Head and tail take 75 bytes, so the requested size must be at least that. For 262,144 bytes
    // the padding is 262,069 letters.
    const QByteArray head = R"(["1","3","lobby:general","phx_reply",{"status":"ok","response":{"pad":")";
    const QByteArray tail = R"("}}])";
    return head + QByteArray(bytes - head.size() - tail.size(), 'p') + tail;
}

} // namespace

void TestPhoenixMessage::holdsEveryEventButPresenceToItsBound_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("read");

    // The promised bound, written out: a bound changed by mistake fails here.
    const qsizetype bound = 256 * 1024;
    const QByteArray lobby = people(5000);
    // If people() ever wrote shorter records, the presence rows would fit the bound and prove
    // nothing. At 70 bytes or more per person, 5000 of them exceed 350,000 bytes.
    QVERIFY(lobby.size() > bound);
    QTest::newRow("a picture past the bound") << R"(["1",null,"lobby:general","presence_state",)" + lobby + "]" << true;
    QTest::newRow("a diff past the bound")
        << R"(["1",null,"lobby:general","presence_diff",{"joins":)" + lobby + R"(,"leaves":{}}])" << true;
    QTest::newRow("a sync reply past the bound")
        << R"(["1","3","lobby:general","phx_reply",{"status":"ok","response":{"own_pomo":null,"state":)" + lobby + "}}]"
        << true;
    // This row and the next differ by one letter of padding, which pins the bound as inclusive.
    QTest::newRow("another reply of exactly the bound") << replyOfSize(bound) << true;
    QTest::newRow("another reply one byte past the bound") << replyOfSize(bound + 1) << false;
    QTest::newRow("another reply of small keys past the bound")
        << R"(["1","3","lobby:general","phx_reply",{"status":"ok","response":)" + smallKeys(bound) + "}]" << false;
    // A picture in the reply exempts itself and not its neighbours: here it is an empty object,
    // and the extra keys alone fill the bound.
    QTest::newRow("a sync reply with more than its picture past the bound")
        << R"(["1","3","lobby:general","phx_reply",{"status":"ok","response":{"state":{},"extra":)" + smallKeys(bound)
            + "}}]"
        << false;
    // The 15 MiB frame in the row below stays under the 16 MiB limit for whole frames, so it too
    // is refused by the event's bound.
    QTest::newRow("a pomo past the bound")
        << R"([null,null,"lobby:general","own_pomo",)" + smallKeys(bound) + "]" << false;
    // Today's frame of the sort that held the main thread for seconds: refused unread.
    QTest::newRow("15 MiB of small keys")
        << R"([null,null,"lobby:general","own_pomo",)" + smallKeys(15 * 1024 * 1024) + "]" << false;
}

void TestPhoenixMessage::holdsEveryEventButPresenceToItsBound()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, read);
    try {
        const PhoenixMessage message = PhoenixMessage::decode(frame);
        QVERIFY2(read, "read past its bound");
        // A frame that was read has to yield what its event promises: a picture, a diff, or a
        // reply. Replies without a picture have no presence to take, hence the check on the event.
        QVERIFY(message.takePresenceState() || message.takePresenceDiff() || message.event() == u"phx_reply");
    } catch (const JsonCodingError &error) {
        QVERIFY2(!read, qPrintable(error.description()));
        // Being refused is not enough: a parse error in a badly built row would also throw, but
        // with another reason.
        QCOMPARE(error.reason(), JsonCodingError::Reason::TooLarge);
    }
}

// A large frame the presence reader leaves to the generic one (here for an integer beyond
// 64 bits) comes out as the presence reader would have it: presence values, a reply's head,
// and no tree for whoever handles it to hold.
void TestPhoenixMessage::largePresenceTheFastReaderDeclinesComesAsPresence()
{
    const QByteArray lobby = people(2000);
    // Chopping the closing brace lets one more person be appended to the map, 2001 in all. The
    // number is 2^64, one more than an unsigned 64-bit integer can hold.
    const QByteArray picture = R"(["1",null,"lobby:general","presence_state",)" + lobby.chopped(1)
        + R"(,"9":{"metas":[{"name":"Big","n":18446744073709551616}]}}])";
    PhoenixMessage message = PhoenixMessage::decode(picture);
    // The same bytes read by the generic reader, with the payload at index 4, give the reference
    // that both the entries and the payload are compared with.
    const AnyCodable generic = AnyCodable::decode(picture).at(4);
    PresenceCuts cuts;
    const std::optional<PresenceEntryMap> entries = message.takePresenceState();
    QVERIFY(entries);
    QCOMPARE(entries->size(), 2001);
    QVERIFY(*entries == PresenceParser::parseEntries(generic, &cuts));
    // The payload is still there for whoever asks, read again.
    QCOMPARE(message.payloadValue(), generic);

    // Here the oversized number sits beside the response rather than inside the picture, so the
    // reply's own fields have to survive the detour through the generic reader as well.
    const QByteArray reply = R"(["1","3","lobby:general","phx_reply",{"status":"ok","big":18446744073709551616,)"
                             R"("response":{"own_pomo":{"id":"p-1"},"state":)"
        + lobby + "}}]";
    message = PhoenixMessage::decode(reply);
    const std::optional<PresenceEntryMap> state = message.takePresenceState();
    QVERIFY(state);
    QCOMPARE(state->size(), 2000);
    const AnyCodable &head = message.payloadHead();
    QCOMPARE(head["status"].toString(), QStringLiteral("ok"));
    // Too large for an integer, the number is kept as a double instead of costing the frame.
    QVERIFY(head["big"].isDouble());
    QCOMPARE(head["response"]["own_pomo"]["id"].toString(), QStringLiteral("p-1"));
    // The people were handed over as entries, so the head must not carry them a second time as a
    // tree.
    QVERIFY(!head["response"].contains(QStringLiteral("state")));
}

void TestPhoenixMessage::readsTextAndBinaryAlike()
{
    const QByteArray bytes = "[\"1\",\"5\",\"lobby:general\",\"video_signal\","
                             "{\"from\":\"Zo\xC3\xAB\",\"sdp\":\"v=0\\r\\n\",\"n\":1.25}]";
    const PhoenixMessage fromBinary = PhoenixMessage::decode(bytes);
    const PhoenixMessage fromText = PhoenixMessage::decodeText(QString::fromUtf8(bytes));
    QCOMPARE(fromText, fromBinary);
    // Two routes that garbled the name in the same way would still compare equal, so the text is
    // also checked against its real value.
    QCOMPARE(fromText.payloadValue()["from"].toString(), std::optional<QString>(QString::fromUtf8("Zoë")));
}

void TestPhoenixMessage::encodes_data()
{
    QTest::addColumn<PhoenixMessage>("message");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("heartbeat") << PhoenixMessage(kNone, ref("3"), "phoenix", "heartbeat")
                               << QByteArray(R"([null,"3","phoenix","heartbeat",{}])");
    QTest::newRow("join") << PhoenixMessage(ref("1"), ref("1"), "lobby:general", "phx_join")
                          << QByteArray(R"(["1","1","lobby:general","phx_join",{}])");
    QTest::newRow("both references absent")
        << PhoenixMessage(kNone, kNone, "t", "e") << QByteArray(R"([null,null,"t","e",{}])");
    // The expected bytes list the keys alphabetically, not in the order given here: duration,
    // pomo, pomo_started_at and so on. The slashes of the url come out as \/, which JSON allows.
    QTest::newRow("payload written as given")
        << PhoenixMessage(ref("1"), ref("9"), "lobby:general", "pomo_started",
                          {{"pomo_started_at", "2024-05-01T10:00:00Z"},
                           {"duration", 1500},
                           {"ratio", 0.5},
                           {"public", false},
                           {"url", "https://x/y"},
                           {"pomo", nullptr}})
        << QByteArray(
               R"(["1","9","lobby:general","pomo_started",{"duration":1500,"pomo":null,)"
               R"("pomo_started_at":"2024-05-01T10:00:00Z","public":false,"ratio":0.5,"url":"https:\/\/x\/y"}])");
    // References, topic and event need the same escaping as the payload; a quote written bare in a
    // reference would end its text and break the array.
    QTest::newRow("texts escaped in every element")
        << PhoenixMessage(ref("a\"b"), ref("c/d"), "t\n", "e\\") << QByteArray(R"(["a\"b","c\/d","t\n","e\\",{}])");
}

void TestPhoenixMessage::encodes()
{
    QFETCH(PhoenixMessage, message);
    QFETCH(QByteArray, frame);

    QCOMPARE(message.encode(), frame);
}

void TestPhoenixMessage::roundTrips()
{
    // The bytes come back unchanged because this frame is already in the form encode() writes: no
    // spaces and an empty payload.
    const QByteArray join = R"(["1","2","lobby:general","phx_join",{}])";
    QCOMPARE(PhoenixMessage::decode(join).encode(), join);

    // The smallest 64-bit integer is the hard one to read back: its digits without the sign are
    // one too large for a qint64.
    const PhoenixMessage message(kNone, ref("18"), "lobby:general", "video_signal",
                                 {{"to", 42},
                                  {"ids", Array{1, "2", std::numeric_limits<qint64>::min()}},
                                  {"whole", 3.0},
                                  {"nested", Object{{"a", Object{{"b", Array{true, nullptr}}}}}}});
    const PhoenixMessage back = PhoenixMessage::decode(message.encode());
    QCOMPARE(back, message);
    // 3.0 has no fraction, so it must be written in a way that still marks it as a double; a bare
    // 3 would come back as an integer.
    QCOMPARE(back.payloadValue()["whole"].kind(), AnyCodable::Kind::Double);
    QCOMPARE(back.payloadValue()["to"].kind(), AnyCodable::Kind::Integer);
}

void TestPhoenixMessage::refusesNonFinitePayload()
{
    // Building the message with NaN succeeds; the refusal comes on encoding. The value sits inside
    // a list after a valid number, so checking the payload's top level would miss it.
    const PhoenixMessage message(ref("1"), ref("4"), "lobby:general", "x",
                                 {{"ok", 1}, {"list", Array{1.0, std::numeric_limits<double>::quiet_NaN()}}});
    try {
        message.encode();
        QFAIL("a frame with NaN was written");
    } catch (const JsonCodingError &error) {
        // JSON has no way to write NaN, so encoding throws rather than sending a null or a broken
        // frame.
        QCOMPARE(error.reason(), JsonCodingError::Reason::NonFiniteNumber);
    }
}

QTEST_GUILESS_MAIN(TestPhoenixMessage)
#include "tst_PhoenixMessage.moc"
