// Reading an HTTP/1.1 answer from bytes as they arrive: its framing, its cap, and what is
// not an answer.

#include "Networking/Transport/HttpResponseReader.h"
#include "Networking/Transport/HttpTransportError.h"

#include <QNetworkReply>
#include <QTest>

namespace {

// The largest head an answer may have, 64 KiB, written out so that a bound changed by mistake
// fails: an answer whose head (its text before the blank line) is `headSize` bytes.
constexpr qsizetype kLargestHead = 64 * 1024;

// The fixed start is 43 bytes long, so a head of 65,536 bytes gets 65,493 bytes of padding. A size
// below 43 cannot be met. The blank line and the two-byte body come on top of the size asked for.
QByteArray answerWithHeadOf(qsizetype headSize)
{
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nx-pad: ";
    return start + QByteArray(headSize - start.size(), 'p') + "\r\n\r\nok";
}

using Code = HttpTransportError::Code;

// What one reading came to. At most one of response and error is set; both stay empty when the
// bytes ran out before the answer was complete and no end was reported.
struct Outcome {
    std::optional<HttpResponse> response;
    std::optional<HttpTransportError> error;
    // Whether the answer was complete before the connection's end was reported.
    bool completeBeforeEnd = false;
};

// Feeds `bytes` in pieces of `piece` bytes, as a socket would deliver them, then reports the
// connection's end when `closes`.
Outcome read(const QByteArray &bytes, qsizetype piece, bool answersHead, qint64 cap, bool closes)
{
    HttpResponseReader reader(answersHead, cap);
    Outcome outcome;
    try {
        // The last piece is cut to what is left, as sliced() must not reach past the end: ten
        // bytes in pieces of four go in as 4, 4 and 2. A piece has to be at least one byte, or the
        // loop would not advance.
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            reader.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        // Noted before the end is reported, because endOfStream() can itself complete an answer
        // that has no declared length.
        outcome.completeBeforeEnd = reader.isComplete();
        if (closes)
            reader.endOfStream();
    } catch (const HttpTransportError &error) {
        // A refusal can come from a piece or from the reported end; either way the response stays
        // empty.
        outcome.error = error;
        return outcome;
    }
    if (reader.isComplete())
        outcome.response = reader.take();
    return outcome;
}

} // namespace

class HttpResponseReaderTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is an answer that must be accepted, and what tells its end differs: a length,
    // chunks, the connection's close, or a status or request that allows no body.
    void readsTheAnswerByItsFraming_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answersHead");
        QTest::addColumn<bool>("closes"); // the connection's end follows the bytes
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("declared length, bytes after it ignored")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1 500") << false << false << 200
            << QByteArray("hello");
        // Three statements of the length, two within one header line, are accepted because they
        // agree on 2.
        QTest::newRow("declared twice alike") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 2, 2\r\n"
                                                            "Content-Length: 2\r\n\r\nok")
                                              << false << false << 201 << QByteArray("ok");
        QTest::newRow("declared empty") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false << false
                                        << 200 << QByteArray();
        // Sizes are hexadecimal: 5, 6 and A give 5 + 6 + 10 = 21 bytes of body. The extension
        // after the semicolon and the trailer after the last chunk add nothing to it.
        QTest::newRow("chunks, extensions and a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;name=value\r\n"
                          " world\r\nA\r\n0123456789\r\n0\r\nX-Checksum: 1\r\n\r\n")
            << false << false << 200 << QByteArray("hello world0123456789");
        // Sizes as long as the line allows: leading zeros are no part of a size.
        QTest::newRow("chunk sizes padded with zeros")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(40, '0')
                          + "5\r\nhello\r\n" + QByteArray(40, '0') + "\r\n\r\n")
            << false << false << 200 << QByteArray("hello");
        // Going by the length of 100 the answer would still be unfinished; the closing zero chunk
        // ends it after two bytes. The capital in "Chunked" must make no difference.
        QTest::newRow("chunks win over a length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: Chunked\r\n\r\n"
                          "2\r\nok\r\n0\r\n\r\n")
            << false << false << 200 << QByteArray("ok");
        QTest::newRow("up to the connection's end")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it") << false << true << 200
            << QByteArray("all of it");
        QTest::newRow("HTTP/1.0, bare line feeds")
            << QByteArray("HTTP/1.0 200 OK\nServer: old\n\nbody") << false << true << 200 << QByteArray("body");
        QTest::newRow("interim answers passed over")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            << false << false << 200 << QByteArray("ok");
        // The length tells what a GET would have brought. Waiting for those 1000 bytes would never
        // end, so the answer is complete at the blank line.
        QTest::newRow("answer to HEAD") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n") << true
                                        << false << 200 << QByteArray();
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false << 204 << QByteArray();
        // The reading slot sets a cap of 1024 bytes, and this head is 64 times that: the cap
        // applies to the body and not to the head.
        QTest::newRow("head of the largest size")
            << answerWithHeadOf(kLargestHead) << false << false << 200 << QByteArray("ok");
        // The length is far over the cap of 1024 and still no reason to refuse, since a 304 brings
        // no body to count.
        QTest::newRow("304 with its entity's length")
            << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5000000\r\n\r\n") << false << false << 304
            << QByteArray();
    }

    void readsTheAnswerByItsFraming()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answersHead);
        QFETCH(bool, closes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Whole, and a byte at a time: every boundary between two reads.
        for (const qsizetype piece : {bytes.size(), qsizetype(1)}) {
            // The cap of 1024 is larger than the body of any row, so what is tested here is the
            // framing and not the limit.
            const Outcome outcome = read(bytes, piece, answersHead, 1024, closes);
            QVERIFY2(outcome.response, qPrintable(outcome.error ? outcome.error->detail() : QString()));
            QCOMPARE(outcome.response->statusCode, status);
            QCOMPARE(outcome.response->body, body);
            // An answer that runs to the connection's end is never taken as complete before it.
            QCOMPARE(outcome.completeBeforeEnd, !closes);
        }
    }

    // Each row must end in an error. The last two columns tell the kinds apart: a body over the
    // cap has its own code and network error 0, while the others are plain failures with either a
    // protocol error or a closed connection.
    void refusesWhatIsNoAnswer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("networkError");

        const int tooLarge = int(Code::BodyTooLarge);
        const int failed = int(Code::Failed);
        const int protocol = QNetworkReply::ProtocolFailure;
        const int closed = QNetworkReply::RemoteHostClosedError;
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray toEnd = "HTTP/1.1 200 OK\r\n\r\n";

        // The cap is exact, however the body is framed; an announced size over it is refused
        // before any of the body comes.
        QTest::newRow("declared one over the cap")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n") << false << qint64(10) << tooLarge << 0;
        // The number does not fit into 64 bits. It is made of digits alone, so it counts as too
        // large and not as malformed.
        QTest::newRow("declared past counting")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n") << false << qint64(10)
            << tooLarge << 0;
        // 5 + 6 = 11 is over the cap of 10, and the refusal comes at the second size line, before
        // any byte of that chunk.
        QTest::newRow("chunk one over the cap") << chunked + "5\r\n12345\r\n6\r\n"
                                                << false << qint64(10) << tooLarge << 0;
        QTest::newRow("chunks at the cap, then one byte") << chunked + "a\r\n0123456789\r\n1\r\n"
                                                          << false << qint64(10) << tooLarge << 0;
        // No length announces this body, so it is refused by counting: the eleventh byte is one
        // too many, without waiting for the connection's end.
        QTest::newRow("to the end, one over the cap") << toEnd + "01234567890" << false << qint64(10) << tooLarge << 0;

        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << qint64(10) << failed
                                  << protocol;
        QTest::newRow("HTTP/2 status line")
            << QByteArray("HTTP/2.0 200 OK\r\n\r\n") << false << qint64(10) << failed << protocol;
        QTest::newRow("lengths that disagree")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok") << false << qint64(10)
            << failed << protocol;
        QTest::newRow("length not a number") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok") << false
                                             << qint64(10) << failed << protocol;
        QTest::newRow("coding other than chunks")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n") << false << qint64(10)
            << failed << protocol;
        QTest::newRow("chunk size not hex") << chunked + "0x5\r\nhello\r\n"
                                            << false << qint64(10) << failed << protocol;
        // Sixteen f's are 2^64 - 1, more than a signed 64-bit number holds. Unlike a declared
        // length of that kind, this counts as a protocol error.
        QTest::newRow("chunk size past counting") << chunked + "000" + QByteArray(16, 'f') + "\r\n"
                                                  << false << qint64(10) << failed << protocol;
        // After the two bytes of the chunk a line end has to follow; "ay" stands there instead.
        QTest::newRow("chunk longer than its size") << chunked + "2\r\nokay\r\n"
                                                    << false << qint64(10) << failed << protocol;
        // The digits are worth zero however many come, so the value alone would never stop the
        // reading. The length of the line has to; the forty zeros accepted above stay within it.
        QTest::newRow("endless chunk-size line")
            << chunked + QByteArray(8192, '0') << false << qint64(10) << failed << protocol;
        // Unlike the 100 and 103 accepted above, a 101 is not passed over to wait for a further
        // answer.
        QTest::newRow("protocol switch") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << false
                                         << qint64(10) << failed << protocol;
        // No blank line ever comes, so the refusal must rest on the size of what has arrived.
        QTest::newRow("endless head") << "HTTP/1.1 200 OK\r\nx-pad: " + QByteArray(kLargestHead, 'p') << false
                                      << qint64(10) << failed << protocol;
        QTest::newRow("head one byte past the largest")
            << answerWithHeadOf(kLargestHead + 1) << false << qint64(10) << failed << protocol;

        QTest::newRow("closed without an answer") << QByteArray() << true << qint64(10) << failed << closed;
        QTest::newRow("closed inside the head")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << qint64(10) << failed << closed;
        QTest::newRow("body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort") << true
                                        << qint64(10) << failed << closed;
        // The chunk itself is whole, but the zero-size chunk that ends a body is missing, so the
        // close comes too early.
        QTest::newRow("chunks cut short") << chunked + "5\r\nhello\r\n" << true << qint64(10) << failed << closed;
    }

    // Reads each row whole and byte by byte; the same error has to come out, wherever the
    // boundaries between reads fall.
    void refusesWhatIsNoAnswer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closes);
        QFETCH(qint64, cap);
        QFETCH(int, code);
        QFETCH(int, networkError);
        // The row without any bytes would give a piece of size zero; the lower limit of one keeps
        // read()'s step valid.
        for (const qsizetype piece : {std::max<qsizetype>(bytes.size(), 1), qsizetype(1)}) {
            const Outcome outcome = read(bytes, piece, false, cap, closes);
            QVERIFY(!outcome.response);
            QVERIFY(outcome.error);
            QCOMPARE(int(outcome.error->transportCode()), code);
            QCOMPARE(outcome.error->networkError(), networkError);
        }
    }

    // A refused answer stays refused: nothing after it is taken as an answer.
    void staysRefused()
    {
        // The cap is 10, so the first answer, which announces 11 bytes, is refused. The second
        // would be fine on its own, with a body of one byte, and must throw all the same.
        HttpResponseReader reader(false, 10);
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, reader.append("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n"));
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, reader.append("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"));
        QVERIFY(!reader.isComplete());
    }
};

// No window or network is needed: the reader is fed from memory, so a main without a GUI will do.
QTEST_GUILESS_MAIN(HttpResponseReaderTest)
#include "tst_HttpResponseReader.moc"
