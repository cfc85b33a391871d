#include "UI/Menubar/StatusItem/TrayStatusItem.h"

#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "support/PrivateSessionBus.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using P = StatusItemPresentation;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)
Q_DECLARE_METATYPE(std::chrono::seconds)

namespace {

struct Click {
    StatusItemClick click;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

// Which tray the item lands in, and what it does with clicks and the status menu. The
// D-Bus side as a panel sees it is in tst_TrayStatusItemDesktop.
class TestTrayStatusItem : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<VirtualClock> m_clock;
    std::shared_ptr<StatusItemRenderer> m_renderer;
    QString m_panelConnection;
    int m_connections = 0;

    TrayStatusItem::Options options(bool x11Tray = false)
    {
        TrayStatusItem::Options o;
        o.bus = m_bus->connect(QStringLiteral("item-%1").arg(m_connections++));
        o.x11TrayPresent = [x11Tray] { return x11Tray; };
        o.scheduler = m_clock->scheduler();
        o.x11TrayCheck = 5s;
        o.onX11 = true;
        o.darkPanel = [] { return true; };
        o.renderer = m_renderer;
        return o;
    }

    // A panel's watcher taking its name; the name is all the item looks for.
    void startPanel()
    {
        m_panelConnection = QStringLiteral("panel-%1").arg(m_connections++);
        QDBusConnection panel = m_bus->connect(m_panelConnection);
        QVERIFY(panel.registerService(QString::fromLatin1(TrayStatusItem::kWatcherService)));
    }

private slots:
    void initTestCase() { m_renderer = std::make_shared<StatusItemRenderer>(std::nullopt); }

    void init()
    {
        m_bus = std::make_unique<PrivateSessionBus>();
        if (!m_bus->isRunning())
            QSKIP(qPrintable(m_bus->skipReason()));
        m_clock = std::make_unique<VirtualClock>();
    }

    void cleanup()
    {
        m_clock.reset();
        m_bus.reset();
    }

    void panelPresentAtStartGetsTheIconAtOnce()
    {
        startPanel();
        TrayStatusItem item(options());
        QVERIFY(item.trayIcon());
        QVERIFY(item.usesStatusNotifier());
        QCOMPARE(item.trayIcon()->contextMenu() != nullptr, true);
    }

    void x11TrayAtStartGetsAnX11Icon()
    {
        TrayStatusItem item(options(true));
        QVERIFY(item.trayIcon());
        QVERIFY(!item.usesStatusNotifier());
        // The X11 tray opens a context menu on its own and reports the click as well.
        QVERIFY(!item.trayIcon()->contextMenu());
    }

    // Started before the panel: nothing is made until the watcher appears, and then the
    // icon carries what was applied meanwhile.
    void panelAppearingLaterGetsTheIcon()
    {
        TrayStatusItem item(options());
        QSignalSpy created(&item, &TrayStatusItem::trayIconCreated);
        QVERIFY(!item.trayIcon());
        item.apply(P::badged(P::timer(QStringLiteral("12:34"))));
        item.setVisible(true);
        m_clock->advance(10s);
        QVERIFY(!item.trayIcon());

        startPanel();
        QVERIFY(created.wait(int(kWaitLimit.count())));
        QVERIFY(item.trayIcon());
        QVERIFY(item.usesStatusNotifier());
        QCOMPARE(item.trayIcon()->toolTip(),
                 QStringLiteral("Wendelbrook\n12 minutes 34 seconds left, update available"));
        QCOMPARE(item.trayIcon()->icon().cacheKey(), item.currentIcon().cacheKey());
        QVERIFY(item.trayIcon()->isVisible());
        // The wait is over: no second icon when its time comes.
        m_clock->advance(60s);
        QCOMPARE(created.size(), 1);
    }

    // An X11 tray that comes later, however late, is found and gets the icon.
    void anX11TrayThatComesLaterGetsTheIcon()
    {
        TrayStatusItem::Options o = options();
        auto trayThere = std::make_shared<bool>(false);
        o.x11TrayPresent = [trayThere] { return *trayThere; };
        TrayStatusItem item(o);
        item.setVisible(true);
        m_clock->advance(600s);
        QVERIFY(!item.trayIcon());
        *trayThere = true;
        m_clock->advance(5s);
        QVERIFY(item.trayIcon());
        QVERIFY(!item.usesStatusNotifier());
        QVERIFY(item.isVisible());
    }

