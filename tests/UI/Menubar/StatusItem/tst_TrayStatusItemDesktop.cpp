/*
 * Drives one TrayStatusItem from the far side of the session bus: a fake watcher accepts its
 * registration, and a probe then reads its pixmaps, tooltip and menu and sends it clicks.
 * initTestCase builds watcher, renderer, item and probe once and in that order, and the tests
 * share them. State therefore carries over from test to test, so each one applies the presentation
 * it checks, and a test that swaps the click handler puts the recording one back at its end. The
 * whole run is skipped unless Qt uses the xcb platform and the resources variable is set.
 */
#include "UI/Menubar/StatusItem/TrayStatusItem.h"

#include "Config/ResourceBundle.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/FontRegistration.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/StatusNotifierItemProbe.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using P = StatusItemPresentation;
using Pomo = StatusItemPresentation::Pomo;

// Lets the data table of statesAsTheHostShowsThem carry Pomo values through addColumn and QFETCH.
Q_DECLARE_METATYPE(StatusItemPresentation::Pomo)

namespace {

// Depends on the environment variable being set; initTestCase checks that before the first call,
// as an unset one would give a path directly under the root.
QDir bundle()
{
    return QDir(qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES") + QLatin1Char('/') + ResourceBundle::bundleName());
}

// Each channel may differ by the tolerance: at 20, a red of 13 is matched by 0 to 33. The alpha
// test applies to the first colour only, so pass the sampled pixel first; it keeps faint or
// transparent pixels from matching on their colour values alone.
bool isNear(const QColor &a, const QColor &b, int tolerance = 20)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 200;
}

// A null image has no rows and gives 0.
int countNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += isNear(image.pixelColor(x, y), colour) ? 1 : 0;
    return count;
}

} // namespace

// The tray item as a desktop panel sees it: registered with the panel's watcher on the
// session bus, read back and clicked over D-Bus.
class TestTrayStatusItemDesktop : public QObject {
    Q_OBJECT

    FakeStatusNotifierWatcher m_watcher;
    std::unique_ptr<TrayStatusItem> m_item;
    // Handed to the item as well, so the expected images are drawn with the same fonts and
    // resources as the ones the host receives.
    std::shared_ptr<StatusItemRenderer> m_renderer;
    std::unique_ptr<StatusNotifierItemProbe> m_host;
    // Filled by the recording handler set in initTestCase and emptied by init before each test.
    std::vector<StatusItemClick> m_clicks;

    // Goes through P::make, so the tests also cover how a Pomo, a style and the flags become a
    // presentation. The activity state is Active throughout.
    void show(const Pomo &pomo, TrayStyle style, bool update = false, bool friendFocusing = false, bool shared = false,
              bool onBreak = false)
    {
        m_item->apply(P::make(ActivityState::Active, pomo, style, update, friendFocusing, shared, onBreak));
    }

    // Gives a null image when the host got no pixmap, which the callers' comparisons then have to
    // catch.
    QImage iconAt(int size)
    {
        const std::optional<QImage> image = m_host->iconPixmap(size);
        return image.value_or(QImage());
    }

private slots:
    void initTestCase()
    {
        // A skip here skips every test of the class, not just this function.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs QT_QPA_PLATFORM=xcb under xvfb-run and dbus-run-session (run through ctest)");
        if (qEnvironmentVariableIsEmpty("WENDELBROOK_TEST_RESOURCES"))
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        FontRegistration::registerFonts(FontRegistration::fontsURL(bundle()));
        // The watcher has to own its name before the item is made: the item is expected to have
        // chosen the StatusNotifier protocol as soon as its constructor returns.
        QVERIFY(m_watcher.start());

        m_renderer = std::make_shared<StatusItemRenderer>(bundle());
        TrayStatusItem::Options options;
        // Fixed to dark, so that expected images can be drawn with the same value whatever the
        // theme is.
        options.darkPanel = [] { return true; };
        options.renderer = m_renderer;
        m_item = std::make_unique<TrayStatusItem>(options);
        QVERIFY(m_item->usesStatusNotifier());
        m_item->setClickHandler([this](StatusItemClick click, Qt::KeyboardModifiers) { m_clicks.push_back(click); });
        show(Pomo::running(1500, 1500), TrayStyle::Countdown);
        m_item->setVisible(true);

        // An empty name means nothing registered in time; the probe needs the name to address the
        // item.
        const QString service = m_watcher.waitForItem();
        QVERIFY2(!service.isEmpty(), "the tray item never registered with the panel");
        m_host = std::make_unique<StatusNotifierItemProbe>(service);
    }

