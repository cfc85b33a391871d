// The higher-contrast wish read from a fake settings portal on a private bus: the answer
// at start (from ReadOne, or from Read on older portals), changes of its own key only,
// and no wish at all when nobody answers.

#include "Platform/ColorSchemePortal.h"
#include "Platform/ContrastPortal.h"

#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {

// Puts the value into as many nested D-Bus variants as asked: with 2, the number 1 becomes a
// variant holding a variant holding 1, and with 0 it comes back unchanged.
QVariant wrapped(const QVariant &value, int times)
{
    QVariant result = value;
    for (int i = 0; i < times; ++i)
        result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

} // namespace

// A portal that knows Read only, and answers with the value wrapped twice, as old ones do.
class OldSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint contrast = 0;

    // Stores the value before emitting, so a read made in answer to the signal sees the same value
    // the signal carried.
    void change(const QString &settingNamespace, const QString &key, uint value)
    {
        contrast = value;
        emit SettingChanged(settingNamespace, key, QDBusVariant(QVariant(value)));
    }

public slots:
    // One layer comes from wrapped() and one from the return type, which makes the two layers
    // around the contrast value. Other settings get a plain 0 in a single layer.
    QDBusVariant Read(const QString &settingNamespace, const QString &key)
    {
        if (settingNamespace == QLatin1String(ContrastPortal::kNamespace) && key == QLatin1String(ContrastPortal::kKey))
            return QDBusVariant(wrapped(QVariant(contrast), 1));
        return QDBusVariant(QVariant(uint(0)));
    }

signals:
    void SettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value);
};

// A current portal: ReadOne answers the bare value.
class SettingsPortal : public OldSettingsPortal {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Tells the test how the answer was obtained: Read is inherited and would give the same
    // contrast, but does not count here.
    int readOnes = 0;

public slots:
    QDBusVariant ReadOne(const QString &settingNamespace, const QString &key)
    {
        ++readOnes;
        if (settingNamespace == QLatin1String(ContrastPortal::kNamespace) && key == QLatin1String(ContrastPortal::kKey))
            return QDBusVariant(QVariant(contrast));
        return QDBusVariant(QVariant(uint(0)));
    }
};

// All tests share one private bus. Each fake portal takes the same service name and object path,
// so a test that publishes one has to withdraw it before the next can publish its own.
class tst_ContrastPortal : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;

    // Puts the fake on the bus and returns the connection that owns it, which the caller needs for
    // unpublish(). The object is registered before the name, so a client that sees the name finds
    // the object already there.
    QDBusConnection publish(QObject &portal, const QString &connectionName)
    {
        QDBusConnection service = m_bus->connect(connectionName);
        // QVERIFY returns from the enclosing function without a value, which does not compile in a
        // function that returns a connection. The lambda gives it a void function to return from;
        // after a failure the connection is still handed back.
        [&] {
            QVERIFY(service.registerObject(QString::fromLatin1(ColorSchemePortal::kPath), &portal,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
            QVERIFY(service.registerService(QString::fromLatin1(ColorSchemePortal::kService)));
        }();
        return service;
    }

    // Withdraws the name first and the object second, the reverse of publish(), so the name does
    // not stay reachable with nothing behind it.
    static void unpublish(QDBusConnection &service)
    {
        service.unregisterService(QString::fromLatin1(ColorSchemePortal::kService));
        service.unregisterObject(QString::fromLatin1(ColorSchemePortal::kPath));
    }

private slots:
    void initTestCase() { m_bus = std::make_unique<PrivateSessionBus>(); }
    void init()
    {
        // Runs before each test function, so on a machine where the private bus cannot start they
        // are skipped rather than failed.
        if (!m_bus->isRunning())
            QSKIP(qPrintable(m_bus->skipReason()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("higher");
        // An unsigned 1 is the one number that means the wish, however many variants surround it.
        // The text "1" and the flag true could both be converted to 1, so their rows require the
        // type to be checked before the value.
        QTest::newRow("higher") << QVariant(uint(1)) << true;
        QTest::newRow("no preference") << QVariant(uint(0)) << false;
        QTest::newRow("unknown number") << QVariant(uint(2)) << false;
        QTest::newRow("wrapped twice") << wrapped(QVariant(uint(1)), 2) << true;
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
        SettingsPortal fake;
        // Set before the client starts, so the first answer already carries the wish.
        fake.contrast = 1;
        QDBusConnection service = publish(fake, QStringLiteral("portal-current"));

        // The client gets its own connection, so the calls and signals really travel over the bus.
        ContrastPortal portal(m_bus->connect(QStringLiteral("client-current")));
        QSignalSpy changes(&portal, &ContrastPortal::higherContrastChanged);
        portal.start();
        // start() does not wait for the reply: until the event loop delivers it, the portal
        // reports no wish.
        QVERIFY(!portal.isHigherContrast());
        QVERIFY(waitUntil([&] { return changes.count() == 1; }));
        QVERIFY(portal.isHigherContrast());
        // One ReadOne call is enough at start; the later value arrives through the signal.
        QCOMPARE(fake.readOnes, 1);

        // The first two signals each name a different setting: one shares the namespace but not
        // the key, the other the key but not the namespace. The third names the contrast setting
        // itself.
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        fake.change(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("contrast"), 0);
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), 0);
        QVERIFY(waitUntil([&] { return changes.count() == 2; }));
        QVERIFY(!portal.isHigherContrast());
        // The second emission, index 1, announces the step from 1 to 0, so its argument is false.
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        unpublish(service);
    }

    void anOlderPortalIsAskedWithRead()
    {
        // This fake has no ReadOne method, so a call to it comes back as an error. The wish can be
        // learned only from Read, and only if both variant layers are removed.
        OldSettingsPortal fake;
        fake.contrast = 1;
        QDBusConnection service = publish(fake, QStringLiteral("portal-old"));

        ContrastPortal portal(m_bus->connect(QStringLiteral("client-old")));
        QSignalSpy changes(&portal, &ContrastPortal::higherContrastChanged);
        portal.start();
        QVERIFY(waitUntil([&] { return changes.count() == 1; }));
        QVERIFY(portal.isHigherContrast());
        unpublish(service);
    }

    void withoutAPortalThereIsNoWish()
    {
        // Nobody owns the portal's name on this bus at this point, since the earlier tests have
        // withdrawn theirs.
        ContrastPortal portal(m_bus->connect(QStringLiteral("client-alone")));
        QSignalSpy changes(&portal, &ContrastPortal::higherContrastChanged);
        portal.start();
        // Leaves time for an error reply to come in. The wish was false from the beginning, so a
        // failed read must not announce a change.
        QTest::qWait(50);
        QVERIFY(!portal.isHigherContrast());
        QCOMPARE(changes.count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_ContrastPortal)
#include "tst_ContrastPortal.moc"
