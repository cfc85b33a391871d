// Reading the answer to an upgrade request from bytes as they arrive, and parsing its head.

#include "Networking/Transport/UpgradeResponseReader.h"

#include <QTest>

namespace {

// The string ends with the blank line that closes the head, so a test can append whatever should
// follow straight after it.
const QByteArray kSwitching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
// A text frame "hi" and a ping, as a server writes them.
const QByteArray kFrames = QByteArray("\x81\x02hi\x89\x00", 6);

// What one run of readInChunks() saw. When the reader throws, status and rest stay empty, because
// they are filled only after take() has returned an answer.
struct Reading {
    std::optional<int> status; // nothing: no answer yet
    bool failed = false;
    QByteArray rest;
    int headers = 0;
};

// Feeds `bytes` in pieces of `chunk` bytes, as a socket would deliver them, honouring room().
Reading readInChunks(const QByteArray &bytes, qsizetype chunk)
{
    UpgradeResponseReader reader;
    Reading reading;
    try {
        // The loop ends at the first answer or when the bytes run out. It relies on a full reader
        // either answering or throwing: with room() at 0 and neither happening, piece would be 0
        // and the loop would never advance.
        for (qsizetype at = 0; at < bytes.size() && !reading.status;) {
            const qsizetype piece = std::min({chunk, bytes.size() - at, reader.room()});
            reader.append(QByteArrayView(bytes).sliced(at, piece));
            at += piece;
            // An empty result means the head is not complete yet. With kSwitching and kFrames in
            // pieces of 5, the 129-byte head ends inside the 26th piece, so the reader holds 1
            // frame byte and the other 5 are still in bytes.
            if (const auto response = reader.take()) {
                reading.status = response->statusCode;
                reading.headers = int(response->headers.size());
                // What the socket still holds goes to the frame reader as well.
                reading.rest = reader.takeRest() + bytes.mid(at);
            }
        }
    } catch (const TransportError &error) {
        // Only a protocol error counts as a refusal; any other transport error is rethrown so that
        // it cannot pass for the expected one.
        if (error.transportCode() != TransportError::Code::ProtocolError)
            throw;
        reading.failed = true;
    }
    return reading;
}

} // namespace