    // The probe goes before the item it talks to, and both before the watcher, which lives as long
    // as the test object. Resetting an empty pointer does nothing, so this also holds after an
    // early stop in initTestCase.
    void cleanupTestCase()
    {
        m_host.reset();
        m_item.reset();
    }

    void init() { m_clicks.clear(); }

    void offersSquarePixmapsAndTheSpokenToolTip()
    {
        show(Pomo::running(1500, 1500), TrayStyle::Countdown);
        const QList<QImage> pixmaps = m_host->iconPixmaps();
        QVERIFY2(!pixmaps.isEmpty(), qPrintable(m_host->lastError()));
        QList<int> widths;
        for (const QImage &image : pixmaps) {
            QCOMPARE(image.width(), image.height());
            widths << image.width();
        }
        // 22 and 64 are the sizes the pixel checks in the other tests ask for.
        QVERIFY(widths.contains(22));
        QVERIFY(widths.contains(64));
        // The host gets exactly what was drawn for its size.
        QCOMPARE(iconAt(22), m_renderer->image(P::timer("25:00"), true, 22).convertToFormat(QImage::Format_ARGB32));

        const auto tip = m_host->toolTip();
        QVERIFY(tip);
        QCOMPARE(tip->title, QStringLiteral("Wendelbrook\n25 minutes left"));
    }

    void countdownPixelsChangeEachSecond()
    {
        QImage previous;
        // These must read 24:59, 24:58 and 24:57, with fractions cut off: 1499.9 shown as 25:00
        // would change the minutes and fail the check on the upper 11 rows.
        for (double remaining : {1499.9, 1498.2, 1497.0}) {
            show(Pomo::running(remaining, 1500), TrayStyle::Countdown);
            const QImage now = iconAt(22);
            QVERIFY(!now.isNull());
            if (!previous.isNull()) {
                QVERIFY(now != previous);
                // Minutes on top stay put; the seconds below tick.
                QCOMPARE(now.copy(0, 0, 22, 11), previous.copy(0, 0, 22, 11));
            }
            previous = now;
        }
        QCOMPARE(m_host->toolTip()->title, QStringLiteral("Wendelbrook\n24 minutes 57 seconds left"));
    }

    void ringGrows()
    {
        // Starts below zero because the first ring, with nothing elapsed, may have no filled pixel
        // at all.
        int previous = -1;
        // Elapsed shares of 0, 20, 50 and 100 percent. Each must fill strictly more pixels than
        // the one before, so a missing icon, counted as 0, fails at the second step at the latest.
        for (double remaining : {1500.0, 1200.0, 750.0, 0.0}) {
            show(Pomo::running(remaining, 1500), TrayStyle::Ring);
            const int filled = countNear(iconAt(64), QColor(13, 148, 136));
            QVERIFY2(filled > previous, qPrintable(QString::number(remaining)));
            previous = filled;
        }
        QCOMPARE(m_host->toolTip()->title, QStringLiteral("Wendelbrook\nSession 100 percent done"));
    }

