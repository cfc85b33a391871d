#include "Networking/Transport/WebSocketFrameCodec.h"
#include "Networking/Transport/WebSocketTransport.h"

#include <QTest>

using Codec = WebSocketFrameCodec;
using Opcode = WebSocketFrameCodec::Opcode;

class TestWebSocketFrameCodec : public QObject {
    Q_OBJECT
private slots:
    // The length field changes form at 126 and 65536 bytes; every form must survive being
    // read in pieces as small as one byte, in both directions, and so must a payload large
    // enough to be assembled in place.
    void roundTripAtLengthBoundaries_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("fromClient");
        for (const qsizetype size : {0, 1, 125, 126, 127, 65535, 65536, 70000}) {
            for (const bool fromClient : {true, false}) {
                QTest::addRow("%lld bytes from the %s", qlonglong(size), fromClient ? "client" : "server")
                    << size << fromClient;
            }
        }
    }

    void roundTripAtLengthBoundaries()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, fromClient);
        const Codec writer(fromClient ? Codec::Role::Client : Codec::Role::Server, 1 << 20);
        Codec reader(fromClient ? Codec::Role::Server : Codec::Role::Client, 1 << 20);

        QByteArray payload(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            payload[i] = char(i * 31 + 7);
        const QByteArray first = writer.encode(Opcode::Binary, payload, false);
        const QByteArray second = writer.encode(Opcode::Continuation, "end");
        // A client's frames are masked: the payload must not appear in clear.
        if (fromClient && size >= 16)
            QVERIFY(!first.contains(payload.first(16)));

        QList<Codec::Frame> frames;
        const QByteArray wire = first + second;
        const qsizetype step = size > 1000 ? 997 : 1;
        for (qsizetype at = 0; at < wire.size(); at += step) {
            reader.append(QByteArrayView(wire).sliced(at, std::min(step, wire.size() - at)));
            while (const auto frame = reader.takeFrame())
                frames.append(*frame);
        }
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0], (Codec::Frame{Opcode::Binary, false, payload}));
        QCOMPARE(frames[1], (Codec::Frame{Opcode::Continuation, true, "end"}));
        QCOMPARE(reader.bufferedSize(), 0);
        // A large payload that came in pieces was assembled in place, with room after it.
        if (size >= Codec::kDefaultAssembleFrom)
            QVERIFY(frames[0].payload.data_ptr().freeSpaceAtEnd() >= Codec::kRoomAfterPayload);
    }

    void announcedGiantIsRefusedBeforeItArrives()
    {
        Codec reader(Codec::Role::Client, 1024);
        // Only the header of a 1025-byte frame: refused at once, nothing is waited for.
        reader.append(Codec::encodeFrame(Opcode::Text, QByteArray(1025, 'x'), true, std::nullopt).first(4));
        QVERIFY_THROWS_EXCEPTION(TransportError, reader.takeFrame());
        QCOMPARE(reader.failure(), Codec::Failure::TooLarge);
        // It stays failed.
        reader.append(Codec::encodeFrame(Opcode::Text, "ok", true, std::nullopt));
        QVERIFY_THROWS_EXCEPTION(TransportError, reader.takeFrame());
    }

    // A reader that passes over frames beyond its limit keeps none of their bytes, however
    // they arrive, and reads on: the frames behind come as they were sent, in order.
    void framesOverTheLimitArePassedOver_data()
    {
        QTest::addColumn<qsizetype>("step");
        QTest::addColumn<bool>("fragmented");
        for (const qsizetype step : {1, 3, 10, 600, 100000}) {
            for (const bool fragmented : {false, true})
                QTest::addRow("%lld-byte reads%s", qlonglong(step), fragmented ? ", fragment" : "")
                    << step << fragmented;
        }
    }

    void framesOverTheLimitArePassedOver()
    {
        QFETCH(qsizetype, step);
        QFETCH(bool, fragmented);
        Codec reader(Codec::Role::Client, 1024, 512, Codec::OverLimit::PassOver);
        const auto frame = [](Opcode opcode, const QByteArray &payload, bool final = true) {
            return Codec::encodeFrame(opcode, payload, final, std::nullopt);
        };
        // 1025 bytes take the 16-bit length form, 70000 the 64-bit one.
        const QByteArray wire = frame(Opcode::Text, "before") + frame(Opcode::Text, QByteArray(1025, 'x'), !fragmented)
            + (fragmented ? frame(Opcode::Continuation, QByteArray(70000, 'y')) : QByteArray())
            + frame(Opcode::Ping, "p") + frame(Opcode::Binary, QByteArray(1024, 'z'));

        QList<Codec::Frame> frames;
        for (qsizetype at = 0; at < wire.size(); at += step) {
            reader.append(QByteArrayView(wire).sliced(at, std::min(step, wire.size() - at)));
            // Nothing of a payload passed over is held.
            QVERIFY(reader.bufferedSize() <= std::max<qsizetype>(step, 1024 + 4) + 14);
            while (const auto taken = reader.takeFrame())
                frames.append(*taken);
        }
        QList<Codec::Frame> expected{{Opcode::Text, true, "before"}, {Opcode::Text, !fragmented, {}, true}};
        if (fragmented)
            expected.append({Opcode::Continuation, true, {}, true});
        expected.append({Opcode::Ping, true, "p"});
        expected.append({Opcode::Binary, true, QByteArray(1024, 'z')});
        QCOMPARE(frames, expected);
        QCOMPARE(reader.bufferedSize(), 0);
        QVERIFY(!reader.failure());
    }

    void closePayload()
    {
        const QByteArray payload = Codec::closePayload(1001, "going away");
        QCOMPARE(payload, QByteArray("\x03\xe9going away"));
        const Codec::Close close = Codec::parseClose(payload);
        QCOMPARE(close.code, std::optional<quint16>(1001));
        QCOMPARE(close.reason, QByteArray("going away"));
        QVERIFY(!Codec::parseClose({}).code);
        // A control frame holds at most 125 bytes: a long reason is cut.
        QCOMPARE(Codec::closePayload(1000, QByteArray(300, 'r')).size(), 125);
    }
};

QTEST_GUILESS_MAIN(TestWebSocketFrameCodec)
#include "tst_WebSocketFrameCodec.moc"
