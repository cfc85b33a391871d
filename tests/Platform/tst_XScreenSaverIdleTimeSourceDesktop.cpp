// The X11 idle source on a real X server (xvfb-run): the idle time it reads, and the watch
// for the next input, which input faked through the server's test extension (xdotool)
// triggers and a cancelled watch does not hear.

#include "Platform/XScreenSaverIdleTimeSource.h"
#include "support/AwaitBlocking.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Moves the pointer somewhere else than the last time: input, as the server counts it.
bool movePointer()
{
    static int step = 0;
    ++step;
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(10 + step % 7),
                                                         QString::number(20 + step % 5)})
        == 0;
}

} // namespace

class XScreenSaverIdleTimeSourceDesktopTest : public QObject {
    Q_OBJECT

    XScreenSaverIdleTimeSource m_source;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb" || !XScreenSaverIdleTimeSource::isAvailable())
            QSKIP("needs QT_QPA_PLATFORM=xcb under xvfb-run (run through ctest)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool to make input (scripts/install-deps.sh installs it)");
    }

    void readsTheIdleTimeSinceTheLastInput()
    {
        QVERIFY(movePointer());
        const auto afterInput = awaitBlocking(m_source.idleTime());
        QVERIFY(afterInput);
        QTest::qWait(300);
        const auto later = awaitBlocking(m_source.idleTime());
        QVERIFY(later);
        QVERIFY2(*later >= *afterInput + 250ms, qPrintable(QStringLiteral("%1 ms, then %2 ms")
                                                                .arg(afterInput->count())
                                                                .arg(later->count())));
    }

    void watchHearsTheNextInputOnce()
    {
        QVERIFY(movePointer());
        QTest::qWait(50);
        int heard = 0;
        bool sawInput = false;
        const Cancel cancel = m_source.watchNextInput([&](bool input) {
            ++heard;
            sawInput = input;
        });
        QVERIFY(cancel);
        // Nothing while nobody touches anything.
        QTest::qWait(200);
        QCOMPARE(heard, 0);

        QVERIFY(movePointer());
        QTRY_COMPARE(heard, 1);
        QVERIFY(sawInput);
        QVERIFY(movePointer());
        QTest::qWait(200);
        QCOMPARE(heard, 1);
        // Cancelling a watch that ended does nothing.
        cancel();
    }

    void cancelledWatchHearsNothing()
    {
        QVERIFY(movePointer());
        QTest::qWait(50);
        int cancelledHeard = 0;
        int keptHeard = 0;
        const Cancel cancel = m_source.watchNextInput([&](bool) { ++cancelledHeard; });
        const Cancel kept = m_source.watchNextInput([&](bool) { ++keptHeard; });
        QVERIFY(cancel && kept);
        cancel();
        QVERIFY(movePointer());
        QTRY_COMPARE(keptHeard, 1);
        QTest::qWait(200);
        QCOMPARE(cancelledHeard, 0);
    }
};

QTEST_MAIN(XScreenSaverIdleTimeSourceDesktopTest)
#include "tst_XScreenSaverIdleTimeSourceDesktop.moc"