    void statesAsTheHostShowsThem_data()
    {
        QTest::addColumn<Pomo>("pomo");
        QTest::addColumn<TrayStyle::Value>("style");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("friendFocusing");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("onBreak");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("badge");

        const Pomo running = Pomo::running(299, 300);
        // The friend flag is set but not spoken: a running timer takes precedence over it.
        QTest::newRow("countdown with every flag")
            << running << TrayStyle::Countdown << true << true << true << true
            << "Wendelbrook\nBreak, 4 minutes 59 seconds left, shared session, update available" << true;
        // With no timer running, the break and shared flags drop out and the friend is spoken
        // instead. The badge follows the update flag alone, here as in the other rows.
        QTest::newRow("stopped with every flag")
            << Pomo::stopped() << TrayStyle::Countdown << true << true << true << true
            << "Wendelbrook\nA friend is focusing, update available" << true;
        QTest::newRow("countdown, update waiting")
            << Pomo::running(1500, 1500) << TrayStyle::Countdown << true << false << false << false
            << "Wendelbrook\n25 minutes left, update available" << true;
        QTest::newRow("ring") << Pomo::running(750, 1500) << TrayStyle::Ring << false << false << false << false
                              << "Wendelbrook\nSession 50 percent done" << false;
        QTest::newRow("break ring") << Pomo::running(150, 300) << TrayStyle::Ring << false << false << false << true
                                    << "Wendelbrook\nBreak 50 percent done" << false;
        QTest::newRow("shared ring") << Pomo::running(150, 300) << TrayStyle::Ring << false << false << true << false
                                     << "Wendelbrook\nSession 50 percent done, shared session" << false;
        QTest::newRow("nothing running") << Pomo::completed() << TrayStyle::Ring << false << false << false << false
                                         << "Wendelbrook" << false;
    }
    void statesAsTheHostShowsThem()
    {
        QFETCH(Pomo, pomo);
        QFETCH(TrayStyle::Value, style);
        QFETCH(bool, update);
        QFETCH(bool, friendFocusing);
        QFETCH(bool, shared);
        QFETCH(bool, onBreak);
        QFETCH(QString, toolTip);
        QFETCH(bool, badge);
        show(pomo, style, update, friendFocusing, shared, onBreak);
        QCOMPARE(m_host->toolTip()->title, toolTip);
        for (int size : {22, 64}) {
            const QImage image = iconAt(size);
            const double unit = size / 22.0; // the icon's grid is 22 units
            // A point inside the badge, scaled from the grid: (19, 3) at size 22, and (55, 8) at
            // size 64, where a unit is about 2.9 pixels. Rows without a badge must not show its
            // colour there.
            const QColor corner = image.pixelColor(int(19 * unit), int(3 * unit));
            QCOMPARE(isNear(corner, StatusItemRenderer::badgeFill()), badge);
        }
    }

    // Nothing waits between the calls and the check, so both clicks must have reached the handler,
    // in this order, by the time the calls return.
    void hostClicks()
    {
        QVERIFY(m_host->activate(10, 10));
        QVERIFY(m_host->contextMenu(10, 10));
        QCOMPARE(m_clicks, (std::vector<StatusItemClick>{StatusItemClick::Primary, StatusItemClick::Secondary}));
    }

