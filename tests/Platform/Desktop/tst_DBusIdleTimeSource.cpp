// The idle time read over D-Bus from fakes of Mutter's idle monitor and of the screen
// saver service on a private session bus, Mutter's watch for the next input; and the X11
// extension's source without an X11 display.

#include "Platform/Desktop/DBusIdleTimeSource.h"
#include "Platform/Desktop/XScreenSaverIdleTimeSource.h"
#include "support/AwaitBlocking.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDBusContext>
#include <QGuiApplication>
#include <QDBusMessage>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Answers with whatever value the test put in, marshalled as its own type, so answers of
// the wrong type reach the reader as a wrong service would send them.
class FakeIdleMonitor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    QVariant answer;
    bool refusesWatches = false;
    QList<uint> added;
    QList<uint> removed;

public slots:
    void GetIdletime()
    {
        setDelayedReply(true);
        connection().send(message().createReply(answer));
    }
    uint AddUserActiveWatch()
    {
        if (refusesWatches) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("no"));
            return 0;
        }
        added.append(uint(40 + added.size()));
        return added.last();
    }
    void RemoveWatch(uint id) { removed.append(id); }

signals:
    void WatchFired(uint id);
};

// The fake idle monitor on a connection of its own, under Mutter's name while it lives.
struct PublishedMonitor {
    FakeIdleMonitor monitor;
    QDBusConnection connection;
    bool published = false;

    PublishedMonitor(PrivateSessionBus &bus, const QString &name)
        : connection(bus.connect(name))
    {
        published = connection.registerObject(DBusIdleTimeSource::kMutter.path, &monitor,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && connection.registerService(DBusIdleTimeSource::kMutter.service);
    }
    ~PublishedMonitor()
    {
        connection.unregisterService(DBusIdleTimeSource::kMutter.service);
        connection.unregisterObject(DBusIdleTimeSource::kMutter.path);
    }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    uint idleMs = 0;

public slots:
    uint GetSessionIdleTime() { return idleMs; }
};

} // namespace

class DBusIdleTimeSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;

    std::optional<std::chrono::milliseconds> read(IdleTimeSource &source) { return awaitBlocking(source.idleTime()); }