    // A panel's watcher that comes long after the start (a desktop's tray extension turned on
    // in the afternoon) still gets the item: no icon was made for a tray that was not there,
    // which would have fixed the process on the X11 protocol for good.
    void aPanelLongAfterTheStartGetsTheIcon_data()
    {
        QTest::addColumn<bool>("onX11");
        QTest::newRow("on X11") << true;
        QTest::newRow("off X11") << false;
    }
    void aPanelLongAfterTheStartGetsTheIcon()
    {
        QFETCH(bool, onX11);
        TrayStatusItem::Options o = options();
        o.onX11 = onX11;
        TrayStatusItem item(o);
        QSignalSpy created(&item, &TrayStatusItem::trayIconCreated);
        item.setVisible(true);
        m_clock->advance(600s);
        QVERIFY(!item.trayIcon());

        startPanel();
        QVERIFY(created.wait(int(kWaitLimit.count())));
        QVERIFY(item.usesStatusNotifier());
        QVERIFY(item.trayIcon()->isVisible());
    }

    // Shown means a tray took it: Qt's X11 icon made without any tray shows nothing.
    void visibleOnlyInATray_data()
    {
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("x11Tray");
        QTest::addColumn<std::chrono::seconds>("after");
        QTest::addColumn<bool>("visible");
        QTest::newRow("a panel's watcher") << true << false << 0s << true;
        QTest::newRow("an X11 tray") << false << true << 0s << true;
        QTest::newRow("no tray, still waiting") << false << false << 10s << false;
        QTest::newRow("no tray long after the start") << false << false << 600s << false;
    }
    void visibleOnlyInATray()
    {
        QFETCH(bool, panel);
        QFETCH(bool, x11Tray);
        QFETCH(std::chrono::seconds, after);
        QFETCH(bool, visible);
        if (panel)
            startPanel();
        TrayStatusItem item(options(x11Tray));
        item.setVisible(true);
        m_clock->advance(after);
        QCOMPARE(item.isVisible(), visible);
    }

    void appliesIconAndToolTip()
    {
        startPanel();
        TrayStatusItem item(options());
        item.apply(P::onBreak(P::ring(0.5)));
        QCOMPARE(item.currentToolTip(), QStringLiteral("Wendelbrook\nBreak 50 percent done"));
        QCOMPARE(item.trayIcon()->toolTip(), item.currentToolTip());
        QCOMPARE(item.trayIcon()->icon().cacheKey(), m_renderer->ringIcon(0.5, true, true).cacheKey());
        item.apply(P::logo());
        QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Wendelbrook"));
    }

    void followsThePanelAppearance()
    {
        bool dark = true;
        TrayStatusItem::Options o = options(true);
        o.darkPanel = [&dark] { return dark; };
        TrayStatusItem item(o);
        const P countdown = P::timer(QStringLiteral("25:00"));
        item.apply(countdown);
        const auto shown = [&] {
            return item.trayIcon()->icon().pixmap(22).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        QCOMPARE(shown(), m_renderer->image(countdown, true, 22).convertToFormat(QImage::Format_ARGB32));
        dark = false;
        ThemeNotifier::shared().post();
        QCOMPARE(shown(), m_renderer->image(countdown, false, 22).convertToFormat(QImage::Format_ARGB32));
    }

    // No host says what its panel looks like: the theme's appearance is only a guess, and
    // the icon is drawn to read on either panel.
    void withoutTheHostsWordTheThemeIsAGuess()
    {
        TrayStatusItem::Options o = options(true);
        o.darkPanel = nullptr;
        AppTheme::setCurrent(AppTheme(false));
        TrayStatusItem item(o);
        const P countdown = P::timer(QStringLiteral("25:00"));
        item.apply(countdown);
        const auto shown = [&] {
            return item.trayIcon()->icon().pixmap(22).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        using Panel = StatusItemRenderer::Panel;
        QCOMPARE(shown(), m_renderer->image(countdown, Panel{false, true}, 22).convertToFormat(QImage::Format_ARGB32));
        AppTheme::setCurrent(AppTheme(true));
        ThemeNotifier::shared().post();
        QCOMPARE(shown(), m_renderer->image(countdown, Panel{true, true}, 22).convertToFormat(QImage::Format_ARGB32));
        AppTheme::setCurrent(AppTheme(false));
    }

    // The ring's step changes every 3 degrees; in between the host is not sent the icon again.
    void sameRingStepIsNotSentAgain()
    {
        TrayStatusItem item(options(true));
        item.apply(P::ring(0.5));
        const qint64 first = item.trayIcon()->icon().cacheKey();
        item.apply(P::ring(0.503));
        QCOMPARE(item.trayIcon()->icon().cacheKey(), first);
        item.apply(P::ring(0.51));
        QVERIFY(item.trayIcon()->icon().cacheKey() != first);
    }

    void clicks_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<int>("expected"); // -1: nothing
        QTest::newRow("left click") << QSystemTrayIcon::Trigger << int(StatusItemClick::Primary);
        QTest::newRow("context request") << QSystemTrayIcon::Context << int(StatusItemClick::Secondary);
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << -1;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << -1;
    }
    void clicks()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, expected);
        TrayStatusItem item(options(true));
        std::vector<Click> clicks;
        item.setClickHandler([&](StatusItemClick c, Qt::KeyboardModifiers m) { clicks.push_back({c, m}); });
        emit item.trayIcon()->activated(reason);
        if (expected < 0) {
            QVERIFY(clicks.empty());
        } else {
            QCOMPARE(clicks.size(), std::size_t(1));
            QCOMPARE(int(clicks[0].click), expected);
        }
    }

