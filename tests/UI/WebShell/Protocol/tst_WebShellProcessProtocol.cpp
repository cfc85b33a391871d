// What crosses the pipe to the web window's program: a message of exactly the bound is read
// and one byte more ends the reading, whichever side reads; messages come back as they were
// sent, and what is not an object with a kind is dropped.

#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"

#include <QTest>
#include <QtEndian>

namespace Protocol = WebShellProcessProtocol;

class tst_WebShellProcessProtocol : public QObject {
    Q_OBJECT

private slots:
    void aMessageOfTheBoundIsReadAndOneByteMoreIsNot_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("read");
        QTest::newRow("65536 bytes") << quint32(65536) << true;
        QTest::newRow("65537 bytes") << quint32(65537) << false;
    }

    void aMessageOfTheBoundIsReadAndOneByteMoreIsNot()
    {
        QFETCH(quint32, length);
        QFETCH(bool, read);
        // A show whose landing path fills the message to the length.
        const QByteArray empty =
            Protocol::encode(QString::fromLatin1(Protocol::kShow), {{QStringLiteral("returnTo"), QString()}});
        const QByteArray body =
            Protocol::encode(QString::fromLatin1(Protocol::kShow),
                             {{QStringLiteral("returnTo"), QString(qsizetype(length) - empty.size(), u'a')}});
        QCOMPARE(body.size(), qsizetype(length));

        // The sending side does not send it...
        QCOMPARE(Protocol::framing().frame(body).isEmpty(), !read);
        // ...and the reading side would not read it.
        QByteArray framed(4, Qt::Uninitialized);
        qToBigEndian(length, framed.data());
        PipeFraming reader = Protocol::framing();
        const std::vector<QByteArray> messages = reader.read(Protocol::framing().hello() + framed + body);
        QCOMPARE(reader.fault() == PipeFraming::Fault::TooLong, !read);
        QCOMPARE(messages.size(), read ? 1u : 0u);
        if (read)
            QCOMPARE(Protocol::decode(messages.at(0))->value(QStringLiteral("returnTo")).toString().size(),
                     qsizetype(length) - empty.size());
    }

    void onlyObjectsWithAKindAreMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("message");
        QTest::newRow("a message") << Protocol::encode(QStringLiteral("token"), {{QStringLiteral("id"), 3}}) << true;
        QTest::newRow("no kind") << QByteArray(R"({"id":3})") << false;
        QTest::newRow("a kind that is not text") << QByteArray(R"({"kind":3})") << false;
        QTest::newRow("an array") << QByteArray(R"(["token"])") << false;
        QTest::newRow("not JSON") << QByteArray("token") << false;
    }

    void onlyObjectsWithAKindAreMessages()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, message);
        const std::optional<QJsonObject> decoded = Protocol::decode(body);
        QCOMPARE(decoded.has_value(), message);
        if (message) {
            QCOMPARE(Protocol::kind(*decoded), QStringLiteral("token"));
            QCOMPARE(decoded->value(QStringLiteral("id")).toInt(), 3);
        }
    }
};

QTEST_GUILESS_MAIN(tst_WebShellProcessProtocol)
#include "tst_WebShellProcessProtocol.moc"
