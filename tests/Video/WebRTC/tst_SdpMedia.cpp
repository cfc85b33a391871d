// The media id of a candidate's m-line, read from the local description.

#include "Video/WebRTC/SdpMedia.h"

#include <QTest>

namespace {

// Two lookups in SDP text are checked from tables: the media id of the section at an index, and
// the payload type mapped to an encoding name. Both work by section, so most rows place a tempting
// value in the wrong section or before the first one. This sample serves the media id rows; its
// group line names both ids ahead of any section.
const QString kTwoSections =
    QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video0 audio1\r\n"
                   "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=sendrecv\r\na=mid:video0\r\n"
                   "m=audio 9 UDP/TLS/RTP/SAVPF 97\r\na=rtpmap:97 OPUS/48000/2\r\na=mid:audio1\r\n");

} // namespace

class SdpMediaTest : public QObject {
    Q_OBJECT

private slots:
    void midOfLine_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("mid"); // empty: none

        QTest::newRow("first section") << kTwoSections << qint64(0) << QStringLiteral("video0");
        QTest::newRow("second section") << kTwoSections << qint64(1) << QStringLiteral("audio1");
        QTest::newRow("past the last section") << kTwoSections << qint64(2) << QString();
        QTest::newRow("negative index") << kTwoSections << qint64(-1) << QString();
        // The mid line stands before the first m-line, so it belongs to the session, and section 0
        // has none of its own.
        QTest::newRow("the session's group line is no mid")
            << QStringLiteral("v=0\na=mid:session\nm=video 9 RTP 96\na=sendrecv\n") << qint64(0) << QString();
        // The search for index 0 has to end at the second m-line, or it would return 1.
        QTest::newRow("a section without a mid does not borrow the next one's")
            << QStringLiteral("m=video 9 RTP 96\na=sendrecv\nm=video 9 RTP 96\na=mid:1\n") << qint64(0) << QString();
        // The carriage returns are removed from a copy, so the shared sample keeps its CRLF
        // endings for the other rows.
        QTest::newRow("bare line feeds") << QString(kTwoSections).remove(u'\r') << qint64(1)
                                         << QStringLiteral("audio1");
        QTest::newRow("no sections") << QStringLiteral("v=0\r\n") << qint64(0) << QString();
    }
    void midOfLine()
    {
        QFETCH(QString, sdp);
        QFETCH(qint64, index);
        QFETCH(QString, mid);
        // A missing id becomes an empty string, matching the empty `mid` column.
        QCOMPARE(SdpMedia::midOfLine(sdp, index).value_or(QString()), mid);
    }

    void videoPayloadType_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<int>("payloadType"); // -1: none

        // The m-line lists 100 first, but that is H264; the rtpmap line decides, not the order of
        // the list.
        QTest::newRow("mapped in the video section")
            << QStringLiteral("m=video 9 RTP 100 96\r\na=rtpmap:100 H264/90000\r\na=rtpmap:96 VP8/90000\r\n") << 96;
        QTest::newRow("encoding compared without case")
            << QStringLiteral("m=video 9 RTP 101\na=rtpmap:101 vp8/90000\n") << 101;
        // VP8 is mapped only in the second video section, so the result is none rather than 96.
        QTest::newRow("only the first video section counts")
            << QStringLiteral("m=video 9 RTP 100\na=rtpmap:100 H264/90000\nm=video 9 RTP 96\na=rtpmap:96 VP8/90000\n")
            << -1;
        QTest::newRow("an audio section before the video")
            << QStringLiteral("m=audio 9 RTP 96\na=rtpmap:96 VP8/90000\nm=video 9 RTP 97\na=rtpmap:97 VP8/90000\n")
            << 97;
        QTest::newRow("no video section") << QStringLiteral("m=audio 9 RTP 96\na=rtpmap:96 OPUS/48000/2\n") << -1;
        // An RTP payload type has seven bits, so 300 can't be one even though its rtpmap line
        // names VP8.
        QTest::newRow("payload type out of range")
            << QStringLiteral("m=video 9 RTP 300\na=rtpmap:300 VP8/90000\n") << -1;
        // VP80 starts with VP8, so the whole name before the slash has to match.
        QTest::newRow("a prefix of the name is no match")
            << QStringLiteral("m=video 9 RTP 96\na=rtpmap:96 VP80/90000\n") << -1;
    }
    void videoPayloadType()
    {
        QFETCH(QString, sdp);
        QFETCH(int, payloadType);
        QCOMPARE(SdpMedia::videoPayloadType(sdp, QStringLiteral("VP8")).value_or(-1), payloadType);
    }
};

QTEST_GUILESS_MAIN(SdpMediaTest)
#include "tst_SdpMedia.moc"