    // A StatusNotifierItem host asks for the menu to be brought up to date before it shows
    // it: that is the right click. The menu the controller pops up then becomes the host's,
    // and its actions outlive the caller's menu until the next time.
    void hostMenuIsBuiltEachTimeItOpens()
    {
        startPanel();
        TrayStatusItem item(options());
        QMenu *hostMenu = item.trayIcon()->contextMenu();
        QVERIFY(hostMenu);
        int built = 0;
        int quits = 0;
        QPointer<QAction> firstQuit;
        item.setClickHandler([&](StatusItemClick click, Qt::KeyboardModifiers) {
            QCOMPARE(click, StatusItemClick::Secondary);
            ++built;
            auto menu = std::make_unique<QMenu>();
            menu->addAction(QStringLiteral("Open Wendelbrook"));
            menu->addSeparator();
            QAction *quit = menu->addAction(QStringLiteral("Quit %1").arg(built));
            connect(quit, &QAction::triggered, [&] { ++quits; });
            if (!firstQuit)
                firstQuit = quit;
            item.popUpMenu(*menu);
        });

        emit hostMenu->aboutToShow();
        QCOMPARE(built, 1);
        QCOMPARE(hostMenu->actions().size(), 3);
        QCOMPARE(hostMenu->actions().at(2)->text(), QStringLiteral("Quit 1"));
        QVERIFY(hostMenu->actions().at(1)->isSeparator());
        hostMenu->actions().at(2)->trigger();
        QCOMPARE(quits, 1);

        emit hostMenu->aboutToShow();
        QCOMPARE(built, 2);
        QCOMPARE(hostMenu->actions().size(), 3);
        QCOMPARE(hostMenu->actions().at(2)->text(), QStringLiteral("Quit 2"));
        QVERIFY(!firstQuit); // the previous menu's actions are gone
    }

    // Outside a host's refresh (an X11 tray, or a host that only sends the context request),
    // the menu opens at the pointer and the call returns when it closes.
    void menuOpensAtThePointerOtherwise()
    {
        TrayStatusItem item(options(true));
        QMenu menu;
        menu.addAction(QStringLiteral("Quit"));
        bool shown = false;
        connect(&menu, &QMenu::aboutToShow, [&] {
            shown = true;
            QMetaObject::invokeMethod(&menu, &QMenu::close, Qt::QueuedConnection);
        });
        item.popUpMenu(menu);
        QVERIFY(shown);
        QVERIFY(!menu.isVisible());
    }

    void visibilityIsKept()
    {
        TrayStatusItem item(options(true));
        QVERIFY(!item.isVisible());
        item.setVisible(true);
        QVERIFY(item.isVisible());
        QVERIFY(item.trayIcon()->isVisible());
        // Offscreen (and on StatusNotifierItem hosts) no tray tells where the item is.
        QCOMPARE(item.frameOnScreen(), std::nullopt);
        item.setVisible(false);
        QVERIFY(!item.trayIcon()->isVisible());
    }
};

QTEST_MAIN(TestTrayStatusItem)
#include "tst_TrayStatusItem.moc"
