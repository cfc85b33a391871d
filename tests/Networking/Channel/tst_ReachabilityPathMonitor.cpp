// The system's monitor keeps the contract the socket relies on, whether or not the
// machine has a reachability backend: a first report on a turn of its own, none after
// cancel().

#include "Networking/Channel/ReachabilityPathMonitor.h"
#include "support/WaitUntil.h"

#include <QTest>

#include <optional>

class ReachabilityPathMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void firstReportComesOnATurnOfItsOwn()
    {
        ReachabilityPathMonitor monitor;
        int reports = 0;
        monitor.start([&reports](bool) { ++reports; });
        QCOMPARE(reports, 0);
        QVERIFY(waitUntil([&] { return reports == 1; }));
        monitor.cancel();
    }

    void nothingArrivesAfterCancel()
    {
        int reports = 0;
        {
            ReachabilityPathMonitor monitor;
            monitor.start([&reports](bool) { ++reports; });
            monitor.cancel();
            // The turn on which the first report would come.
            QCoreApplication::processEvents();
            QCOMPARE(reports, 0);
            // Started again, it reports again.
            monitor.start([&reports](bool) { ++reports; });
        }
        // Gone before its first report.
        QCoreApplication::processEvents();
        QCOMPARE(reports, 0);
    }
};

QTEST_GUILESS_MAIN(ReachabilityPathMonitorTest)
#include "tst_ReachabilityPathMonitor.moc"
