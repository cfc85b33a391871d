// The bounds a received frame is held to by its event, read from its head before anything
// else reads it: which frames pass, with small bounds so that each case stays readable. The
// real bound, through the frame reader, is in tst_PhoenixMessage.

#include "Networking/Channel/FrameBounds.h"

#include <QTest>

class FrameBoundsTest : public QObject {
    Q_OBJECT

private slots:
    void passesByEventAndPicture_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("bound");
        QTest::addColumn<bool>("passes");

        // This frame is 60 bytes long, so the first row's bound of 60 lets it through and the
        // second row's 16 does not: the bound is inclusive.
        const QByteArray pomo = R"([null,null,"lobby:general","own_pomo",{"pomo":{"id":"p-1"}}])";
        QTest::newRow("within the bound, any event") << pomo << int(pomo.size()) << true;
        QTest::newRow("over it") << pomo << 16 << false;
        // Within the bound nothing but the length decides; broken JSON is left for the decoder to
        // refuse.
        QTest::newRow("within it, not even JSON") << QByteArray("[[[[") << 16 << true;
        QTest::newRow("picture") << QByteArray(R"(["1",null,"lobby:general","presence_state",{"7":{"metas":[{}]}}])")
                                 << 16 << true;
        QTest::newRow("diff") << QByteArray(R"([null,null,"lobby:general","presence_diff",{"joins":{},"leaves":{}}])")
                              << 16 << true;
        QTest::newRow("event written with an escape")
            << QByteArray(R"([null,null,"lobby:general","presence\u005fdiff",{}])") << 16 << true;
        // The brackets and quotes inside these texts must not count as structure, or the search
        // would take the wrong element for the event.
        QTest::newRow("references and topic of any kind")
            << QByteArray("[{\"a\":[1,\"]\"]},[[]],\"x\\\"y\",\"presence_state\",{}]") << 16 << true;
        QTest::newRow("an event too long to be one")
            << "[null,null,\"t\",\"presence_state" + QByteArray(80, 'x') + "\",{}]" << 16 << false;
        QTest::newRow("no array") << QByteArray(R"({"event":"presence_state"})") << 16 << false;
        // The event's text never closes, so it names no event and the 39 bytes are held to the
        // bound.
        QTest::newRow("text cut short") << QByteArray("[null,null,\"lobby:general\",\"presence_st") << 16 << false;

        // A reply may carry a picture of any size in its response's "state" object; the rest
        // of it is held to the bound.
        const QByteArray picture = "{\"7\":{\"metas\":[{\"name\":\"A\\\"}]{\\\\\"}]},\"8\":{\"metas\":[{\"name\":\""
            + QByteArray(200, 'a') + "\"}]}}";
        const auto reply = [](const QByteArray &payload) {
            return R"(["1","3","lobby:general","phx_reply",)" + payload + "]";
        };
        // The name of person 7 contains an escaped quote, brackets and an escaped backslash.
        // Finding the picture's end by counting brackets without following the texts would stop
        // too early.
        const QByteArray sync = reply(R"({"status":"ok","response":{"own_pomo":null,"state":)" + picture + "}}");
        // Without the picture, braces included, 91 bytes remain: a bound of 91 passes and one of
        // 90 is refused.
        const int rest = int(sync.size() - picture.size());
        QTest::newRow("sync reply") << sync << rest << true;
        QTest::newRow("sync reply, a byte more besides the picture") << sync << rest - 1 << false;
        QTest::newRow("response key written with an escape")
            << reply(R"({"r\u0065sponse":{"state":)" + picture + "}}") << 100 << true;
        QTest::newRow("reply without a picture")
            << reply(R"({"status":"ok","response":{"pomo":)" + picture + "}}") << 100 << false;
        QTest::newRow("state that is no object")
            << reply(R"({"response":{"state":[)" + picture + "]}}") << 100 << false;
        // With a repeated key the last value wins. Here that is a text, so the earlier object gets
        // no allowance and its more than 200 bytes count.
        QTest::newRow("the last state counts")
            << reply(R"({"response":{"state":)" + picture + R"(,"state":"x"}})") << 100 << false;
        QTest::newRow("the last response counts")
            << reply(R"({"response":{"state":)" + picture + R"(},"response":{}})") << 100 << false;
        // One picture is left out of the count, the one in the last response. The first copy still
        // counts, which alone exceeds 100.
        QTest::newRow("the last response's picture counts")
            << reply(R"({"response":{"state":)" + picture + R"(},"response":{"state":)" + picture + "}}") << 100
            << false;
    }
    void passesByEventAndPicture()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, bound);
        QFETCH(bool, passes);
        const std::optional<QString> refusal = FrameBounds::refusal(frame, bound);
        // No value means the frame passed. The fallback text is what a failure shows when a frame
        // passed that should have been refused.
        QVERIFY2(!refusal == passes, qPrintable(refusal.value_or(QStringLiteral("passed"))));
        if (refusal)
            QVERIFY(!refusal->isEmpty());
    }
};

QTEST_GUILESS_MAIN(FrameBoundsTest)
#include "tst_FrameBounds.moc"
