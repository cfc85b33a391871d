/*
 * Runs the portal client against a fake settings service on a private session bus: decoding of the
 * value, the read at start, the change signals, and the state when nobody answers. The last test
 * puts a theme follower on top, so a changed setting travels from the fake over the bus to the
 * client, on to the current theme and out as a notifier post. The bus is shared, so connections
 * take names of their own and a published fake is taken off at the end of its test. Answers arrive
 * through the event loop, which is why state is read after waiting for a signal count.
 */
#include "Platform/Desktop/ColorSchemePortal.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeFollower.h"
#include "UI/Theme/ThemeNotifier.h"

#include "support/FakeSettingsPortal.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The enum travels in QVariants here, as a column of the test table and as the recorded argument
// of a signal.
Q_DECLARE_METATYPE(ColorScheme)

namespace {

QPalette paletteWithWindow(QRgb window)
{
    QPalette palette;
    // Without a group argument the colour is set for all colour groups. fromRgb() ignores alpha,
    // so 0xEFEFEF, whose alpha byte is 0, still gives an opaque colour.
    palette.setColor(QPalette::Window, QColor::fromRgb(window));
    return palette;
}

} // namespace

class TestColorSchemePortal : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ColorScheme>();
        m_bus = std::make_unique<PrivateSessionBus>();
    }

    void init()
    {
        // init() runs before each test function and each data row, so without a bus the decoding
        // rows are skipped as well, though they make no call.
        if (!m_bus->isRunning())
            QSKIP(qPrintable(m_bus->skipReason()));
    }

    void cleanupTestCase() { m_bus.reset(); }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ColorScheme>("expected");
        QTest::newRow("dark") << QVariant(uint(1)) << ColorScheme::PreferDark;
        QTest::newRow("light") << QVariant(uint(2)) << ColorScheme::PreferLight;
        QTest::newRow("no preference") << QVariant(uint(0)) << ColorScheme::NoPreference;
        QTest::newRow("unknown number") << QVariant(uint(7)) << ColorScheme::NoPreference;
        // A signed 1 is read like the unsigned one, but there is no general conversion to a
        // number: the text "1" and the flag true below would both convert to 1 and must still give
        // no preference.
        QTest::newRow("signed dark") << QVariant(int(1)) << ColorScheme::PreferDark;
        // Wrapping must not change the meaning: 2 inside one layer is light, 1 inside three layers
        // is dark.
        QTest::newRow("wrapped once") << FakeSettingsPortal::wrapped(QVariant(uint(2)), 1) << ColorScheme::PreferLight;
        QTest::newRow("wrapped three times")
            << FakeSettingsPortal::wrapped(QVariant(uint(1)), 3) << ColorScheme::PreferDark;
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << ColorScheme::NoPreference;
        QTest::newRow("flag") << QVariant(true) << ColorScheme::NoPreference;
        QTest::newRow("nothing") << QVariant() << ColorScheme::NoPreference;
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(ColorScheme, expected);
        QCOMPARE(ColorSchemePortal::fromPortalValue(value), expected);
    }

    void readsAtStartThenFollowsChangesOfItsOwnKey()
    {
        FakeSettingsPortal fake(QString::fromLatin1(ColorSchemePortal::kNamespace),
                                QString::fromLatin1(ColorSchemePortal::kKey));
        // Set before publishing, so that the read made by start() finds 1, which means dark.
        fake.value = 1;
        QVERIFY(fake.publish(*m_bus, QStringLiteral("portal-follow")));

        ColorSchemePortal portal(m_bus->connect(QStringLiteral("client-follow")));
        // The spy has to exist before start(), or the change brought by the first answer could go
        // uncounted.
        QSignalSpy changes(&portal, &ColorSchemePortal::colorSchemeChanged);
        portal.start();
        QCOMPARE(portal.colorScheme(), ColorScheme::NoPreference); // the answer comes later
        QVERIFY(waitUntil([&] { return changes.count() == 1; }));
        QCOMPARE(portal.colorScheme(), ColorScheme::PreferDark);

        // Other settings, and other keys of the same namespace, are not ours.
        fake.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 2);
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QVERIFY(waitUntil([&] { return changes.count() == 2; }));
        QCOMPARE(changes.at(1).at(0).value<ColorScheme>(), ColorScheme::PreferLight);
        QCOMPARE(portal.colorScheme(), ColorScheme::PreferLight);

        // The same value again is no change.
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        // Sent right behind the repeated 2 to show that the repeat was silent. The three changes
        // are 1, 2 and 0; a repeat that counted would make them four, or leave the scheme at light
        // when the count reaches 3.
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        QVERIFY(waitUntil([&] { return changes.count() == 3; }));
        QCOMPARE(portal.colorScheme(), ColorScheme::NoPreference);
        // One read serves the whole test: the later values come with the change signals and are
        // not asked for again.
        QCOMPARE(fake.reads, 1);
        // The next test requires that nobody owns the service name on this shared bus.
        fake.unpublish();
    }

    void withoutPortalThePreferenceStaysOpen()
    {
        ColorSchemePortal portal(m_bus->connect(QStringLiteral("client-alone")));
        QSignalSpy changes(&portal, &ColorSchemePortal::colorSchemeChanged);
        // Checks the premise first: with an owner on the bus, the call might be answered and the
        // awaited error would not come.
        QDBusConnection probe = m_bus->connect(QStringLiteral("probe-alone"));
        QVERIFY(!probe.interface()->isServiceRegistered(QString::fromLatin1(SettingsPortalKey::kService)).value());
        // Capturing starts before the call is made. The debug line is the sign that the call has
        // failed, since no change is signalled; without waiting for it, the checks at the end
        // would pass before anything had come back.
        LogCapture log;
        portal.start();
        // The refused call comes back as an error, which is all the answer there is.
        QVERIFY(waitUntil([&] { return !log.texts(QStringLiteral("theme"), Logger::LogLevel::Debug).isEmpty(); }));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(portal.colorScheme(), ColorScheme::NoPreference);
    }

    void themeFollowsTheDesktopAndPostsOncePerChange()
    {
        FakeSettingsPortal fake(QString::fromLatin1(ColorSchemePortal::kNamespace),
                                QString::fromLatin1(ColorSchemePortal::kKey));
        fake.value = 0;
        QVERIFY(fake.publish(*m_bus, QStringLiteral("portal-theme")));

        ColorSchemePortal portal(m_bus->connect(QStringLiteral("client-theme")));
        // With no stated preference the palette decides: a light window colour.
        ThemeFollower follower(portal, [] { return paletteWithWindow(0xEFEFEF); });
        QSignalSpy posts(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange);
        // Starts from dark, the opposite of what the light palette calls for, so that a light
        // theme afterwards proves that applyAtLaunch() set it.
        AppTheme::setCurrent(AppTheme(true));
        follower.applyAtLaunch();
        QCOMPARE(AppTheme::current().isDark, false);
        QCOMPARE(posts.count(), 0); // nothing is on screen at launch

        QSignalSpy changes(&portal, &ColorSchemePortal::colorSchemeChanged);
        portal.start();
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QVERIFY(waitUntil([&] { return posts.count() == 1; }));
        QCOMPARE(AppTheme::current(), AppTheme(true));

        // Dark to "no preference" over a light palette is a change back to light; a
        // stated light preference after that is no change of darkness and posts nothing.
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        QVERIFY(waitUntil([&] { return posts.count() == 2; }));
        QCOMPARE(AppTheme::current().isDark, false);
        // The next value causes no post, so there is none to wait for. The portal's own signal
        // tells that it has arrived, counted from the changes seen so far.
        const int changesBefore = changes.count();
        fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QVERIFY(waitUntil([&] { return changes.count() == changesBefore + 1; }));
        QCOMPARE(posts.count(), 2);
        fake.unpublish();
    }
};

// The GUI form of main, since a default QPalette starts from the application's palette.
QTEST_MAIN(TestColorSchemePortal)
#include "tst_ColorSchemePortal.moc"
