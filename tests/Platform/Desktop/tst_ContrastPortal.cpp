// The higher-contrast wish read from a fake settings portal on a private bus: the answer
// at start (from ReadOne, or from Read on older portals), changes of its own key only,
// and no wish at all when nobody answers.

#include "Platform/Desktop/ContrastPortal.h"

#include "support/FakeSettingsPortal.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

// The tests share one bus, started once. Their connections have different names, and each
// published fake is withdrawn at the end of its test, so that the last test finds nobody
// answering.
class tst_ContrastPortal : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;

private slots:
    void initTestCase() { m_bus = std::make_unique<PrivateSessionBus>(); }
    void init()
    {
        if (!m_bus->isRunning())
            QSKIP(qPrintable(m_bus->skipReason()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("higher");
        QTest::newRow("higher") << QVariant(uint(1)) << true;
        QTest::newRow("no preference") << QVariant(uint(0)) << false;
        // Only the number 1 is a wish for higher contrast. A plain conversion to bool would not
        // do: 2, the text "1" and the flag true would all become true, and all must read as false.
        QTest::newRow("unknown number") << QVariant(uint(2)) << false;
        QTest::newRow("wrapped twice") << FakeSettingsPortal::wrapped(QVariant(uint(1)), 2) << true;
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("flag") << QVariant(true) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, higher);
        QCOMPARE(ContrastPortal::isHigherContrastValue(value), higher);
    }

    void readsAtStartThenFollowsItsOwnKey()
    {
        CurrentSettingsPortal fake(QString::fromLatin1(ContrastPortal::kNamespace),
                                   QString::fromLatin1(ContrastPortal::kKey));
        // Has to be in place before the client asks, as the first answer is expected to turn the
        // wish on.
        fake.value = 1;
        QVERIFY(fake.publish(*m_bus, QStringLiteral("portal-current")));

        ContrastPortal portal(m_bus->connect(QStringLiteral("client-current")));
        QSignalSpy changes(&portal, &ContrastPortal::higherContrastChanged);
        portal.start();
        // start() sends the question without waiting, so the wish is still off until the event
        // loop delivers the answer.
        QVERIFY(!portal.isHigherContrast());
        QVERIFY(waitUntil([&] { return changes.count() == 1; }));
        QVERIFY(portal.isHigherContrast());
        // Shows that the answer came through ReadOne, asked once.
        QCOMPARE(fake.readOnes, 1);

        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        fake.change(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("contrast"), 0);
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), 0);
        QVERIFY(waitUntil([&] { return changes.count() == 2; }));
        QVERIFY(!portal.isHigherContrast());
        // Entry 1 is the second report and its argument 0 the new state: the signal carries false
        // when the setting goes to 0.
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        fake.unpublish();
    }

    void anOlderPortalIsAskedWithRead()
    {
        // The plain fake stands for a portal without ReadOne, so the client has to fall back to
        // Read to learn the 1 set below.
        FakeSettingsPortal fake(QString::fromLatin1(ContrastPortal::kNamespace),
                                QString::fromLatin1(ContrastPortal::kKey));
        fake.value = 1;
        QVERIFY(fake.publish(*m_bus, QStringLiteral("portal-old")));

        ContrastPortal portal(m_bus->connect(QStringLiteral("client-old")));
        QSignalSpy changes(&portal, &ContrastPortal::higherContrastChanged);
        portal.start();
        // The failed ReadOne must not show up as a change; the one report is the answer from Read.
        QVERIFY(waitUntil([&] { return changes.count() == 1; }));
        QVERIFY(portal.isHigherContrast());
        fake.unpublish();
    }

    void withoutAPortalThereIsNoWish()
    {
        ContrastPortal portal(m_bus->connect(QStringLiteral("client-alone")));
        QSignalSpy changes(&portal, &ContrastPortal::higherContrastChanged);
        // Must exist before start() to catch the debug line. Both final checks also hold before
        // any reply, so only waiting for that line makes them say something about the failed call.
        LogCapture log;
        portal.start();
        // The refused call comes back as an error, which is all the answer there is.
        QVERIFY(waitUntil([&] { return !log.texts(QStringLiteral("theme"), Logger::LogLevel::Debug).isEmpty(); }));
        QVERIFY(!portal.isHigherContrast());
        QCOMPARE(changes.count(), 0);
    }
};

// A core application is enough: D-Bus needs its event loop, and nothing here uses palettes or
// windows.
QTEST_GUILESS_MAIN(tst_ContrastPortal)
#include "tst_ContrastPortal.moc"
