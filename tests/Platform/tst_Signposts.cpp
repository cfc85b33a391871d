/*
 * Exercises SignpostInterval against the process-wide SignpostRecorder: which events begin() and
 * end() leave behind, and which intervals still count as open. The tests drive intervals by hand
 * and read events() and openIntervals() back. Because the recorder is shared, init() empties it
 * before each test, so event counts start from zero. The last test watches the Logger's system
 * sink instead, and resets the sink and debug mode before it checks the collected line.
 */
#include "Logging/Logger.h"
#include "Platform/Signposts.h"

#include <QRegularExpression>
#include <QTest>

using Kind = SignpostRecorder::Kind;
using Open = QPair<QString, QString>;

class TestSignposts : public QObject {
    Q_OBJECT

private slots:
    void init() { SignpostRecorder::shared().clear(); }

    void beginWhileOpenEndsTheOpenIntervalFirst();
    void endingTwiceEndsOnce();
    void intervalsOfDifferentOwnersAreIndependent();
    void longOpenIntervalOutlivesRecorderTrimming();
    void endWritesDebugLineOnlyInDebugMode();
};

void TestSignposts::beginWhileOpenEndsTheOpenIntervalFirst()
{
    SignpostInterval connect(Signposts::websocket(), QStringLiteral("socket-connect"));
    connect.begin();
    connect.begin();
    connect.begin();

    const auto events = SignpostRecorder::shared().events();
    // The second and third begin() each end the interval before them, so three begins and two
    // implied ends give five events: begin, end, begin, end, begin.
    QCOMPARE(events.size(), 5);
    // Begin/end strictly alternate and each end closes the interval just begun.
    for (int i = 0; i < events.size(); ++i) {
        QCOMPARE(events[i].kind, i % 2 == 0 ? Kind::Begin : Kind::End);
        QCOMPARE(events[i].category, QStringLiteral("websocket"));
        QCOMPARE(events[i].name, QStringLiteral("socket-connect"));
        if (i % 2 == 1)
            QCOMPARE(events[i].id, events[i - 1].id);
    }
    // Each begin() gets an id of its own, even on the same object, and the implied end is stamped
    // no later than the begin that caused it.
    QVERIFY(events[0].id != events[2].id);
    QVERIFY(events[1].at <= events[2].at);
    QVERIFY(connect.isOpen());
    QCOMPARE(SignpostRecorder::shared().openIntervals(), QList<Open>({{"websocket", "socket-connect"}}));
}

void TestSignposts::endingTwiceEndsOnce()
{
    SignpostInterval sync(Signposts::sync(), QStringLiteral("sync"));
    sync.end(); // never begun: nothing to end
    QVERIFY(SignpostRecorder::shared().events().isEmpty());

    sync.begin();
    sync.end();
    sync.end();

    const auto events = SignpostRecorder::shared().events();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[1].kind, Kind::End);
    QCOMPARE(events[1].id, events[0].id);
    QVERIFY(!sync.isOpen());
    QVERIFY(SignpostRecorder::shared().openIntervals().isEmpty());
}

void TestSignposts::intervalsOfDifferentOwnersAreIndependent()
{
    SignpostInterval launch(Signposts::app(), QStringLiteral("launch"));
    SignpostInterval peerA(Signposts::video(), QStringLiteral("call-setup"));
    SignpostInterval peerB(Signposts::video(), QStringLiteral("call-setup"));

    launch.begin();
    peerA.begin();
    peerB.begin();
    QCOMPARE(SignpostRecorder::shared().openIntervals(),
             QList<Open>({{"app", "launch"}, {"video", "call-setup"}, {"video", "call-setup"}}));

    peerA.end();
    launch.end();
    // The list holds only category and name, which both peers share, so the isOpen() check is
    // needed to show that peerB is the one left.
    QCOMPARE(SignpostRecorder::shared().openIntervals(), QList<Open>({{"video", "call-setup"}}));
    QVERIFY(peerB.isOpen());
}

void TestSignposts::longOpenIntervalOutlivesRecorderTrimming()
{
    // The socket-connect interval stays open for as long as a connection holds, while
    // sync intervals keep coming: the recorder's bounded history must not forget it.
    SignpostInterval connect(Signposts::websocket(), QStringLiteral("socket-connect"));
    SignpostInterval sync(Signposts::sync(), QStringLiteral("sync"));
    connect.begin();
    // With the connect begin before the loop and the sync begin after it, 1 + 20,000 + 1 = 20,002
    // events are recorded, far over the 4096 allowed below. openIntervals() must therefore not
    // depend on an interval's begin event still being in the history.
    for (int i = 0; i < 10000; ++i) {
        sync.begin();
        sync.end();
    }
    sync.begin();

    QVERIFY(SignpostRecorder::shared().events().size() <= 4096);
    QCOMPARE(SignpostRecorder::shared().openIntervals(),
             QList<Open>({{"websocket", "socket-connect"}, {"sync", "sync"}}));

    connect.end();
    sync.end();
    QVERIFY(SignpostRecorder::shared().openIntervals().isEmpty());
}

void TestSignposts::endWritesDebugLineOnlyInDebugMode()
{
    Logger &logger = Logger::shared();
    QList<QPair<QString, QString>> lines;
    logger.systemSink = [&](Logger::LogLevel level, const QString &component, const QString &text) {
        if (level == Logger::LogLevel::Debug)
            lines.append({component, text});
    };

    SignpostInterval launch(Signposts::app(), QStringLiteral("launch"));
    launch.begin();
    launch.end();
    QVERIFY(lines.isEmpty());

    logger.configure(true);
    launch.begin();
    launch.end();
    // Reset before the checks below: a failing QCOMPARE returns at once, which would leave debug
    // mode on and the sink holding a reference to the local lines after it is gone.
    logger.configure(false);
    logger.systemSink = nullptr;

    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].first, QStringLiteral("app"));
    // The time taken varies from run to run, so only the form is checked: whole milliseconds, with
    // nothing before or after the sentence.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^Interval launch took \d+ ms$)")).match(lines[0].second).hasMatch(),
             qPrintable(lines[0].second));
}

QTEST_GUILESS_MAIN(TestSignposts)
#include "tst_Signposts.moc"
