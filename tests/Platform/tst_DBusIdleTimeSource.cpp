// The idle time read over D-Bus from fakes of Mutter's idle monitor and of the screen
// saver service on a private session bus; and the X11 extension's source without an X11
// display.

#include "Platform/DBusIdleTimeSource.h"
#include "Platform/XScreenSaverIdleTimeSource.h"
#include "support/AwaitBlocking.h"
#include "support/PrivateSessionBus.h"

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

public slots:
    void GetIdletime()
    {
        setDelayedReply(true);
        connection().send(message().createReply(answer));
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

    std::optional<std::chrono::milliseconds> read(IdleTimeSource &source)
    {
        return awaitBlocking(source.idleTime());
    }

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
        FakeIdleMonitor monitor;
        monitor.answer = answer;
        QDBusConnection service = m_bus->connect(QStringLiteral("mutter"));
        QVERIFY(service.registerObject(DBusIdleTimeSource::kMutter.path, &monitor, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(DBusIdleTimeSource::kMutter.service));

        DBusIdleTimeSource source(m_bus->connect(QStringLiteral("client")), DBusIdleTimeSource::kMutter);
        const auto idle = read(source);
        if (expectedMs < 0)
            QCOMPARE(idle, std::nullopt);
        else
            QCOMPARE(idle, std::optional(std::chrono::milliseconds(expectedMs)));
        service.unregisterService(DBusIdleTimeSource::kMutter.service);
        service.unregisterObject(DBusIdleTimeSource::kMutter.path);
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

    void noBusNoAnswer()
    {
        DBusIdleTimeSource source(QDBusConnection(QStringLiteral("never-connected")), DBusIdleTimeSource::kMutter);
        QCOMPARE(read(source), std::nullopt);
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
