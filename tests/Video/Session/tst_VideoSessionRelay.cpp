// Two video sessions talking through a relay that plays the service: each push of one is
// delivered to the other as the service would relay it. Checks that the two link up, and
// link up again after one side's lobby is joined anew while both cameras stay on, and
// after one side's application restarts.

#include "support/VideoRelay.h"

#include <QTest>

#include <optional>

using namespace std::chrono_literals;

using namespace VideoRelay;

class tst_VideoSessionRelay : public QObject {
    Q_OBJECT

private slots:
    void relinksAfterOneSideRejoinsTheLobby_data()
    {
        QTest::addColumn<QString>("rejoining");
        QTest::addColumn<QString>("staying");
        QTest::newRow("the offerer rejoins") << "1"
                                             << "2";
        QTest::newRow("the answerer rejoins") << "2"
                                              << "1";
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

    // One side's application ends without a word and starts again, and its camera comes on
    // some time after its lobby join. The other side may still count it as on: the service
    // may not have noticed its end, or saw it go and come back before the camera did.
    void relinksWithAnApplicationThatRestarted_data()
    {
        QTest::addColumn<QString>("restarting");
        QTest::addColumn<QString>("staying");
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the answerer; its old link still open") << "2"
                                                               << "1"
                                                               << "open";
        QTest::newRow("the answerer; its old link ended in silence") << "2"
                                                                     << "1"
                                                                     << "silent";
        QTest::newRow("the answerer; seen to leave and come back") << "2"
                                                                   << "1"
                                                                   << "left";
        QTest::newRow("the offerer; its old link still open") << "1"
                                                              << "2"
                                                              << "open";
        QTest::newRow("the offerer; seen to leave and come back") << "1"
                                                                  << "2"
                                                                  << "left";
    }

    void relinksWithAnApplicationThatRestarted()
    {
        QFETCH(QString, restarting);
        QFETCH(QString, staying);
        QFETCH(QString, meanwhile);

        Relay relay;
        std::optional<Side> restarted;
        restarted.emplace(relay, restarting);
        Side other(relay, staying);
        QVERIFY2(linkUp(relay, *restarted, other), qPrintable(relay.log.join(u'\n')));

        relay.log.clear();
        const auto old = other.engine->openLinks().front();
        restarted.reset();
        relay.sessions.erase(restarting);
        relay.clocks = {&other.clock};
        if (meanwhile == u"silent") {
            old->events.interrupted(true);
            other.clock.advance(VideoSession::kInterruptionLimit);
        } else if (meanwhile == u"left") {
            seeLobby(other, {});
        }
        relay.settle();

        restarted.emplace(relay, restarting);
        relay.sessions[restarting] = &restarted->session;
        relay.clocks.push_back(&restarted->clock);
        enter(*restarted, staying);
        if (meanwhile == u"left")
            seeLobby(other, {restarting});
        relay.settle();
        restarted->session.turnCameraOn();
        relay.settle();

        QVERIFY2(other.isLinked() && restarted->isLinked(), qPrintable(relay.log.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(tst_VideoSessionRelay)
#include "tst_VideoSessionRelay.moc"