    // Ctrl+W closes a window of ours and its Ctrl is let go over another window: Qt never sees
    // the release. The host's next click must still be a plain click, not Ctrl and a click
    // (the status menu instead of the dropdown).
    void aClickAfterCtrlWasLetGoElsewhereIsPlain()
    {
        const auto xdotool = [](const QStringList &args) {
            return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
        };
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool (scripts/install-deps.sh installs it)");
        // xdotool's keys go to the focused X11 window, so Qt learns of Ctrl only through a real
        // window of this process.
        auto window = std::make_unique<QRasterWindow>();
        window->resize(120, 80);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())}));
        // Qt reads the modifiers off the next key's state, as off the W of Ctrl+W.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("x")}));
        // A failing check returns from the function at once; the guard then still lets Ctrl go,
        // which would otherwise stay down on the X server for later tests.
        const auto releaseCtrl = qScopeGuard([&] { xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}); });
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier),
                                 int(kWaitLimit.count()));
        // The window must be gone before the keyup below, or Qt would receive the release and
        // clear its modifier.
        window.reset();
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
        // Leaves time for a release event to arrive, so that the next check does not pass merely
        // by being early.
        QTest::qWait(100);
        QVERIFY2(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier),
                 "Qt saw Ctrl let go: the stale state this checks was not made");

        std::vector<Qt::KeyboardModifiers> told;
        m_item->setClickHandler([&told](StatusItemClick, Qt::KeyboardModifiers held) { told.push_back(held); });
        QVERIFY(m_host->activate(10, 10));
        // Put back ahead of the checks, which return on failure: the handler above refers to a
        // local vector.
        m_item->setClickHandler([this](StatusItemClick click, Qt::KeyboardModifiers) { m_clicks.push_back(click); });
        QCOMPARE(told.size(), std::size_t(1));
        QVERIFY(!told.front().testFlag(Qt::ControlModifier));
    }

    // A host shows the exported menu itself; it is built when the host opens it, and its
    // rows fire their actions.
    void statusMenuOverDBusMenu()
    {
        int built = 0;
        QStringList fired;
        m_item->setClickHandler([&](StatusItemClick click, Qt::KeyboardModifiers) {
            QCOMPARE(click, StatusItemClick::Secondary);
            ++built;
            QMenu menu;
            for (const QString &title :
                 {QStringLiteral("Open Wendelbrook"), QString(), QStringLiteral("Settings…"), QStringLiteral("Quit")}) {
                if (title.isEmpty()) {
                    menu.addSeparator();
                    continue;
                }
                QAction *action = menu.addAction(title);
                connect(action, &QAction::triggered, this, [&fired, title] { fired << title; });
            }
            // The menu dies when this handler returns, yet its actions are triggered later over
            // D-Bus, so popUpMenu has to keep them alive beyond it.
            m_item->popUpMenu(menu);
        });

        const auto layout = m_host->openMenu();
        QVERIFY2(layout, qPrintable(m_host->lastError()));
        QCOMPARE(built, 1);
        QCOMPARE(layout->labels(), (QStringList{"Open Wendelbrook", "-", "Settings…", "Quit"}));
        // Points into the layout, and its id belongs to this opening of the menu; the click
        // therefore comes before the menu is opened again.
        const StatusNotifierItemProbe::MenuItem *quit = layout->find(QStringLiteral("Quit"));
        QVERIFY(quit);
        QVERIFY(m_host->clickMenuItem(quit->id));
        // The action may fire only after the click call has returned, so the event loop runs until
        // it does.
        QVERIFY(QTest::qWaitFor([&] { return !fired.isEmpty(); }, int(kWaitLimit.count())));
        QCOMPARE(fired, QStringList{"Quit"});

        // Opened again, it is built again.
        QVERIFY(m_host->openMenu());
        QCOMPARE(built, 2);
        // The handler above refers to locals of this test and must not outlive it.
        m_item->setClickHandler([this](StatusItemClick click, Qt::KeyboardModifiers) { m_clicks.push_back(click); });
    }

    // A panel that restarts gets the item again without a new icon.
    void panelRestart()
    {
        QSignalSpy created(m_item.get(), &TrayStatusItem::trayIconCreated);
        m_watcher.stop();
        QVERIFY(m_watcher.start());
        const QString service = m_watcher.waitForItem();
        QVERIFY(!service.isEmpty());
        QCOMPARE(created.size(), 0);
        // A probe of its own, on the name from the new registration; m_host still has the one from
        // the first.
        StatusNotifierItemProbe host(service);
        // Applied after the restart, to show that later changes reach the new panel too. 60
        // seconds are spoken as a singular minute, with no seconds part.
        show(Pomo::running(60, 300), TrayStyle::Countdown, false, false, false, true);
        QCOMPARE(host.toolTip()->title, QStringLiteral("Wendelbrook\nBreak, 1 minute left"));
    }
};

QTEST_MAIN(TestTrayStatusItemDesktop)
#include "tst_TrayStatusItemDesktop.moc"
