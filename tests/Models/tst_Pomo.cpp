#include "Models/Pomo.h"

#include <QtTest/QTest>

namespace {
const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
}

class TestPomo : public QObject {
    Q_OBJECT

private slots:
    void remainingStartsAtTheDuration()
    {
        const Pomo whole("You", "Focus Session", 1500);
        QCOMPARE(whole.totalDuration, 1500.0);
        QCOMPARE(whole.timeRemaining, 1500.0);
        QVERIFY(whole.isActive());
        QCOMPARE(whole.serverID, std::nullopt);
        QCOMPARE(whole.endsAt, std::nullopt);
        QVERIFY(!whole.isHostWithheld);

        const Pomo partial("Ada", "", 1500, 0.0);
        QCOMPARE(partial.timeRemaining, 0.0);
        QVERIFY(!partial.isActive());
    }

    // Without an end time a tick is one second, unclamped, and stops once nothing is left.
    void tickWithoutEndTime()
    {
        Pomo pomo("You", "Focus Session", 1500, 2.5);
        QList<double> readings;
        for (int i = 0; i < 4; ++i) {
            pomo.tick(kNow);
            readings.append(pomo.timeRemaining);
        }
        QCOMPARE(readings, QList<double>({1.5, 0.5, -0.5, -0.5}));
        QVERIFY(!pomo.isActive());
    }

    // With an end time the remaining time is read off the clock, whatever the ticks do.
    void tickWithEndTime()
    {
        Pomo pomo("Ada", "Read", 1500, 1500.0);
        pomo.endsAt = kNow.addSecs(90);
        pomo.tick(kNow.addMSecs(500));
        QCOMPARE(pomo.timeRemaining, 89.5);
        pomo.tick(kNow.addSecs(100));
        QCOMPARE(pomo.timeRemaining, 0.0);
        pomo.tick(kNow.addSecs(30)); // a clock set back reads ahead again
        QCOMPARE(pomo.timeRemaining, 60.0);
    }

    void equalityIncludesTheIdAndTheRemainingTime()
    {
        const Pomo a("Ada", "Read", 1500);
        const Pomo b("Ada", "Read", 1500);
        QVERIFY(a.id != b.id);
        QVERIFY(a != b);

        Pomo copy = a;
        QVERIFY(copy == a);
        copy.timeRemaining -= 0.001;
        QVERIFY(copy != a);
        copy = a;
        copy.endsAt = kNow;
        QVERIFY(copy != a);
        const Pomo sameId("Ada", "Read", 1500, std::nullopt, a.id);
        QVERIFY(sameId == a);
    }
};

QTEST_GUILESS_MAIN(TestPomo)
#include "tst_Pomo.moc"