private slots:
    void initTestCase() { m_bus = std::make_unique<PrivateSessionBus>(); }
    void init()
    {
        if (!m_bus->isRunning() && QTest::currentTestFunction() != QByteArray("xScreenSaverAnswersOnlyOnX11"))
            QSKIP(qPrintable(m_bus->skipReason()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    // Mutter answers "t"; other integer types are read too, anything else is no answer.
    void mutterAnswers_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("uint64") << QVariant(qulonglong(1234)) << qint64(1234);
        QTest::newRow("uint32") << QVariant(uint(77)) << qint64(77);
        QTest::newRow("zero") << QVariant(qulonglong(0)) << qint64(0);
        QTest::newRow("negative") << QVariant(qlonglong(-5)) << qint64(-1);
        QTest::newRow("beyond 2^63") << QVariant(qulonglong(1) << 63) << qint64(-1);
        QTest::newRow("text") << QVariant(QStringLiteral("1234")) << qint64(-1);
        QTest::newRow("double") << QVariant(12.5) << qint64(-1);
    }
    void mutterAnswers()
    {
        QFETCH(QVariant, answer);
        QFETCH(qint64, expectedMs);
        PublishedMonitor mutter(*m_bus, QStringLiteral("mutter"));
        QVERIFY(mutter.published);
        mutter.monitor.answer = answer;

        DBusIdleTimeSource source(m_bus->connect(QStringLiteral("client")), DBusIdleTimeSource::kMutter);
        const auto idle = read(source);
        if (expectedMs < 0)
            QCOMPARE(idle, std::nullopt);
        else
            QCOMPARE(idle, std::optional(std::chrono::milliseconds(expectedMs)));
    }

    void screenSaverAnswersAndAMissingServiceDoesNot()
    {
        QDBusConnection client = m_bus->connect(QStringLiteral("client"));
        DBusIdleTimeSource source(client, DBusIdleTimeSource::kScreenSaver);
        QCOMPARE(read(source), std::nullopt);

        FakeScreenSaver screenSaver;
        screenSaver.idleMs = 4200;
        QDBusConnection service = m_bus->connect(QStringLiteral("screensaver"));
        QVERIFY(service.registerObject(DBusIdleTimeSource::kScreenSaver.path, &screenSaver,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(DBusIdleTimeSource::kScreenSaver.service));
        QCOMPARE(read(source), std::optional(4200ms));
        QCOMPARE(source.name(), DBusIdleTimeSource::kScreenSaver.service);
        service.unregisterService(DBusIdleTimeSource::kScreenSaver.service);
    }

    // A watch hears only its own number, once; the service is asked to remove a cancelled
    // watch (also one cancelled before its number came) and none that fired.
    void mutterWatchesForTheNextInput()
    {
        PublishedMonitor mutter(*m_bus, QStringLiteral("mutter-watch"));
        QVERIFY(mutter.published);
        FakeIdleMonitor &monitor = mutter.monitor;
        DBusIdleTimeSource source(m_bus->connect(QStringLiteral("client-watch")), DBusIdleTimeSource::kMutter);

        // The service's signals reach the source in the order they were sent: once a later
        // watch has heard its own number, every number sent before it has been dealt with.
        const auto earlierSignalsTaken = [&] {
            const auto marked = std::make_shared<bool>(false);
            const qsizetype before = monitor.added.size();
            source.watchNextInput([marked](bool) { *marked = true; });
            if (!waitUntil([&] { return monitor.added.size() == before + 1; }))
                return false;
            emit monitor.WatchFired(monitor.added.last());
            return waitUntil([&] { return *marked; });
        };

        QList<bool> heard;
        const Cancel first = source.watchNextInput([&](bool sawInput) { heard.append(sawInput); });
        QVERIFY(first);
        QTRY_COMPARE(monitor.added, QList<uint>{40});
        emit monitor.WatchFired(7);
        QVERIFY(earlierSignalsTaken()); // 41
        QVERIFY(heard.isEmpty());
        emit monitor.WatchFired(40);
        QTRY_COMPARE(heard, QList<bool>{true});
        emit monitor.WatchFired(40);
        QVERIFY(earlierSignalsTaken()); // 42
        QCOMPARE(heard, QList<bool>{true});
        first();

        const Cancel second = source.watchNextInput([&](bool sawInput) { heard.append(sawInput); });
        QTRY_COMPARE(monitor.added.size(), 4);
        second();
        QTRY_COMPARE(monitor.removed, QList<uint>{43});
        // Cancelled before the service answered.
        source.watchNextInput([&](bool sawInput) { heard.append(sawInput); })();
        QTRY_COMPARE(monitor.removed, (QList<uint>{43, 44}));
        emit monitor.WatchFired(43);
        emit monitor.WatchFired(44);
        QVERIFY(earlierSignalsTaken()); // 45
        QCOMPARE(heard, QList<bool>{true});
    }

    // A refused watch and a service leaving the bus end the watch unheard.
    void mutterWatchIsLostWhenRefusedOrGone()
    {
        PublishedMonitor mutter(*m_bus, QStringLiteral("mutter-lost"));
        QVERIFY(mutter.published);
        FakeIdleMonitor &monitor = mutter.monitor;
        DBusIdleTimeSource source(m_bus->connect(QStringLiteral("client-lost")), DBusIdleTimeSource::kMutter);

        QList<bool> heard;
        monitor.refusesWatches = true;
        QVERIFY(source.watchNextInput([&](bool sawInput) { heard.append(sawInput); }));
        QTRY_COMPARE(heard, QList<bool>{false});

        monitor.refusesWatches = false;
        QVERIFY(source.watchNextInput([&](bool sawInput) { heard.append(sawInput); }));
        QTRY_COMPARE(monitor.added.size(), 1);
        mutter.connection.unregisterService(DBusIdleTimeSource::kMutter.service);
        QTRY_COMPARE(heard, (QList<bool>{false, false}));
    }

    void screenSaverCannotWatch()
    {
        DBusIdleTimeSource source(m_bus->connect(QStringLiteral("client-screensaver")),
                                  DBusIdleTimeSource::kScreenSaver);
        QVERIFY(!source.watchNextInput([](bool) { QFAIL("a watch that cannot be made answered"); }));
    }

    void noBusNoAnswer()
    {
        DBusIdleTimeSource source(QDBusConnection(QStringLiteral("never-connected")), DBusIdleTimeSource::kMutter);
        QCOMPARE(read(source), std::nullopt);
        QVERIFY(!source.watchNextInput([](bool) {}));
    }

    // Offscreen (the test run) has no X11 display to ask; run under Xvfb with the xcb
    // platform, the extension answers.
    void xScreenSaverAnswersOnlyOnX11()
    {
        XScreenSaverIdleTimeSource source;
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        QCOMPARE(XScreenSaverIdleTimeSource::isAvailable(), x11);
        QCOMPARE(read(source).has_value(), x11);
    }
};

QTEST_MAIN(DBusIdleTimeSourceTest)
#include "tst_DBusIdleTimeSource.moc"
