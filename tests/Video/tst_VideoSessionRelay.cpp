// Two video sessions talking through a relay that plays the service: each push of one is
// delivered to the other as the service would relay it. Checks that the two link up, and
// link up again after one side's lobby is joined anew while both cameras stay on.

#include "support/VideoRelay.h"

#include <QTest>

using namespace std::chrono_literals;

using namespace VideoRelay;

class tst_VideoSessionRelay : public QObject {
    Q_OBJECT

private slots:
    void relinksAfterOneSideRejoinsTheLobby_data()
    {
        QTest::addColumn<QString>("rejoining");
        QTest::addColumn<QString>("staying");
        QTest::newRow("the offerer rejoins") << "1" << "2";
        QTest::newRow("the answerer rejoins") << "2" << "1";
    }

    void relinksAfterOneSideRejoinsTheLobby()
    {
        QFETCH(QString, rejoining);
        QFETCH(QString, staying);

        Relay relay;
        Side a(relay, rejoining);
        Side b(relay, staying);
        QVERIFY2(linkUp(relay, a, b), qPrintable(relay.log.join(u'\n')));

        // A's lobby is joined anew (its connection dropped and came back): its links are
        // gone without a word to B. B's old link fails as the transport notices.
        relay.log.clear();
        const auto stale = b.engine->openLinks().front();
        a.session.videoChannelDidJoin(VideoConfig{});
        relay.settle();
        if (!stale->calls.contains(u"close"))
            stale->events.ended();
        relay.settle();

        QVERIFY(a.session.isCameraOn() && b.session.isCameraOn());
        QVERIFY2(a.isLinked() && b.isLinked(), qPrintable(relay.log.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(tst_VideoSessionRelay)
#include "tst_VideoSessionRelay.moc"
