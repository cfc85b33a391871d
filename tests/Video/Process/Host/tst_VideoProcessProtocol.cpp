// What crosses the pipe to the video program: messages cut anywhere by the pipe come out
// whole and in order, a stream that is not ours stops the reading (a message of exactly the
// bound is read, one byte more is not), errors come back as the same cases, frames only when
// their size and their bytes agree, and the size a watch asks for only when a frame can have it.

#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/VideoCameraError.h"

#include <QTest>
#include <QtEndian>

#include <stdexcept>
#include <vector>

namespace Protocol = VideoProcessProtocol;
using Protocol::key;

// Exercises the encoding and decoding helpers in memory, with no process or real pipe. Sending
// runs from a value to a QCborMap, through encode() to a body, and through PipeFraming to a
// stream; reading goes back through PipeFraming, decode() and the read functions, and most tests
// compare the result with what went in. Slots ending in _data supply the rows that QTest feeds to
// the slot of the same name. The class has no fields, so the tests share no state and can run in
// any order.
class tst_VideoProcessProtocol : public QObject {
    Q_OBJECT

private slots:
    void messagesComeOutWholeHoweverThePipeCutsThem()
    {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const PipeFraming writer = Protocol::framing();
        // The hello has to open the stream. The reader consumes it without returning it, which is
        // why three messages are expected below and not four.
        const QByteArray stream = writer.hello()
            + writer.frame(Protocol::encode(Protocol::kStart, QCborMap{{key("id"), 1}}))
            + writer.frame(Protocol::encode(Protocol::kFrame, Protocol::frame(4, picture)))
            + writer.frame(Protocol::encode(Protocol::kStop));
        // Pieces of 1 and 3 bytes split even the four-byte length before a body. Pieces of 4096
        // cut the picture, 320 x 240 x 4 = 307200 bytes, over some 75 reads, and the last size
        // hands over everything at once. Each size gets a new reader, as a reader keeps the
        // unfinished rest between calls.
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096), stream.size()}) {
            PipeFraming reader = Protocol::framing();
            std::vector<QCborMap> messages;
            for (qsizetype at = 0; at < stream.size(); at += piece) {
                // One read may complete no body, one or several, so the bodies are gathered over
                // all the pieces before anything is compared.
                for (const QByteArray &body : reader.read(stream.mid(at, piece))) {
                    const std::optional<QCborMap> message = Protocol::decode(body);
                    QVERIFY(message);
                    messages.push_back(*message);
                }
            }
            QCOMPARE(reader.fault(), PipeFraming::Fault::None);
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
        QTest::addColumn<QByteArray>("body");
        // The rows fail at successive stages: bytes that do not parse, a value that parses but is
        // an integer, and a map that is empty and so names no kind.
        QTest::newRow("no CBOR") << QByteArray::fromHex("ffff");
        QTest::newRow("not a map") << QByteArray::fromHex("01");
        QTest::newRow("a map without a kind") << QByteArray::fromHex("a0");
    }

    void aStreamThatIsNotOursStopsTheReading()
    {
        // The body goes straight to decode(), with no hello or length around it, so what is tested
        // here is the refusal of the content and not the framing.
        QFETCH(QByteArray, body);
        QVERIFY(!Protocol::decode(body));
    }

    // The largest frame, 2048 x 2048 at four bytes a pixel, and 4096 bytes beside it.
    void aMessageOfTheBoundIsReadAndOneByteMoreIsNot_data()
    {
        // QFETCH needs the very type of the column, hence the explicit quint32 in each row.
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("read");
        QTest::newRow("16781312 bytes") << quint32(16781312) << true;
        QTest::newRow("16781313 bytes") << quint32(16781313) << false;
    }

    void aMessageOfTheBoundIsReadAndOneByteMoreIsNot()
    {
        QFETCH(quint32, length);
        QFETCH(bool, read);
        // The four extra bytes hold the place of the length, which the next line writes over them
        // in big-endian order, just behind the hello. The body can stay plain filler, because the
        // framing does not look inside it.
        QByteArray stream = Protocol::framing().hello() + QByteArray(4 + qsizetype(length), 'x');
        qToBigEndian(length, stream.data() + Protocol::framing().hello().size());
        PipeFraming reader = Protocol::framing();
        QCOMPARE(reader.read(stream).size(), read ? 1u : 0u);
        // Checked in both rows: the refused length must be reported as TooLong and not as some
        // other fault, and the accepted one must not raise it.
        QCOMPARE(reader.fault() == PipeFraming::Fault::TooLong, !read);
    }

    void aWatchAsksForASizeOnlyAFrameCanHave_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("read");
        QTest::newRow("a tile") << QSize(160, 120) << QSize(160, 120);
        // A default QSize is invalid (-1 x -1) and stands for no particular size. The rows with a
        // zero side or a side that is too long are expected to read as the same value, so a bad
        // request falls back to frames as they come.
        QTest::newRow("as they come") << QSize() << QSize();
        QTest::newRow("nothing to show") << QSize(0, 120) << QSize();
        QTest::newRow("the largest frame") << QSize(2048, 2048) << QSize(2048, 2048);
        // One side over the limit of 2048 is enough, though 2049 x 100 has far fewer pixels than
        // the largest frame.
        QTest::newRow("beyond any frame") << QSize(2049, 100) << QSize();
    }

    void aWatchAsksForASizeOnlyAFrameCanHave()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, read);
        // Sent through encode() and decode() and not read from the map directly, so the size is
        // checked as it survives the bytes.
        const std::optional<QCborMap> message =
            Protocol::decode(Protocol::encode(Protocol::kWatch, Protocol::watch(3, true, asked)));
        QVERIFY(message);
        QCOMPARE(Protocol::integer(*message, "track"), 3);
        QCOMPARE(Protocol::watchedSize(*message), read);
    }

    void errorsComeBackAsTheSameCases()
    {
        const AppError capture(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("busy"));
        // The first two cases wrap an underlying error and the other three carry none, so both
        // shapes of message are covered.
        const std::vector<VideoCameraError> cameraErrors{
            VideoCameraError::negotiationFailed(capture), VideoCameraError::startFailed(capture),
            VideoCameraError::denied(), VideoCameraError::failed(), VideoCameraError::noCamera()};
        for (const VideoCameraError &sent : cameraErrors) {
            try {
                // rethrow_exception() never returns, so the try block can only end in the handler
                // or by an exception of another type leaving the test, which fails it too.
                std::rethrow_exception(Protocol::readError(Protocol::error(std::make_exception_ptr(sent))));
            } catch (const VideoCameraError &read) {
                QVERIFY2(read == sent, qPrintable(sent.summary()));
            }
        }
        try {
            std::rethrow_exception(Protocol::readError(Protocol::error(std::make_exception_ptr(capture))));
        } catch (const VideoCameraError &) {
            QFAIL("an error of the transport came back as the camera's");
        } catch (const AppError &read) {
            QCOMPARE(read.domain(), capture.domain());
            QCOMPARE(read.code(), capture.code());
            QCOMPARE(read.detail(), capture.detail());
        }
        try {
            // A plain exception has no domain or code to send, so it comes back under the
            // protocol's own domain as a failure of the program.
            std::rethrow_exception(
                Protocol::readError(Protocol::error(std::make_exception_ptr(std::runtime_error("odd")))));
        } catch (const AppError &read) {
            QCOMPARE(read.domain(), QString::fromLatin1(Protocol::kDomain));
            QCOMPARE(read.code(), Protocol::kProgramFailure);
        }
        // A case that needs the error it wraps and came without one is not made up.
        try {
            std::rethrow_exception(
                Protocol::readError(QCborMap{{key("camera"), int(VideoCameraError::Code::StartFailed)}}));
        } catch (const AppError &read) {
            QCOMPARE(read.domain(), QString::fromLatin1(Protocol::kDomain));
            QCOMPARE(read.code(), Protocol::kUnreadableAnswer);
        }
    }

    // Written straight from the pixels, a frame is the same message, byte for byte, as its
    // map encoded: whatever the image's format, and however long its rows.
    void aFrameWrittenStraightIsTheMapsMessage()
    {
        QImage camera(320, 240, QImage::Format_RGB32);
        camera.fill(Qt::darkCyan);
        // The last pixel differs from the rest, so a copy that stops early or mixes up its rows
        // does not compare equal.
        camera.setPixelColor(319, 239, Qt::yellow);
        QImage withAlpha(4, 2, QImage::Format_ARGB32);
        withAlpha.fill(QColor(10, 20, 30));
        // Rows 8 bytes longer than their pixels, over memory of the test's own.
        std::vector<uchar> padded(std::size_t(3 * 4 + 8) * 2, 0xAB);
        // The image only borrows the vector's memory, so the vector must outlive it. A row holds 3
        // x 4 = 12 bytes of pixels but is 20 bytes long; copying the memory in one run would take
        // padding for pixels.
        QImage paddedRows(padded.data(), 3, 2, 3 * 4 + 8, QImage::Format_RGB32);
        paddedRows.fill(QColor(200, 100, 50));
        for (const QImage &image : {camera, withAlpha, paddedRows}) {
            const QByteArray written = Protocol::encodedFrame(7, image);
            QCOMPARE(written, Protocol::encode(Protocol::kFrame, Protocol::frame(7, image)));
            const std::optional<QCborMap> message = Protocol::decode(written);
            QVERIFY(message);
            QCOMPARE(Protocol::kind(*message), QString::fromLatin1(Protocol::kFrame));
            const std::optional<QImage> read = Protocol::readFrame(*message);
            QVERIFY(read);
            // Frames are read back as RGB32, and QImage compares images of different formats as
            // unequal, so the ARGB32 source is converted first. Its fill is opaque, so no colour
            // changes.
            QCOMPARE(*read, image.convertToFormat(QImage::Format_RGB32));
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
        QCOMPARE(read->pixelColor(3, 1), QColor(10, 20, 30));

        // Five pixels by two rows would need 5 x 2 x 4 = 40 bytes, while the pixels are still the
        // 32 of the 4 x 2 image. Changing the copy leaves the sent map as it was for the cases
        // below.
        QCborMap shortRows = sent;
        shortRows[key("width")] = 5;
        QVERIFY(!Protocol::readFrame(shortRows));
        QCborMap tooLarge = sent;
        tooLarge[key("width")] = Protocol::kMaxFrameSide + 1;
        tooLarge[key("height")] = 1;
        // The bytes agree with the stated size here, so only the limit on a side can refuse the
        // frame.
        tooLarge[key("pixels")] = QByteArray((Protocol::kMaxFrameSide + 1) * 4, 0);
        QVERIFY(!Protocol::readFrame(tooLarge));
        // Zero by zero with no bytes agrees with itself as well; it is refused because it is
        // empty.
        QCborMap empty = sent;
        empty[key("width")] = 0;
        empty[key("height")] = 0;
        empty[key("pixels")] = QByteArray();
        QVERIFY(!Protocol::readFrame(empty));
    }

    // A frame is read where its body lies, in whichever order its fields come; any other
    // message, and a frame the map reading would drop, is no frame.
    void aFrameIsReadInPlaceFromItsBody()
    {
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(QColor(200, 100, 50));
        picture.setPixelColor(2, 1, Qt::yellow);
        // Written straight, and as a map with its pixels last but the kind.
        const QCborMap fields = Protocol::frame(9, picture);
        for (const QByteArray &body :
             {Protocol::encodedFrame(9, picture), Protocol::encode(Protocol::kFrame, fields)}) {
            // The image points into the body, so the body must stay alive and unchanged while the
            // frame is used. Here the list that the loop runs over keeps it.
            const std::optional<Protocol::Frame> frame = Protocol::frameOf(body);
            QVERIFY(frame);
            QCOMPARE(frame->track, 9);
            QCOMPARE(frame->image, picture);
            // Its pixels are the body's, not a copy.
            const auto *bits = reinterpret_cast<const char *>(frame->image.constBits());
            QVERIFY(bits >= body.constData() && bits < body.constData() + body.size());
        }
        QCborMap shortRows = fields;
        shortRows[key("width")] = 5;
        QCborMap noPixels = fields;
        noPixels.remove(key("pixels"));
        QCborMap textPixels = fields;
        textPixels[key("pixels")] = QStringLiteral("pixels");
        // The kTrack message carries the complete fields of a valid frame, so its kind alone must
        // rule it out. The last two bodies, a two-byte stub and an empty one, check that reading
        // in place copes with input that ends early.
        for (const QByteArray &body :
             {Protocol::encode(Protocol::kFrame, shortRows), Protocol::encode(Protocol::kFrame, noPixels),
              Protocol::encode(Protocol::kFrame, textPixels), Protocol::encode(Protocol::kTrack, fields),
              Protocol::encode(Protocol::kReply, QCborMap{{key("id"), 1}}), QByteArray("\xa1\x61"), QByteArray()})
            QVERIFY(!Protocol::frameOf(body));
    }

    void descriptionsCandidatesAndServersRoundTrip()
    {
        const VideoDescription offer{VideoDescription::Kind::Offer, QStringLiteral("v=0\r\n")};
        QCOMPARE(Protocol::readDescription(Protocol::description(offer)), offer);
        // A description without text is refused whatever its kind.
        QVERIFY(!Protocol::readDescription(Protocol::description({VideoDescription::Kind::Answer, QString()})));

        const VideoCandidate placed{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 5000 typ host"), QStringLiteral("0"),
                                    0};
        // The absent second field must come back absent and not as an empty string, or the
        // comparison below fails.
        const VideoCandidate byIndexOnly{QStringLiteral("candidate:2"), std::nullopt, 1};
        QCOMPARE(Protocol::readCandidate(Protocol::candidate(placed)), placed);
        QCOMPARE(Protocol::readCandidate(Protocol::candidate(byIndexOnly)), byIndexOnly);
        QVERIFY(!Protocol::readCandidate(Protocol::candidate({QString(), QStringLiteral("0"), 0})));

        // One server has two addresses and no credentials, the other one address with both.
        // Comparing the vectors also checks that their order is kept.
        const std::vector<VideoIceServer> servers{
            {{QStringLiteral("stun:a.example"), QStringLiteral("stun:b.example")}, std::nullopt, std::nullopt},
            {{QStringLiteral("turn:c.example")}, QStringLiteral("user"), QStringLiteral("secret")}};
        QCOMPARE(Protocol::readIceServers(Protocol::iceServers(servers)), servers);
    }
};

// Runs on a QCoreApplication, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(tst_VideoProcessProtocol)
#include "tst_VideoProcessProtocol.moc"
