// Video messages on the lobby: the join reply's video section, the readers of the service's
// video pushes and of the signal bodies, and the payloads the video session pushes. Hostile
// input is dropped or read with a fallback, never taken as somebody's id.

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/VideoConfig.h"
#include "Networking/Channel/VideoElsewhere.h"
#include "Networking/Channel/VideoIncomingSignal.h"
#include "Networking/Channel/VideoOutgoing.h"
#include "Networking/Channel/VideoPeerAnnouncement.h"
#include "Networking/Channel/VideoWire.h"

#include <QTest>

namespace {

AnyCodable json(const QByteArray &text)
{
    return AnyCodable::decode(text);
}

// Keys come out in alphabetical order, so the expected texts in this file list them that way,
// whatever order the input had.
QString encoded(const AnyCodable &value)
{
    return QString::fromUtf8(value.encode());
}

// Tells an absent text from an empty one: absent gives "-", empty gives "".
QString optional(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("-"));
}

// "urls u=… c=…" per server, servers joined by " | "; "no video" when nothing was read.
QString describe(const std::optional<VideoConfig> &config)
{
    // Kept apart from an empty server list, which gives "": video may be enabled without any
    // servers.
    if (!config)
        return QStringLiteral("no video");
    QStringList servers;
    for (const VideoIceServer &server : config->iceServers)
        servers << server.urls.join(u',') + " u=" + optional(server.username) + " c=" + optional(server.credential);
    return servers.join(QStringLiteral(" | "));
}

// 1 MiB of text, far above the length limits tested below.
const QByteArray kHuge(1024 * 1024, 'x');

} // namespace

// Lets the type be used as a test data column in outgoingPayloads_data().
Q_DECLARE_METATYPE(VideoOutgoing)