// Qt Test runs a slot once per row of the slot that has the same name plus _data. QFETCH finds
// columns by name, so its variables must match the addColumn() names and types.
class UpgradeResponseReaderTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheFinalAnswerAndKeepsWhatFollows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // 0: no answer yet, -1: refused as garbage
        QTest::addColumn<QByteArray>("rest");

        // The largest head, 16 KiB, written out so that a bound changed by mistake fails.
        const qsizetype largest = 16 * 1024;
        // One such line is 16393 bytes, already more than a whole head may hold. The row using it
        // has no closing blank line, so the refusal must come from the size alone.
        const QByteArray longHeader = "x-pad: " + QByteArray(largest, 'p') + "\r\n";
        // Heads of exactly the largest size, and one byte more.
        const QByteArray start = "HTTP/1.1 101 Switching Protocols\r\nx-pad: ";
        // The start takes 41 bytes, so 16343 bytes of padding make exactly 16384. The closing
        // blank line is not counted towards the limit.
        const QByteArray atLimit = start + QByteArray(largest - start.size(), 'p') + "\r\n\r\n";
        const QByteArray overLimit = start + QByteArray(largest + 1 - start.size(), 'p') + "\r\n\r\n";

        QTest::newRow("answer alone") << kSwitching << 101 << QByteArray();
        QTest::newRow("frames in the same read") << kSwitching + kFrames << 101 << kFrames;
        // Interim answers are skipped, but 101 is final although it is also in the 1xx range.
        QTest::newRow("interim answers first")
            << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + kSwitching + kFrames << 101 << kFrames;
        QTest::newRow("LF-only lines") << "HTTP/1.1 101 Go\nUpgrade: websocket\n\n" + kFrames << 101 << kFrames;
        // A refusal is still an answer, not a failure. The body is left unread and comes back as
        // the rest.
        QTest::newRow("refusal with a body")
            << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 4\r\n\r\nnope") << 401 << QByteArray("nope");
        QTest::newRow("head at the limit") << atLimit + kFrames << 101 << kFrames;
        QTest::newRow("head one byte over") << overLimit + kFrames << -1 << QByteArray();
        QTest::newRow("endless head") << "HTTP/1.1 101 OK\r\n" + longHeader + longHeader << -1 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << -1 << QByteArray();
        // The head after an interim answer is checked as strictly as the first.
        QTest::newRow("garbage after an interim answer")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nhello\r\n\r\n") << -1 << QByteArray();
        QTest::newRow("head not ended") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: web") << 0
                                        << QByteArray();
    }

    void readsTheFinalAnswerAndKeepsWhatFollows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QByteArray, rest);
        // However the network cuts the bytes, the reading is the same.
        for (const qsizetype chunk :
             {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(64), bytes.size()}) {
            // Pieces of one byte split every line end across appends, while bytes.size() offers
            // the whole input at once, cut only by room().
            const Reading reading = readInChunks(bytes, chunk);
            const QByteArray where = "in pieces of " + QByteArray::number(chunk);
            QVERIFY2(reading.failed == (status < 0), where);
            // Both -1 and 0 expect no status, so they compare equal here; the check of failed
            // above tells them apart.
            QVERIFY2(reading.status.value_or(0) == std::max(status, 0), where);
            QVERIFY2(reading.rest == rest, where);
        }
    }

    void holdsNoMoreThanOneHead()
    {
        UpgradeResponseReader reader;
        // This is more than room() allows. append() does not report it; the error comes from the
        // next take().
        reader.append(QByteArray(UpgradeResponseReader::kMaxHeadSize * 4, 'x'));
        QCOMPARE(reader.room(), 0);
        QVERIFY_THROWS_EXCEPTION(TransportError, reader.take());
        // A refused reader stays refused and takes nothing more.
        reader.append(kSwitching);
        QVERIFY_THROWS_EXCEPTION(TransportError, reader.take());
        QVERIFY(reader.takeRest().isEmpty());
    }

    void nothingMoreIsTakenAfterTheAnswer()
    {
        UpgradeResponseReader reader;
        QVERIFY(reader.takeRest().isEmpty());
        reader.append(kSwitching + kFrames);
        QVERIFY(reader.take());
        QCOMPARE(reader.room(), 0);
        // Bytes appended after the answer are dropped: they must not show up in the rest below.
        reader.append("more");
        // The answer is handed out once; a later take() returns nothing instead of throwing.
        QVERIFY(!reader.take());
        QCOMPARE(reader.takeRest(), kFrames);
        QVERIFY(reader.takeRest().isEmpty());
    }

    void responseHeadParsing_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status"); // 0: malformed
        QTest::addColumn<int>("headerCount");

        // parseHead() gets the head without its closing blank line.
        QTest::newRow("plain") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0") << 401 << 1;
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 426\r\nx-a: 1\r\nx-b: 2") << 426 << 2;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 403 Forbidden") << 403 << 0;
        QTest::newRow("LF line ends") << QByteArray("HTTP/1.1 500 Oops\nx-a:1\nx-b:  2  ") << 500 << 2;
        QTest::newRow("folded header") << QByteArray("HTTP/1.1 101 OK\r\nx-a: 1\r\n  more") << 101 << 1;
        QTest::newRow("empty value") << QByteArray("HTTP/1.1 101 OK\r\nx-a:") << 101 << 1;
        QTest::newRow("no status") << QByteArray("HTTP/1.1") << 0 << 0;
        QTest::newRow("two-digit status") << QByteArray("HTTP/1.1 40 Bad") << 0 << 0;
        // The status must be exactly three digits, so 4010 must not be read as 401.
        QTest::newRow("four-digit status") << QByteArray("HTTP/1.1 4010 Bad") << 0 << 0;
        QTest::newRow("not HTTP") << QByteArray("ICY 200 OK") << 0 << 0;
        QTest::newRow("header without colon") << QByteArray("HTTP/1.1 401 No\r\nbroken") << 0 << 0;
        QTest::newRow("space before colon") << QByteArray("HTTP/1.1 401 No\r\nx-a : 1") << 0 << 0;
        // A folded line continues the header before it, and here there is none.
        QTest::newRow("fold before any header") << QByteArray("HTTP/1.1 401 No\r\n more") << 0 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0;
    }

    void responseHeadParsing()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(int, headerCount);
        // The malformed rows end here, since parseHead() throws and leaves no response to compare.
        if (status == 0) {
            QVERIFY_THROWS_EXCEPTION(TransportError, UpgradeResponseReader::parseHead(head));
            return;
        }
        const auto response = UpgradeResponseReader::parseHead(head);
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.headers.size(), headerCount);
        // Wrapping the tag in QByteArray compares the text, not the pointers. The value "  2  "
        // must lose the spaces on both sides.
        if (QTest::currentDataTag() == QByteArray("LF line ends"))
            QCOMPARE(response.headers[1].second, QByteArray("2"));
        // The line break and the indent of the fold become a single space.
        if (QTest::currentDataTag() == QByteArray("folded header"))
            QCOMPARE(response.headers[0].second, QByteArray("1 more"));
    }
};

// The tests need no GUI, so this main() creates only a core application. The .moc include must
// follow because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(UpgradeResponseReaderTest)
#include "tst_UpgradeResponseReader.moc"
