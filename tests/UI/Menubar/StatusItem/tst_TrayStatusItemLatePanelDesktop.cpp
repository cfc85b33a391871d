#include "UI/Menubar/StatusItem/TrayStatusItem.h"

#include "support/FakeStatusNotifierWatcher.h"
#include "support/StatusNotifierItemProbe.h"
#include "support/VirtualClock.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using P = StatusItemPresentation;
using namespace std::chrono_literals;

// Started at login before the panel: Qt chooses the tray protocol once per process, so
// this needs a process in which no tray icon was made before the panel came. The real X11
// display has no tray either, so only the panel's watcher can bring the item up.
class TestTrayStatusItemLatePanelDesktop : public QObject {
    Q_OBJECT

private slots:
    void itemReachesAPanelThatStartsLater()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs QT_QPA_PLATFORM=xcb under xvfb-run and dbus-run-session (run through ctest)");
        VirtualClock clock;
        TrayStatusItem::Options options;
        options.scheduler = clock.scheduler();
        options.darkPanel = [] { return false; };
        options.renderer = std::make_shared<StatusItemRenderer>(std::nullopt);
        TrayStatusItem item(options);
        QVERIFY(!item.trayIcon());

        const P presentation = P::badged(P::shared(P::onBreak(P::timer(QStringLiteral("04:59")))));
        item.apply(presentation);
        item.setVisible(true);
        QSignalSpy created(&item, &TrayStatusItem::trayIconCreated);
        clock.advance(5s);
        QVERIFY(!item.trayIcon());

        FakeStatusNotifierWatcher panel;
        QVERIFY(panel.start());
        const QString service = panel.waitForItem();
        QVERIFY2(!service.isEmpty(), "the item never reached the panel");
        QCOMPARE(created.size(), 1);
        QVERIFY(item.usesStatusNotifier());

        StatusNotifierItemProbe host(service);
        QCOMPARE(host.toolTip()->title,
                 QStringLiteral("Wendelbrook\nBreak, 4 minutes 59 seconds left, shared session, update available"));
        const std::optional<QImage> icon = host.iconPixmap(22);
        QVERIFY(icon);
        QCOMPARE(*icon, options.renderer->image(presentation, false, 22).convertToFormat(QImage::Format_ARGB32));

        // Clicks arrive through the late item like any other.
        std::vector<StatusItemClick> clicks;
        item.setClickHandler([&](StatusItemClick click, Qt::KeyboardModifiers) { clicks.push_back(click); });
        QVERIFY(host.activate());
        QCOMPARE(clicks, std::vector<StatusItemClick>{StatusItemClick::Primary});

        // The look for an X11 tray is over: nothing more is made.
        clock.advance(60s);
        QCOMPARE(created.size(), 1);
    }
};

QTEST_MAIN(TestTrayStatusItemLatePanelDesktop)
#include "tst_TrayStatusItemLatePanelDesktop.moc"
