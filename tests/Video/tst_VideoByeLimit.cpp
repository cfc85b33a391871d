// Who may be told "bye": once an interval per id, a bounded number of ids an interval, and a
// table that never holds more than that, however many distinct ids come.

#include "Video/VideoByeLimit.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const ContinuousInstant kStart(1000h);
constexpr std::chrono::milliseconds kInterval = 1s;

} // namespace

class tst_VideoByeLimit : public QObject {
    Q_OBJECT

private slots:
    void oneIdOnceAnInterval()
    {
        VideoByeLimit limit(4);
        QVERIFY(limit.admit(QStringLiteral("a"), kStart, kInterval));
        QVERIFY(!limit.admit(QStringLiteral("a"), kStart, kInterval));
        QVERIFY(!limit.admit(QStringLiteral("a"), kStart + kInterval - 1ns, kInterval));
        // Another id is not held up by it.
        QVERIFY(limit.admit(QStringLiteral("b"), kStart + 500ms, kInterval));
        QVERIFY(limit.admit(QStringLiteral("a"), kStart + kInterval, kInterval));
        QVERIFY(!limit.admit(QStringLiteral("b"), kStart + kInterval, kInterval));
        QVERIFY(limit.admit(QStringLiteral("b"), kStart + 500ms + kInterval, kInterval));
    }

    void aCrowdOfIdsIsBounded()
    {
        VideoByeLimit limit(64);
        int admitted = 0;
        for (int index = 0; index < 40000; ++index)
            admitted +=
                limit.admit(QString::number(index), kStart + std::chrono::microseconds(index), kInterval) ? 1 : 0;
        QCOMPARE(admitted, 64);
        QCOMPARE(limit.size(), 64);

        // Once their interval has passed, the ids of the last one are forgotten.
        QVERIFY(limit.admit(QStringLiteral("late"), kStart + 1s + 40ms, kInterval));
        QCOMPARE(limit.size(), 1);
        QVERIFY(limit.admit(QStringLiteral("0"), kStart + 1s + 40ms, kInterval));
    }
};

QTEST_GUILESS_MAIN(tst_VideoByeLimit)
#include "tst_VideoByeLimit.moc"
