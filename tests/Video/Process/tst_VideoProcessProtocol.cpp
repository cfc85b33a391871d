// What crosses the pipe to the video program: messages cut anywhere by the pipe come out
// whole and in order, a stream that is not ours stops the reading, errors come back as the
// same cases, and frames only when their size and their bytes agree.

#include "Video/Process/VideoProcessProtocol.h"
#include "Video/VideoCameraError.h"

#include <QTest>

#include <stdexcept>

namespace Protocol = VideoProcessProtocol;
using Protocol::key;

// The tests pass values through the protocol's writing functions and straight back through its
// reading ones, with no pipe or second process between. The first two work on bytes, through
// encode and takeMessages, where a message is a four-byte big-endian length and then a CBOR map.
// The others skip that layer and hand a map from one function to its counterpart. Bad input is
// written as raw hex or made by altering a map.
class tst_VideoProcessProtocol : public QObject {
    Q_OBJECT

private slots:
    void messagesComeOutWholeHoweverThePipeCutsThem()
    {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QByteArray stream = Protocol::encode(Protocol::kStart, QCborMap{{key("id"), 1}}) +
                                  Protocol::encode(Protocol::kFrame, Protocol::frame(4, picture)) +
                                  Protocol::encode(Protocol::kStop);
        // Pieces of 1 and 3 bytes cut even the four-byte length, 4096 cuts the picture's 320 * 240
        // * 4 = 307200 pixel bytes, and the last size brings all three messages in one call.
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096), stream.size()}) {
            QByteArray buffer;
            std::vector<QCborMap> messages;
            for (qsizetype at = 0; at < stream.size(); at += piece) {
                buffer.append(stream.mid(at, piece));
                // Starts as true so that takeMessages has to clear it itself, even on a call that
                // completes no message.
                bool broken = true;
                for (QCborMap &message : Protocol::takeMessages(buffer, broken))
                    messages.push_back(std::move(message));
                QVERIFY(!broken);
            }
            // takeMessages removes what it has read and leaves an unfinished message in the buffer
            // for the next piece, so nothing may remain after the last one.
            QVERIFY(buffer.isEmpty());
            QCOMPARE(messages.size(), 3u);
            QCOMPARE(Protocol::kind(messages[0]), QStringLiteral("start"));
            QCOMPARE(Protocol::integer(messages[0], "id"), 1);
            const std::optional<QImage> frame = Protocol::readFrame(messages[1]);
            QVERIFY(frame);
            QCOMPARE(Protocol::integer(messages[1], "track"), 4);
            QCOMPARE(*frame, picture);
            QCOMPARE(Protocol::kind(messages[2]), QStringLiteral("stop"));
        }
    }

    void aStreamThatIsNotOursStopsTheReading_data()
    {
        QTest::addColumn<QByteArray>("stream");
        const QByteArray whole = Protocol::encode(Protocol::kStop);
        // The length claims 2147483647 bytes. It has to be refused at once, since a reader waiting
        // for that many would never report the stream as broken.
        QTest::newRow("a length beyond any message") << whole + QByteArray::fromHex("7fffffff") + whole;
        // The lengths from here on are right and only the content is wrong: ff is a CBOR break
        // with nothing to end, 01 the integer 1, a0 an empty map.
        QTest::newRow("no CBOR") << whole + QByteArray::fromHex("00000002ffff") + whole;
        QTest::newRow("not a map") << whole + QByteArray::fromHex("0000000101") + whole;
        QTest::newRow("a map without a kind") << whole + QByteArray::fromHex("00000001a0") + whole;
    }

    void aStreamThatIsNotOursStopsTheReading()
    {
        QFETCH(QByteArray, stream);
        bool broken = false;
        const std::vector<QCborMap> messages = Protocol::takeMessages(stream, broken);
        QVERIFY(broken);
        // The good message before the bad bytes is still handed over, while the equally good one
        // after them is not.
        QCOMPARE(messages.size(), 1u);
    }

    void errorsComeBackAsTheSameCases()
    {
        const AppError capture(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("busy"));
        // The first two cases wrap the capture error and the other three carry none, so both
        // shapes make the trip.
        const std::vector<VideoCameraError> cameraErrors{
            VideoCameraError::negotiationFailed(capture), VideoCameraError::startFailed(capture),
            VideoCameraError::denied(), VideoCameraError::failed(), VideoCameraError::noCamera()};
        for (const VideoCameraError &sent : cameraErrors) {
            try {
                std::rethrow_exception(Protocol::readError(Protocol::error(std::make_exception_ptr(sent))));
            } catch (const VideoCameraError &read) {
                QVERIFY2(read == sent, qPrintable(sent.summary()));
            }
        }
        try {
            // Sent bare, the same error that was wrapped above has to keep its domain, code and
            // detail without gaining a camera case.
            std::rethrow_exception(Protocol::readError(Protocol::error(std::make_exception_ptr(capture))));
        } catch (const VideoCameraError &) {
            QFAIL("an error of the transport came back as the camera's");
        } catch (const AppError &read) {
            QCOMPARE(read.domain(), capture.domain());
            QCOMPARE(read.code(), capture.code());
            QCOMPARE(read.detail(), capture.detail());
        }
        try {
            // An exception of neither error type still arrives as an AppError, under the
            // protocol's own domain.
            std::rethrow_exception(Protocol::readError(Protocol::error(std::make_exception_ptr(std::runtime_error("odd")))));
        } catch (const AppError &read) {
            QCOMPARE(read.domain(), QString::fromLatin1(Protocol::kDomain));
            QCOMPARE(read.code(), Protocol::kProgramFailure);
        }
        // A case that needs the error it wraps and came without one is not made up.
        try {
            std::rethrow_exception(Protocol::readError(QCborMap{{key("camera"), int(VideoCameraError::Code::StartFailed)}}));
        } catch (const AppError &read) {
            QCOMPARE(read.domain(), QString::fromLatin1(Protocol::kDomain));
            QCOMPARE(read.code(), Protocol::kUnreadableAnswer);
        }
    }

    void framesWhoseSizeAndBytesDisagreeAreDropped()
    {
        QImage withAlpha(4, 2, QImage::Format_ARGB32);
        withAlpha.fill(QColor(10, 20, 30));
        const QCborMap sent = Protocol::frame(1, withAlpha);
        const std::optional<QImage> read = Protocol::readFrame(sent);
        QVERIFY(read);
        QCOMPARE(read->format(), QImage::Format_RGB32);
        // The last pixel of the last row shows that the rows kept their place through the change
        // of format.
        QCOMPARE(read->pixelColor(3, 1), QColor(10, 20, 30));

        // Five pixels by two rows need 40 bytes, but the 4 by 2 picture brought 32. Writing to the
        // copy leaves the sent map as it was for the cases below.
        QCborMap shortRows = sent;
        shortRows[key("width")] = 5;
        QVERIFY(!Protocol::readFrame(shortRows));
        QCborMap tooLarge = sent;
        tooLarge[key("width")] = Protocol::kMaxFrameSide + 1;
        tooLarge[key("height")] = 1;
        // The bytes match the claimed size here, so only the limit on a side can refuse the frame.
        tooLarge[key("pixels")] = QByteArray((Protocol::kMaxFrameSide + 1) * 4, 0);
        QVERIFY(!Protocol::readFrame(tooLarge));
        // Zero by zero agrees with zero bytes, so comparing sizes alone would let this through.
        QCborMap empty = sent;
        empty[key("width")] = 0;
        empty[key("height")] = 0;
        empty[key("pixels")] = QByteArray();
        QVERIFY(!Protocol::readFrame(empty));
    }

    void descriptionsCandidatesAndServersRoundTrip()
    {
        const VideoDescription offer{VideoDescription::Kind::Offer, QStringLiteral("v=0\r\n")};
        QCOMPARE(Protocol::readDescription(Protocol::description(offer)), offer);
        QVERIFY(!Protocol::readDescription(Protocol::description({VideoDescription::Kind::Answer, QString()})));

        const VideoCandidate placed{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 5000 typ host"), QStringLiteral("0"), 0};
        // A missing media id has to come back as missing, not as an empty string.
        const VideoCandidate byIndexOnly{QStringLiteral("candidate:2"), std::nullopt, 1};
        QCOMPARE(Protocol::readCandidate(Protocol::candidate(placed)), placed);
        QCOMPARE(Protocol::readCandidate(Protocol::candidate(byIndexOnly)), byIndexOnly);
        // A valid id and index do not make up for empty candidate text.
        QVERIFY(!Protocol::readCandidate(Protocol::candidate({QString(), QStringLiteral("0"), 0})));

        // One server has two addresses and no credentials, the other has both credentials;
        // comparing the vectors checks their order too.
        const std::vector<VideoIceServer> servers{
            {{QStringLiteral("stun:a.example"), QStringLiteral("stun:b.example")}, std::nullopt, std::nullopt},
            {{QStringLiteral("turn:c.example")}, QStringLiteral("user"), QStringLiteral("secret")}};
        QCOMPARE(Protocol::readIceServers(Protocol::iceServers(servers)), servers);
    }
};

QTEST_GUILESS_MAIN(tst_VideoProcessProtocol)
#include "tst_VideoProcessProtocol.moc"
