// The periods and limits the application's channel runs with, as shipped: the socket's other
// tests shorten them, so only here would a changed default show.

#include "Networking/Channel/ChannelTimings.h"

#include <QTest>

using namespace std::chrono_literals;

class ChannelTimingsTest : public QObject {
    Q_OBJECT

private slots:
    void theApplicationsFigures()
    {
        const ChannelTimings timings{};
        QCOMPARE(timings.heartbeatInterval, 30s);
        QCOMPARE(timings.supervisorTick, 5s);
        QCOMPARE(timings.unreachableLimit, 30s);
        QCOMPARE(timings.connectLimit, 20s);
        QCOMPARE(timings.silenceLimit, 45s);
        QCOMPARE(timings.backoffGrace, 1s);
        QCOMPARE(timings.syncInterval, 60s);
        QCOMPARE(timings.lobbySilenceLimit, 150s);
        QCOMPARE(timings.silenceAfterRejoinLimit, 45s);
        const std::array<ChannelTimings::ms, 4> rejoinDelays{1s, 2s, 5s, 10s};
        QVERIFY(timings.rejoinDelays == rejoinDelays);
        QCOMPARE(timings.firstBackoff, 2s);
        QCOMPARE(timings.maxBackoff, 60s);
        QCOMPARE(timings.heldAfter, 60s);
    }
};

QTEST_GUILESS_MAIN(ChannelTimingsTest)
#include "tst_ChannelTimings.moc"