class VideoMessagesTest : public QObject {
    Q_OBJECT

private slots:
    // Two kinds of bad input are told apart here. If "enabled" is anything but JSON true there is
    // no video at all; if the servers are bad, video stays on with those that can be used.
    void joinReplyVideoSection_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no video") << QByteArray(R"({"user_id":42})") << "no video";
        QTest::newRow("video not an object") << QByteArray(R"({"video":true})") << "no video";
        QTest::newRow("enabled as text") << QByteArray(R"({"video":{"enabled":"true"}})") << "no video";
        QTest::newRow("enabled as 1") << QByteArray(R"({"video":{"enabled":1}})") << "no video";
        // Usable servers do not turn video on when "enabled" is false.
        QTest::newRow("disabled") << QByteArray(R"({"video":{"enabled":false,"ice_servers":[{"urls":"stun:a"}]}})")
                                  << "no video";
        // Enabled with nothing to list: the config is read and its server list is empty.
        QTest::newRow("enabled, no servers") << QByteArray(R"({"video":{"enabled":true}})") << "";
        QTest::newRow("servers not a list")
            << QByteArray(R"({"video":{"enabled":true,"ice_servers":{"urls":"a"}}})") << "";
        QTest::newRow("one url as text") << QByteArray(
            R"({"video":{"enabled":true,"ice_servers":[{"urls":"stun:a","username":"u","credential":"c"}]}})")
                                         << "stun:a u=u c=c";
        // The 3 is left out and its neighbours stay, giving "turn:a,turn:b". The server is dropped
        // only if no url is left, as the next row shows.
        QTest::newRow("non-text urls skipped")
            << QByteArray(R"({"video":{"enabled":true,"ice_servers":[{"urls":["turn:a",3,"turn:b"]}]}})")
            << "turn:a,turn:b u=- c=-";
        // Of the eight entries just the first and the last have a usable url. The others have an
        // empty list, are no object, hold no text among their urls, or lack "urls".
        QTest::newRow("unusable servers skipped, order kept")
            << QByteArray(R"({"video":{"enabled":true,"ice_servers":[{"urls":"a"},{"urls":[]},"stun:x",null,)"
                          R"({"urls":[1,true]},{"urls":{"u":"b"}},{"username":"u"},{"urls":"b"}]}})")
            << "a u=- c=- | b u=- c=-";
        // Bad credentials do not cost the server its place: the url is kept, and both fields read
        // as absent.
        QTest::newRow("non-text credentials are absent") << QByteArray(
            R"({"video":{"enabled":true,"ice_servers":[{"urls":"a","username":7,"credential":{"k":1}}]}})")
                                                         << "a u=- c=-";
    }

    void joinReplyVideoSection()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, expected);
        QCOMPARE(describe(VideoConfig::read(json(response))), expected);
    }

    // A bad id drops the whole announcement, while a bad flag just reads as false. An id is a JSON
    // integer that fits a signed 64-bit number, or a text of 1 to 64 characters.
    void peerAnnouncement_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("expected"); // "id on public", empty when dropped

        QTest::newRow("integer id") << QByteArray(R"({"user_id":42,"on":true,"public":true})") << "42 1 1";
        QTest::newRow("text id") << QByteArray(R"({"user_id":"u-7","on":false,"public":true})") << "u-7 0 1";
        QTest::newRow("negative id") << QByteArray(R"({"user_id":-5,"on":true})") << "-5 1 0";
        QTest::newRow("largest id") << QByteArray(R"({"user_id":9223372036854775807})") << "9223372036854775807 0 0";
        // Only JSON true counts as true: the number 1 and the text "true" both read as false.
        QTest::newRow("on as 1, public as text") << QByteArray(R"({"user_id":1,"on":1,"public":"true"})") << "1 0 0";
        QTest::newRow("on null, public missing") << QByteArray(R"({"user_id":1,"on":null})") << "1 0 0";
        // One more than the largest id above, so it no longer fits a signed 64-bit number.
        QTest::newRow("id 2^63") << QByteArray(R"({"user_id":9223372036854775808,"on":true})") << "";
        QTest::newRow("id beyond 2^64") << QByteArray(R"({"user_id":123456789012345678901234567890})") << "";
        // The value is whole, but it is written as a double, and a double is not taken as an id.
        QTest::newRow("id whole double") << QByteArray(R"({"user_id":42.0})") << "";
        QTest::newRow("id fractional") << QByteArray(R"({"user_id":4.5})") << "";
        QTest::newRow("id empty text") << QByteArray(R"({"user_id":""})") << "";
        QTest::newRow("id boolean") << QByteArray(R"({"user_id":true})") << "";
        QTest::newRow("id null") << QByteArray(R"({"user_id":null})") << "";
        QTest::newRow("id array") << QByteArray(R"({"user_id":[42]})") << "";
        QTest::newRow("id object") << QByteArray(R"({"user_id":{"id":42}})") << "";
        QTest::newRow("id missing") << QByteArray(R"({"on":true})") << "";
        // The object inside would be valid by itself; the reader does not look into the list for
        // it.
        QTest::newRow("payload not an object") << QByteArray(R"([{"user_id":42}])") << "";
        // Ids are kept and sent back: a long one is no member's. The promised length is
        // written out, here and below, so that a bound changed by mistake fails.
        const QByteArray longest(64, '7');
        QTest::newRow("text id of the longest length")
            << QByteArray(R"({"user_id":")" + longest + R"("})") << QString::fromLatin1(longest) + " 0 0";
        // The extra 7 after the 64 makes 65 characters, one over the limit.
        QTest::newRow("text id one longer") << QByteArray(R"({"user_id":")" + longest + R"(7"})") << "";
        QTest::newRow("text id of 1 MiB")
            << QByteArray(R"({"user_id":")" + QByteArray(1 << 20, '7') + R"(","on":true})") << "";
    }

    void peerAnnouncement()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, expected);
        const auto read = VideoPeerAnnouncement::read(json(payload));
        // A read announcement has spaces between its three parts, so an empty text can only mean
        // that it was dropped. The flags print as 1 and 0.
        QCOMPARE(read ? QStringLiteral("%1 %2 %3").arg(read->userId).arg(read->isOn).arg(read->isPublic) : QString(),
                 expected);
    }

    // Sender and kind decide whether a signal is kept. Data that is not an object is replaced by
    // an empty one and does not drop the signal.
    void incomingSignal_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("expected"); // "from kind data", empty when dropped

        // The sdp comes before the type in the expected text because of the sorted keys.
        QTest::newRow("offer") << QByteArray(R"({"from":12,"kind":"offer","data":{"type":"offer","sdp":"v=0"}})")
                               << R"(12 offer {"sdp":"v=0","type":"offer"})";
        QTest::newRow("text sender") << QByteArray(R"({"from":"m-1","kind":"ice","data":{"candidate":"c"}})")
                                     << R"(m-1 ice {"candidate":"c"})";
        QTest::newRow("bye without data") << QByteArray(R"({"from":7,"kind":"bye"})") << "7 bye {}";
        QTest::newRow("data as text") << QByteArray(R"({"from":7,"kind":"answer","data":"v=0"})") << "7 answer {}";
        QTest::newRow("data as array") << QByteArray(R"({"from":7,"kind":"offer","data":[1]})") << "7 offer {}";
        QTest::newRow("data null") << QByteArray(R"({"from":7,"kind":"ice","data":null})") << "7 ice {}";
        // Kinds are matched exactly: neither case nor a trailing space, as in the next row, is
        // forgiven.
        QTest::newRow("kind in capitals") << QByteArray(R"({"from":7,"kind":"Offer","data":{}})") << "";
        QTest::newRow("kind padded") << QByteArray(R"({"from":7,"kind":"bye "})") << "";
        QTest::newRow("unknown kind") << QByteArray(R"({"from":7,"kind":"hangup"})") << "";
        QTest::newRow("kind as number") << QByteArray(R"({"from":7,"kind":1})") << "";
        QTest::newRow("kind missing") << QByteArray(R"({"from":7,"data":{}})") << "";
        QTest::newRow("sender missing") << QByteArray(R"({"kind":"bye"})") << "";
        QTest::newRow("sender fractional") << QByteArray(R"({"from":1.5,"kind":"bye"})") << "";
        // This is 2^64 - 1, which fits an unsigned 64-bit number but not a signed one.
        QTest::newRow("sender beyond 2^63") << QByteArray(R"({"from":18446744073709551615,"kind":"bye"})") << "";
        QTest::newRow("sender empty") << QByteArray(R"({"from":"","kind":"bye"})") << "";
        // The kind is valid, so it is the sender's length that drops the signal.
        QTest::newRow("sender of 1 MiB") << QByteArray(R"({"from":")" + QByteArray(1 << 20, '7')
                                                       + R"(","kind":"offer"})")
                                         << "";
    }

    void incomingSignal()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, expected);
        const auto read = VideoIncomingSignal::read(json(payload));
        // Empty data is written as "{}", so a kept signal never looks like a dropped one, which
        // gives an empty text.
        const QString described = read
            ? QStringList{read->from, videoSignalKindText(read->kind), encoded(AnyCodable(read->data))}.join(u' ')
            : QString();
        QCOMPARE(described, expected);
    }

    // An unknown client is still an answer: whatever does not match exactly becomes Unknown, and
    // nothing is dropped.
    void elsewhere_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<VideoElsewhere>("expected");
        QTest::newRow("web") << QByteArray(R"({"client":"web"})") << VideoElsewhere::Browser;
        QTest::newRow("mac") << QByteArray(R"({"client":"mac"})") << VideoElsewhere::Mac;
        QTest::newRow("capitalised") << QByteArray(R"({"client":"Web"})") << VideoElsewhere::Unknown;
        QTest::newRow("other client") << QByteArray(R"({"client":"ios"})") << VideoElsewhere::Unknown;
        QTest::newRow("not text") << QByteArray(R"({"client":["web"]})") << VideoElsewhere::Unknown;
        QTest::newRow("missing") << QByteArray(R"({})") << VideoElsewhere::Unknown;
    }

    void elsewhere()
    {
        QFETCH(QByteArray, payload);
        QFETCH(VideoElsewhere, expected);
        QCOMPARE(videoElsewhereFromPayload(json(payload)), expected);
    }

    void description_data()
    {
        QTest::addColumn<QByteArray>("data"); // empty: absent
        QTest::addColumn<QString>("expected");
        // In the raw string \r\n are JSON escapes; in the expected text they are real line-end
        // characters. The row thus also checks that the sdp arrives decoded.
        QTest::newRow("offer") << QByteArray(R"({"type":"offer","sdp":"v=0\r\n"})") << "offer v=0\r\n";
        // Nothing the media layer should see: it asserts on an empty text and takes seconds
        // over megabytes.
        QTest::newRow("answer, empty sdp") << QByteArray(R"({"type":"answer","sdp":""})") << "";
        // 65,536 characters are still read. The row after the next adds one more "v" and is
        // dropped.
        const QByteArray longest(64 * 1024, 'v');
        QTest::newRow("sdp of the longest length")
            << QByteArray(R"({"type":"offer","sdp":")" + longest + R"("})") << "offer " + QString::fromLatin1(longest);
        QTest::newRow("sdp one beyond it") << QByteArray(R"({"type":"offer","sdp":")" + longest + R"(v"})") << "";
        QTest::newRow("type in capitals") << QByteArray(R"({"type":"Offer","sdp":"v=0"})") << "";
        // A session description type that WebRTC knows, but not one that is read here.
        QTest::newRow("type pranswer") << QByteArray(R"({"type":"pranswer","sdp":"v=0"})") << "";
        QTest::newRow("type missing") << QByteArray(R"({"sdp":"v=0"})") << "";
        QTest::newRow("sdp a number") << QByteArray(R"({"type":"offer","sdp":0})") << "";
        QTest::newRow("sdp missing") << QByteArray(R"({"type":"offer"})") << "";
        QTest::newRow("data a text") << QByteArray(R"("v=0")") << "";
        QTest::newRow("empty data") << QByteArray("{}") << "";
        QTest::newRow("absent") << QByteArray() << "";
    }

    void description()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        const AnyCodable value = data.isEmpty() ? AnyCodable() : json(data);
        // An empty test value stands for a missing field and is passed as a null pointer. This
        // differs from "{}", which is data without the needed fields; both give nothing. The
        // pointer refers to the local value, which has to outlive the call.
        const auto read = VideoDescription::read(data.isEmpty() ? nullptr : &value);
        QCOMPARE(read ? VideoDescription::kindText(read->type) + u' ' + read->sdp : QString(), expected);
    }

    // A candidate needs a text of 1 to 2048 characters and at least one of mid and index to say
    // where it belongs. A bad mid or index reads as absent, so it costs the candidate only if the
    // other is missing too.
    void candidate_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected"); // "candidate mid index", "-" for absent
        QTest::newRow("both") << QByteArray(R"({"candidate":"c1","sdpMid":"0","sdpMLineIndex":1})") << "c1 0 1";
        QTest::newRow("index 0 only") << QByteArray(R"({"candidate":"c1","sdpMLineIndex":0})") << "c1 - 0";
        QTest::newRow("mid only") << QByteArray(R"({"candidate":"c1","sdpMid":"audio"})") << "c1 audio -";
        // 1.0 is a double and so no index; the mid "v" alone is enough to keep the candidate.
        QTest::newRow("index as double, mid kept")
            << QByteArray(R"({"candidate":"c1","sdpMid":"v","sdpMLineIndex":1.0})") << "c1 v -";
        QTest::newRow("index as text, no mid") << QByteArray(R"({"candidate":"c1","sdpMLineIndex":"0"})") << "";
        // 2^63 does not fit a signed 64-bit number, and with no mid to fall back on the candidate
        // is dropped.
        QTest::newRow("index beyond 2^63, no mid")
            << QByteArray(R"({"candidate":"c1","sdpMLineIndex":9223372036854775808})") << "";
        QTest::newRow("mid not text, no index") << QByteArray(R"({"candidate":"c1","sdpMid":0})") << "";
        QTest::newRow("neither") << QByteArray(R"({"candidate":"c1"})") << "";
        QTest::newRow("empty candidate") << QByteArray(R"({"candidate":"","sdpMLineIndex":0})") << "";
        const QByteArray longest(2048, 'c');
        QTest::newRow("candidate of the longest length")
            << QByteArray(R"({"candidate":")" + longest + R"(","sdpMLineIndex":0})")
            << QString::fromLatin1(longest) + " - 0";
        // The "c" after the 2048 makes it one too long. The index is valid, so the length alone
        // decides.
        QTest::newRow("candidate one beyond it")
            << QByteArray(R"({"candidate":")" + longest + R"(c","sdpMLineIndex":0})") << "";
        QTest::newRow("candidate a number") << QByteArray(R"({"candidate":5,"sdpMLineIndex":0})") << "";
        QTest::newRow("candidate missing") << QByteArray(R"({"sdpMid":"0","sdpMLineIndex":0})") << "";
        QTest::newRow("data an array") << QByteArray(R"([{"candidate":"c1","sdpMLineIndex":0}])") << "";
    }

    void candidate()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        const AnyCodable value = json(data);
        const auto read = VideoCandidate::read(&value);
        // Absent parts print as "-", which keeps a missing index apart from index 0.
        const QString described = read
            ? QStringList{read->candidate, optional(read->sdpMid),
                          read->sdpMLineIndex ? QString::number(*read->sdpMLineIndex) : QStringLiteral("-")}
                  .join(u' ')
            : QString();
        QCOMPARE(described, expected);
        // Does not depend on the row: a missing field is passed as a null pointer and must give
        // nothing.
        QVERIFY(!VideoCandidate::read(nullptr));
    }

    // A megabyte in every field: nothing gets through. An id that long is no member's, and
    // it would be kept and sent back to the service in a reply.
    void hugeTextsGetNothingThrough()
    {
        const AnyCodable huge(QString::fromLatin1(kHuge));
        const AnyCodable::Object signal{{"from", huge}, {"kind", huge}, {"data", huge}};
        QVERIFY(!VideoIncomingSignal::read(AnyCodable(signal)));

        // With a valid kind the sender is what is left to reject; in the signal above the kind
        // would have been enough.
        const AnyCodable::Object bye{{"from", huge}, {"kind", "bye"}, {"data", huge}};
        QVERIFY(!VideoIncomingSignal::read(AnyCodable(bye)));
        // Sender and kind are fine here, so the signal is kept. The huge data is a text and not an
        // object, so it is replaced by an empty object and the megabyte goes no further.
        const AnyCodable::Object shortBye{{"from", "7"}, {"kind", "bye"}, {"data", huge}};
        const auto read = VideoIncomingSignal::read(AnyCodable(shortBye));
        QVERIFY(read);
        QVERIFY(read->data.empty());

        QVERIFY(!VideoPeerAnnouncement::read(AnyCodable(AnyCodable::Object{{"user_id", huge}, {"on", true}})));
        // The same fallback for a flag: a huge text is not JSON true, so the announcement is kept
        // with the flag off.
        const auto announced =
            VideoPeerAnnouncement::read(AnyCodable(AnyCodable::Object{{"user_id", "7"}, {"on", huge}}));
        QVERIFY(announced);
        QVERIFY(!announced->isOn);

        QCOMPARE(videoElsewhereFromPayload(AnyCodable(AnyCodable::Object{{"client", huge}})), VideoElsewhere::Unknown);
        const AnyCodable description(AnyCodable::Object{{"type", huge}, {"sdp", huge}});
        QVERIFY(!VideoDescription::read(&description));
    }

    // Ids are held as text but go out as JSON numbers when the whole text reads as a signed 64-bit
    // integer. Any other id is sent as text, unchanged.
    void outgoingPayloads_data()
    {
        QTest::addColumn<VideoOutgoing>("message");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("payload");

        using Body = VideoSignalBody;
        // Shared by the rows about ids: a bye has empty data, so the "to" field is the part that
        // varies.
        const Body bye{Body::Bye{}};
        QTest::newRow("state") << VideoOutgoing::state(true, false) << "video_state"
                               << R"({"on":true,"public":false})";
        QTest::newRow("bye to 12") << VideoOutgoing::signal("12", bye) << "video_signal"
                                   << R"({"data":{},"kind":"bye","to":12})";
        // Because the id goes out as a number, its written form is not kept: "007" becomes 7, and
        // "+5" below becomes 5.
        QTest::newRow("leading zeros dropped") << VideoOutgoing::signal("007", bye) << "video_signal"
                                               << R"({"data":{},"kind":"bye","to":7})";
        QTest::newRow("signed ids") << VideoOutgoing::signal("-3", bye) << "video_signal"
                                    << R"({"data":{},"kind":"bye","to":-3})";
        QTest::newRow("plus sign") << VideoOutgoing::signal("+5", bye) << "video_signal"
                                   << R"({"data":{},"kind":"bye","to":5})";
        QTest::newRow("largest id") << VideoOutgoing::signal("9223372036854775807", bye) << "video_signal"
                                    << R"({"data":{},"kind":"bye","to":9223372036854775807})";
        // One above the largest signed 64-bit number. Sent as text, it keeps all its digits.
        QTest::newRow("id beyond 2^63 as text") << VideoOutgoing::signal("9223372036854775808", bye) << "video_signal"
                                                << R"({"data":{},"kind":"bye","to":"9223372036854775808"})";
        QTest::newRow("id with a letter") << VideoOutgoing::signal("12a", bye) << "video_signal"
                                          << R"({"data":{},"kind":"bye","to":"12a"})";
        // The space is not trimmed away, so this is not read as the number 12.
        QTest::newRow("id with a space") << VideoOutgoing::signal(" 12", bye) << "video_signal"
                                         << R"({"data":{},"kind":"bye","to":" 12"})";
        QTest::newRow("sign alone") << VideoOutgoing::signal("-", bye) << "video_signal"
                                    << R"({"data":{},"kind":"bye","to":"-"})";
        QTest::newRow("empty id") << VideoOutgoing::signal("", bye) << "video_signal"
                                  << R"({"data":{},"kind":"bye","to":""})";
        QTest::newRow("offer") << VideoOutgoing::signal("4", Body{Body::Offer{{VideoDescription::Kind::Offer, "v=0"}}})
                               << "video_signal"
                               << R"({"data":{"sdp":"v=0","type":"offer"},"kind":"offer","to":4})";
        // An empty sdp is written as it stands; it is the reader that turns one away.
        QTest::newRow("answer") << VideoOutgoing::signal("4", Body{Body::Answer{{VideoDescription::Kind::Answer, ""}}})
                                << "video_signal"
                                << R"({"data":{"sdp":"","type":"answer"},"kind":"answer","to":4})";
        QTest::newRow("ice, both")
            << VideoOutgoing::signal("4", Body{Body::Ice{{"c", "0", 1}}}) << "video_signal"
            << R"({"data":{"candidate":"c","sdpMLineIndex":1,"sdpMid":"0"},"kind":"ice","to":4})";
        // An absent mid leaves its key out altogether; it is not written as null. Index 0 is a
        // value like any other and is written.
        QTest::newRow("ice, index only") << VideoOutgoing::signal("4", Body{Body::Ice{{"c", std::nullopt, 0}}})
                                         << "video_signal"
                                         << R"({"data":{"candidate":"c","sdpMLineIndex":0},"kind":"ice","to":4})";
    }

    void outgoingPayloads()
    {
        QFETCH(VideoOutgoing, message);
        QFETCH(QString, event);
        QFETCH(QString, payload);
        QCOMPARE(message.event(), event);
        // Compared as encoded text, so the difference between 12 and "12" counts as well.
        QCOMPARE(encoded(AnyCodable(message.payload())), payload);
    }

    // What one peer writes, the other reads back unchanged.
    void bodiesReadBackWhatWasWritten()
    {
        const VideoDescription description{VideoDescription::Kind::Answer,
                                           QStringLiteral("v=0\r\no=- 1 2 IN IP4 0.0.0.0")};
        // data() gives just the inner part of a signal, which is what the readers take; the kind
        // and the receiver are not part of it.
        const AnyCodable writtenDescription(VideoSignalBody{VideoSignalBody::Answer{description}}.data());
        QCOMPARE(VideoDescription::read(&writtenDescription), std::optional(description));

        // Covers the three forms that can be read back: mid and index, index alone, mid alone. One
        // with neither would be dropped by the reader.
        for (const VideoCandidate &candidate :
             {VideoCandidate{"candidate:1 1 udp 1 10.0.0.1 9 typ host", "0", 0}, VideoCandidate{"c", std::nullopt, 3},
              VideoCandidate{"c", "v", std::nullopt}}) {
            const AnyCodable written(VideoSignalBody{VideoSignalBody::Ice{candidate}}.data());
            // Both sides are optionals, so a candidate that was not read at all fails here too.
            QCOMPARE(VideoCandidate::read(&written), std::optional(candidate));
        }
    }
};

QTEST_GUILESS_MAIN(VideoMessagesTest)
#include "tst_VideoMessages.moc"
