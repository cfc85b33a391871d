// The X11 idle source on a real X server (xvfb-run): the idle time it reads, and the watch
// for the next input, which input faked through the server's test extension (xdotool)
// triggers and a cancelled watch does not hear.

#include "Platform/Desktop/XScreenSaverIdleTimeSource.h"
#include "support/AwaitBlocking.h"
#include "support/WaitUntil.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

#include <cstdint>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// Moves the pointer somewhere else than the last time: input, as the server counts it.
bool movePointer()
{
    static int step = 0;
    ++step;
    return QProcess::execute(
               QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(10 + step % 7), QString::number(20 + step % 5)})
        == 0;
}

// Until the server counts at least `least` since the last input: a watch set from then on
// waits for the next one (one set within a millisecond of an input goes off at once).
bool idleFor(XScreenSaverIdleTimeSource &source, std::chrono::milliseconds least)
{
    return waitUntil([&] {
        const auto idle = awaitBlocking(source.idleTime());
        return idle && *idle >= least;
    });
}

// Whether every event the X server sent the application so far has reached it: an alarm of
// the test's own on the idle counter that goes off as soon as it is made, and waited for.
// The server sends events in order and Qt hands them to its filters in order, so once this
// one arrived, any alarm that went off before it (a watch going off when it should not) has
// been heard too.
class ServerEvents : public QAbstractNativeEventFilter {
public:
    static bool allTaken()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Display *display = x11 ? x11->display() : nullptr;
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (!display || !XSyncQueryExtension(display, &eventBase, &errorBase)
            || !XSyncInitialize(display, &major, &minor))
            return false;
        XSyncCounter counter = 0;
        int count = 0;
        XSyncSystemCounter *counters = XSyncListSystemCounters(display, &count);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(counters[i].name, "IDLETIME") == 0)
                counter = counters[i].counter;
        }
        if (counters)
            XSyncFreeSystemCounterList(counters);
        if (!counter)
            return false;

        XSyncAlarmAttributes attributes{};
        attributes.trigger.counter = counter;
        attributes.trigger.value_type = XSyncAbsolute;
        attributes.trigger.test_type = XSyncPositiveComparison;
        XSyncIntToValue(&attributes.trigger.wait_value, 0);
        XSyncIntToValue(&attributes.delta, 0);
        ServerEvents filter(eventBase);
        qGuiApp->installNativeEventFilter(&filter);
        filter.m_alarm = XSyncCreateAlarm(
            display, XSyncCACounter | XSyncCAValueType | XSyncCATestType | XSyncCAValue | XSyncCADelta, &attributes);
        XFlush(display);
        const bool heard = filter.m_alarm && waitUntil([&] { return filter.m_heard; });
        qGuiApp->removeNativeEventFilter(&filter);
        if (filter.m_alarm) {
            XSyncDestroyAlarm(display, filter.m_alarm);
            XFlush(display);
        }
        return heard;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *bytes = static_cast<const std::uint8_t *>(message);
        std::uint32_t alarm = 0;
        std::memcpy(&alarm, bytes + 4, sizeof alarm);
        if ((bytes[0] & 0x7f) == m_eventBase + XSyncAlarmNotify && m_alarm && alarm == m_alarm)
            m_heard = true;
        return false;
    }

private:
    explicit ServerEvents(int eventBase)
        : m_eventBase(eventBase)
    {
    }

    int m_eventBase;
    XSyncAlarm m_alarm = 0;
    bool m_heard = false;
};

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
        QVERIFY2(*later >= *afterInput + 250ms,
                 qPrintable(QStringLiteral("%1 ms, then %2 ms").arg(afterInput->count()).arg(later->count())));
    }

    void watchHearsTheNextInputOnce()
    {
        QVERIFY(movePointer());
        QVERIFY(idleFor(m_source, 20ms));
        int heard = 0;
        bool sawInput = false;
        const Cancel cancel = m_source.watchNextInput([&](bool input) {
            ++heard;
            sawInput = input;
        });
        QVERIFY(cancel);
        // Nothing while nobody touches anything.
        QVERIFY(ServerEvents::allTaken());
        QCOMPARE(heard, 0);

        QVERIFY(movePointer());
        QTRY_COMPARE(heard, 1);
        QVERIFY(sawInput);
        // The next input goes to a watch set after it, not again to the one that ended.
        QVERIFY(idleFor(m_source, 20ms));
        int laterHeard = 0;
        const Cancel later = m_source.watchNextInput([&](bool) { ++laterHeard; });
        QVERIFY(later);
        QVERIFY(movePointer());
        QTRY_COMPARE(laterHeard, 1);
        QVERIFY(ServerEvents::allTaken());
        QCOMPARE(heard, 1);
        // Cancelling a watch that ended does nothing.
        cancel();
    }

    void cancelledWatchHearsNothing()
    {
        QVERIFY(movePointer());
        QVERIFY(idleFor(m_source, 20ms));
        int cancelledHeard = 0;
        int keptHeard = 0;
        const Cancel cancel = m_source.watchNextInput([&](bool) { ++cancelledHeard; });
        const Cancel kept = m_source.watchNextInput([&](bool) { ++keptHeard; });
        QVERIFY(cancel && kept);
        cancel();
        QVERIFY(movePointer());
        QTRY_COMPARE(keptHeard, 1);
        QVERIFY(ServerEvents::allTaken());
        QCOMPARE(cancelledHeard, 0);
    }
};

QTEST_MAIN(XScreenSaverIdleTimeSourceDesktopTest)
#include "tst_XScreenSaverIdleTimeSourceDesktop.moc"
