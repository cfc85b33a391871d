// Sleep and wake from logind's PrepareForSleep signal, on a private bus where a second
// connection plays logind; the delay lock that lets the away state out before the machine
// sleeps; and a machine without a bus.

#include "Platform/Desktop/LogindSleepWakeSource.h"
#include "support/FakeLogind.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

using namespace std::chrono_literals;
using Transition = SleepWakeSource::Transition;

namespace {

void prepareForSleep(QDBusConnection &from, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(LogindSleepWakeSource::kPath, LogindSleepWakeSource::kInterface,
                                                     LogindSleepWakeSource::kSignal);
    signal << sleeping;
    QVERIFY(from.send(signal));
}

// Waits until logind has taken every call made so far on `client`.
bool callsTaken(const QDBusConnection &client)
{
    const QDBusPendingCall answer = client.asyncCall(
        QDBusMessage::createMethodCall(LogindSleepWakeSource::kService, LogindSleepWakeSource::kPath,
                                       LogindSleepWakeSource::kInterface, QStringLiteral("CanSuspend")));
    return waitUntil([&] { return answer.isFinished(); }) && !answer.isError();
}

} // namespace

class LogindSleepWakeSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Read at the first use of the system bus: this process has none.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    }

    void transitionsComeFromLogindOnly()
    {
        LogCapture log;
        PrivateSessionBus bus;
        if (!bus.isRunning())
            QSKIP(qPrintable(bus.skipReason()));
        QDBusConnection logind = bus.connect(QStringLiteral("logind"));
        QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
        QVERIFY(logind.isConnected() && impostor.isConnected());
        QVERIFY(logind.interface()->registerService(LogindSleepWakeSource::kService).isValid());

        LogindSleepWakeSource source(bus.connect(QStringLiteral("client")));
        QVERIFY(source.isListening());
        std::vector<Transition> first;
        std::vector<Transition> second;
        std::vector<SleepHold> holds;
        const Cancel stopFirst = source.observe([&](Transition t) { first.push_back(t); });
        const Cancel stopSecond = source.observe([&](Transition t) { second.push_back(t); });
        // This logind grants no delay: the delaying observer hears the same, with empty holds.
        const Cancel stopDelaying = source.observeDelaying([&](Transition, SleepHold hold) { holds.push_back(hold); });

        // The same signal from a connection that is not logind is no news.
        prepareForSleep(impostor, false);
        prepareForSleep(logind, true);
        prepareForSleep(logind, false);
        QVERIFY(waitUntil([&] { return second.size() == 2; }));
        const std::vector<Transition> expected{Transition::GoingToSleep, Transition::Woke};
        QCOMPARE(first, expected);
        QCOMPARE(second, expected);
        QCOMPARE(holds.size(), 2u);
        QVERIFY(holds.front().isEmpty());
        QVERIFY(!source.holdsDelayLock());
        // The refused lock is answered on the bus in its own time.
        QVERIFY(waitUntil(
            [&] { return !log.texts("power", Logger::LogLevel::Warning).filter("Cannot put sleep off: ").isEmpty(); }));
        QCOMPARE(log.texts("power", Logger::LogLevel::Warning).filter("Cannot put sleep off: ").size(), 1);
        stopDelaying();

        stopFirst();
        prepareForSleep(logind, true);
        QVERIFY(waitUntil([&] { return second.size() == 3; }));
        QCOMPARE(first.size(), 2u);
        stopSecond();
    }

    // The lock that puts sleep off is held only for delaying observers, passes to their
    // holds when the machine is about to sleep, and closes once the last hold goes or at the
    // limit; after the wake a new one is taken for the next sleep.
    void aDelayLockPutsSleepOffUntilTheHoldsAreReleased()
    {
        PrivateSessionBus bus;
        if (!bus.isRunning())
            QSKIP(qPrintable(bus.skipReason()));
        FakeLogind logind;
        QVERIFY(logind.publish(bus, QStringLiteral("logind")));
        VirtualClock clock;
        LogindSleepWakeSource source(bus.connect(QStringLiteral("client")), true, clock.scheduler());
        QVERIFY(source.isListening());

        const Cancel plain = source.observe([](Transition) {});
        QVERIFY(callsTaken(QDBusConnection(QStringLiteral("client"))));
        QVERIFY(logind.requests().isEmpty());

        std::vector<Transition> heard;
        std::vector<SleepHold> holds;
        const Cancel delaying = source.observeDelaying([&](Transition t, SleepHold hold) {
            heard.push_back(t);
            holds.push_back(std::move(hold));
        });
        QVERIFY(waitUntil([&] { return source.holdsDelayLock(); }));
        QCOMPARE(logind.requests().size(), 1);
        const FakeLogind::Request request = logind.requests().front();
        QCOMPARE(request.what, QStringLiteral("sleep"));
        QCOMPARE(request.who, QStringLiteral("Wendelbrook"));
        QCOMPARE(request.mode, QStringLiteral("delay"));
        QCOMPARE(logind.heldLocks(), 1);

        // Going to sleep: the hold keeps the lock until it is released.
        logind.prepareForSleep(true);
        QVERIFY(waitUntil([&] { return heard.size() == 1; }));
        QVERIFY(!holds.back().isEmpty());
        QVERIFY(!source.holdsDelayLock());
        QCOMPARE(logind.heldLocks(), 1);
        holds.back().release();
        QVERIFY(waitUntil([&] { return logind.heldLocks() == 0; }));
        // No lock is asked for while the machine goes to sleep; after the wake, one is.
        QCOMPARE(logind.requests().size(), 1);
        logind.prepareForSleep(false);
        QVERIFY(waitUntil([&] { return source.holdsDelayLock(); }));
        QVERIFY(holds.back().isEmpty());
        QCOMPARE(logind.requests().size(), 2);

        // A hold kept too long is let go of at the limit, 3 s (below logind's default of 5 s).
        logind.prepareForSleep(true);
        QVERIFY(waitUntil([&] { return heard.size() == 3; }));
        clock.advance(std::chrono::milliseconds(3000 - 1));
        QCOMPARE(logind.heldLocks(), 1);
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(waitUntil([&] { return logind.heldLocks() == 0; }));
        QVERIFY(!holds.back().isEmpty());
        logind.prepareForSleep(false);
        QVERIFY(waitUntil([&] { return source.holdsDelayLock(); }));

        // The last delaying observer gone, nothing puts sleep off any more.
        delaying();
        QVERIFY(!source.holdsDelayLock());
        QVERIFY(waitUntil([&] { return logind.heldLocks() == 0; }));
        plain();
    }

    void withoutABusThereAreNoTransitionsAndOneLine()
    {
        LogCapture log;
        const QString name = QStringLiteral("missing bus");
        {
            LogindSleepWakeSource source(
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name));
            QVERIFY(!source.isListening());
            int heard = 0;
            const Cancel a = source.observe([&](Transition) { ++heard; });
            const Cancel b = source.observe([&](Transition) { ++heard; });
            QCoreApplication::processEvents();
            QCOMPARE(heard, 0);
            a();
        }
        QDBusConnection::disconnectFromBus(name);
        const QStringList lines = log.texts("power", Logger::LogLevel::Warning);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().startsWith("No system bus: sleep and wake go unnoticed"), qPrintable(lines.front()));
        // Later sources without a bus stay quiet.
        LogindSleepWakeSource quiet(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name),
                                    false);
        QDBusConnection::disconnectFromBus(name);
        QCOMPARE(log.texts("power", Logger::LogLevel::Warning).size(), 1);
    }

    void systemSourcesWithoutABusLogOnce()
    {
        LogCapture log;
        const auto first = LogindSleepWakeSource::system();
        const auto second = LogindSleepWakeSource::system();
        QVERIFY(first != second);
        QCOMPARE(log.texts("power", Logger::LogLevel::Warning).size(), 1);
    }
};

QTEST_GUILESS_MAIN(LogindSleepWakeSourceTest)
#include "tst_LogindSleepWakeSource.moc"
