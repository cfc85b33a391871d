// What a tile and its consent card say for each ask, in a public space or not.

#include "UI/PiP/PiPTileTexts.h"

#include <QTest>

// Each row builds one tile and checks both of its texts, so a row is a full case of ask and public
// flag. Read together, the rows show that the two texts vary independently: the message follows
// the ask alone, the spoken label the public flag alone.
Q_DECLARE_METATYPE(VideoSession::Ask)

class tst_PiPTileTexts : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<VideoSession::Ask>("ask");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("spoken");

        const QString question = QStringLiteral("Ada is in a public space. Send your video anyway?");
        // The line break is part of the expected text, so the comparison fails if it turns into a
        // space.
        const QString paused = QStringLiteral("Your video is paused\nfor Ada");
        QTest::newRow("asked, public") << VideoSession::Ask::Consent << true << question << "Ada, public space";
        QTest::newRow("paused, public") << VideoSession::Ask::Paused << true << paused << "Ada, public space";
        QTest::newRow("no ask, public") << VideoSession::Ask::None << true << question << "Ada, public space";
        // Even a private member without an ask gets the question: the text does not tell whether a
        // card is due.
        QTest::newRow("no ask, private") << VideoSession::Ask::None << false << question << "Ada";
        QTest::newRow("paused, private") << VideoSession::Ask::Paused << false << paused << "Ada";
    }

    void texts()
    {
        QFETCH(VideoSession::Ask, ask);
        QFETCH(bool, isPublic);
        QFETCH(QString, message);
        QFETCH(QString, spoken);

        VideoSession::Tile tile;
        tile.id = QStringLiteral("7");
        tile.name = QStringLiteral("Ada");
        tile.isPublic = isPublic;
        tile.ask = ask;
        QCOMPARE(PiPTileTexts::consentMessage(tile), message);
        QCOMPARE(PiPTileTexts::spokenLabel(tile), spoken);
    }
};

QTEST_GUILESS_MAIN(tst_PiPTileTexts)
#include "tst_PiPTileTexts.moc"
