// The framing of the channel between the application and its programs: messages cut anywhere
// by the pipe come out whole and in order, nothing is read before the other side's hello names
// this protocol and this build, and a message beyond the bound is neither sent nor read.

#include "Platform/PipeFraming.h"

#include <QTest>

namespace {

constexpr quint32 kBound = 100;

PipeFraming framing(QByteArray build = "2.1.0+40")
{
    return PipeFraming("test", kBound, std::move(build));
}

// Everything `reader` answers for `stream`, handed over `piece` bytes at a time.
std::vector<QByteArray> readInPieces(PipeFraming &reader, const QByteArray &stream, qsizetype piece)
{
    std::vector<QByteArray> messages;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        for (QByteArray &message : reader.read(stream.mid(at, piece)))
            messages.push_back(std::move(message));
    }
    return messages;
}

} // namespace

class tst_PipeFraming : public QObject {
    Q_OBJECT

private slots:
    void messagesComeOutWholeHoweverThePipeCutsThem()
    {
        const PipeFraming writer = framing();
        const std::vector<QByteArray> sent{"first", QByteArray(), QByteArray(kBound, 'x'), "last"};
        QByteArray stream = writer.hello();
        for (const QByteArray &body : sent)
            stream += writer.frame(body);
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(7), stream.size()}) {
            PipeFraming reader = framing();
            QCOMPARE(readInPieces(reader, stream, piece), sent);
            QCOMPARE(reader.fault(), PipeFraming::Fault::None);
        }
    }

    // A message that ends what was read keeps the bytes it was read into: a picture is not
    // copied out of them.
    void aMessageAtTheEndOfWhatWasReadIsNotCopied()
    {
        const PipeFraming writer = framing();
        PipeFraming reader = framing();
        QVERIFY(reader.read(writer.hello()).empty());
        QByteArray read = writer.frame("first") + writer.frame(QByteArray(kBound, 'x'));
        const char *const at = read.constData();
        const std::vector<QByteArray> messages = reader.read(std::move(read));
        QCOMPARE(messages, (std::vector<QByteArray>{"first", QByteArray(kBound, 'x')}));
        QCOMPARE(quintptr(messages.back().constData()), quintptr(at + 4 + 5 + 4));
    }

    void theOtherSidesHelloComesFirstAndNamesThisBuild_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("said");
        const PipeFraming writer = framing();
        QTest::newRow("this build") << writer.hello() << int(PipeFraming::Fault::None) << QString();
        QTest::newRow("another build") << framing("2.1.0+41").hello() << int(PipeFraming::Fault::OtherBuild)
                                       << QStringLiteral("it is another build, 2.1.0+41 (this is 2.1.0+40)");
        QTest::newRow("a build that only starts like this one")
            << framing("2.1.0+400").hello() << int(PipeFraming::Fault::OtherBuild)
            << QStringLiteral("it is another build, 2.1.0+400 (this is 2.1.0+40)");
        QTest::newRow("another protocol")
            << PipeFraming("other", kBound, "2.1.0+40").hello() << int(PipeFraming::Fault::NotHello)
            << QStringLiteral("it did not say the test protocol's hello first");
        QTest::newRow("a message before any hello") << writer.frame("first") << int(PipeFraming::Fault::NotHello)
                                                    << QStringLiteral("it did not say the test protocol's hello first");
        QTest::newRow("a length beyond the bound")
            << QByteArray::fromHex("00000065") + QByteArray(101, 'x') << int(PipeFraming::Fault::TooLong)
            << QStringLiteral("it sent a message longer than 100 bytes");
    }

    void theOtherSidesHelloComesFirstAndNamesThisBuild()
    {
        QFETCH(QByteArray, opening);
        QFETCH(int, fault);
        QFETCH(QString, said);
        PipeFraming reader = framing();
        const std::vector<QByteArray> messages = reader.read(opening + framing().frame("after"));
        QCOMPARE(int(reader.fault()), fault);
        QCOMPARE(reader.faultText(), said);
        if (fault == int(PipeFraming::Fault::None)) {
            QCOMPARE(messages, std::vector<QByteArray>{"after"});
            return;
        }
        QVERIFY(messages.empty());
        // Nothing more is taken once the reading has ended.
        QVERIFY(reader.read(framing().hello() + framing().frame("later")).empty());
    }

    void theBoundIsKeptBothWays()
    {
        const PipeFraming writer = framing();
        QVERIFY(!writer.frame(QByteArray(100, 'x')).isEmpty());
        QVERIFY(writer.frame(QByteArray(101, 'x')).isEmpty());

        // What came before a message beyond the bound is still answered.
        PipeFraming reader = framing();
        const std::vector<QByteArray> messages =
            reader.read(writer.hello() + writer.frame("whole") + QByteArray::fromHex("00000065"));
        QCOMPARE(messages, std::vector<QByteArray>{"whole"});
        QCOMPARE(reader.fault(), PipeFraming::Fault::TooLong);
    }

    void thisBuildIsTheVersionAndTheBuildNumber()
    {
        QVERIFY(PipeFraming::thisBuild().contains('+'));
        QCOMPARE(PipeFraming("video", kBound).hello(),
                 QByteArray::fromHex("000000") + char(12 + PipeFraming::thisBuild().size()) + "hello video "
                     + PipeFraming::thisBuild());
    }
};

QTEST_GUILESS_MAIN(tst_PipeFraming)
#include "tst_PipeFraming.moc"
