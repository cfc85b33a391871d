// Sleep and wake from logind's PrepareForSleep signal, on a private bus where a second
// connection plays logind; and a machine without a bus.

#include "Platform/LogindSleepWakeSource.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;
using Transition = SleepWakeSource::Transition;

namespace {

// A dbus-daemon of the test's own; its address once it runs.
class PrivateBus {
public:
    // Returns false when the daemon is not installed, does not start or prints no address in time;
    // the caller then skips its test.
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return false;
        // Without forking, the daemon stays the direct child of this process and can be killed
        // through it. The address is printed to standard output, where it is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        // Output may arrive in pieces, so this waits for a complete line. The five seconds apply
        // to each wait, not to the whole loop.
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(5000))
                return false;
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // Qt keeps named connections open until they are closed by name. They are closed before the
    // daemon is killed, so they do not lose their bus while in use; waiting afterwards makes sure
    // the process has ended before its QProcess object goes.
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // Each new name opens a separate connection, which the bus treats as a different sender. The
    // name is remembered for the destructor.
    QDBusConnection connect(const QString &name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    // Empty until start() has read it from the daemon.
    QString address;

private:
    QProcess m_daemon;
    QStringList m_names;
};

// Broadcasts the signal with logind's path, interface and name. Just the connection it is sent
// from decides whether it really comes from logind. True announces the sleep and false the wake.
void prepareForSleep(QDBusConnection &from, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(LogindSleepWakeSource::kPath, LogindSleepWakeSource::kInterface,
                                                     LogindSleepWakeSource::kSignal);
    signal << sleeping;
    QVERIFY(from.send(signal));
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
        PrivateBus bus;
        if (!bus.start())
            QSKIP("no dbus-daemon to run a private bus");
        QDBusConnection logind = bus.connect(QStringLiteral("logind"));
        QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
        QVERIFY(logind.isConnected() && impostor.isConnected());
        // Owning the service name is what makes this connection logind on the private bus; the
        // impostor sends identical signals without it.
        QVERIFY(logind.interface()->registerService(LogindSleepWakeSource::kService).isValid());

        LogindSleepWakeSource source(bus.connect(QStringLiteral("client")));
        QVERIFY(source.isListening());
        std::vector<Transition> first;
        std::vector<Transition> second;
        const Cancel stopFirst = source.observe([&](Transition t) { first.push_back(t); });
        const Cancel stopSecond = source.observe([&](Transition t) { second.push_back(t); });

        // The same signal from a connection that is not logind is no news.
        prepareForSleep(impostor, false);
        // True has to become GoingToSleep and false Woke, in that order. Had the impostor's false
        // been accepted, it would show up as an additional Woke in both lists.
        prepareForSleep(logind, true);
        prepareForSleep(logind, false);
        QVERIFY(waitUntil([&] { return second.size() == 2; }));
        const std::vector<Transition> expected{Transition::GoingToSleep, Transition::Woke};
        QCOMPARE(first, expected);
        QCOMPARE(second, expected);

        // Cancels one observer and leaves the other. The third entry in second proves that the
        // signal arrived, so first staying at 2 is not just a matter of timing.
        stopFirst();
        prepareForSleep(logind, true);
        QVERIFY(waitUntil([&] { return second.size() == 3; }));
        QCOMPARE(first.size(), 2u);
        stopSecond();
    }

    void withoutABusThereAreNoTransitionsAndOneLine()
    {
        LogCapture log;
        const QString name = QStringLiteral("missing bus");
        {
            // Nothing listens at this address, so the source gets a connection that never opened.
            LogindSleepWakeSource source(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name));
            QVERIFY(!source.isListening());
            int heard = 0;
            const Cancel a = source.observe([&](Transition) { ++heard; });
            // Two observers register, yet the log must end up with a single line: the warning is
            // about the source, not about each observer.
            const Cancel b = source.observe([&](Transition) { ++heard; });
            QTest::qWait(20);
            QCOMPARE(heard, 0);
            a();
        }
        // Done after the source has gone out of scope, and needed because the same connection name
        // is used again below.
        QDBusConnection::disconnectFromBus(name);
        const QStringList lines = log.texts("power", Logger::LogLevel::Warning);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().startsWith("No system bus: sleep and wake go unnoticed"), qPrintable(lines.front()));
        // Later sources without a bus stay quiet.
        LogindSleepWakeSource quiet(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name),
                                    false);
        QDBusConnection::disconnectFromBus(name);
        // The count covers the whole capture, so it is still the line of the first source; the
        // false passed to the second one keeps it quiet.
        QCOMPARE(log.texts("power", Logger::LogLevel::Warning).size(), 1);
    }

    void systemSourcesWithoutABusLogOnce()
    {
        LogCapture log;
        // initTestCase() pointed the system bus address at a socket that does not exist, so both
        // sources are without a bus. They are separate objects, but share one warning between
        // them.
        const auto first = LogindSleepWakeSource::system();
        const auto second = LogindSleepWakeSource::system();
        QVERIFY(first != second);
        QCOMPARE(log.texts("power", Logger::LogLevel::Warning).size(), 1);
    }
};

QTEST_GUILESS_MAIN(LogindSleepWakeSourceTest)
#include "tst_LogindSleepWakeSource.moc"
