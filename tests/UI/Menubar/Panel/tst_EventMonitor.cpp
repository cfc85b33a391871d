// Clicks outside the dropdown: the rule that decides, and the monitor that reports clicks
// in our own windows and the panel losing activation to anything else.

#include "UI/Menubar/Panel/EventMonitor.h"
#include "UI/Menubar/Panel/OutsideClickRule.h"

#include "support/VirtualClock.h"

#include <QTest>
#include <QWindow>

using Click = OutsideClickRule::Click;
Q_DECLARE_METATYPE(Click)

class EventMonitorTest : public QObject {
    Q_OBJECT

    // The panel and another window of ours, both on screen, the panel active.
    static void showSideBySide(QWindow &panel, QWindow &other)
    {
        panel.setGeometry(0, 0, 100, 100);
        other.setGeometry(200, 0, 100, 100);
        panel.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        panel.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
    }

private slots:
    void rule_data()
    {
        static QObject panel;
        static QObject trayWindow;
        static QObject preferences;
        QTest::addColumn<Click>("click");
        QTest::addColumn<bool>("hides");

        QTest::newRow("in the dropdown") << Click{true, &panel, &panel, &trayWindow} << false;
        QTest::newRow("on the tray item") << Click{true, &panel, &trayWindow, &trayWindow} << false;
        QTest::newRow("in another program") << Click{true, &panel, nullptr, &trayWindow} << true;
        QTest::newRow("in another program, tray item without a window")
            << Click{true, &panel, nullptr, nullptr} << true;
        QTest::newRow("in the preferences window") << Click{true, &panel, &preferences, nullptr} << true;
        QTest::newRow("panel not shown") << Click{false, &panel, &preferences, nullptr} << false;
        QTest::newRow("no panel") << Click{true, nullptr, &preferences, nullptr} << false;
    }

    void rule()
    {
        QFETCH(Click, click);
        QFETCH(bool, hides);
        QCOMPARE(OutsideClickRule::hidesPanel(click), hides);
    }

    void reportsClicksInOurWindowsAndLostActivation()
    {
        QWindow panel;
        QWindow other;
        showSideBySide(panel, other);
        if (QTest::currentTestFailed())
            return;

        QList<QWindow *> reported;
        EventMonitor monitor(panel, [&](QWindow *window) { reported.append(window); });
        // Nothing is watched before start().
        QTest::mouseClick(&other, Qt::LeftButton);
        QVERIFY(reported.isEmpty());

        monitor.start();
        monitor.start();
        QTest::mouseClick(&other, Qt::LeftButton);
        QTest::mouseClick(&panel, Qt::RightButton);
        QTest::mouseClick(&panel, Qt::MiddleButton);
        QCOMPARE(reported, (QList<QWindow *>{&other, &panel}));

        // The panel was active before the watch began: its loss is believed once it is
        // not taken back.
        reported.clear();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_COMPARE(reported, QList<QWindow *>{&other});

        monitor.stop();
        monitor.stop();
        QVERIFY(!monitor.isFilteringClicks());
        QVERIFY(!monitor.isWatchingActivation());
        reported.clear();
        panel.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::mouseClick(&other, Qt::LeftButton);
        QVERIFY(reported.isEmpty());
    }

    // A panel hidden and shown again while the window system still counts it active from
    // before may first be told of that earlier loss and only then be activated; hiding it
    // for that would close the dropdown the user just opened.
    void aLossBeforeThePanelIsActivatedCountsOnlyIfNotTakenBack()
    {
        QWindow panel;
        QWindow other;
        showSideBySide(panel, other);
        if (QTest::currentTestFailed())
            return;
        const auto activate = [](QWindow &window) {
            window.requestActivate();
            return QTest::qWaitForWindowActive(&window);
        };

        VirtualClock clock;
        QList<QWindow *> reported;
        EventMonitor monitor(
            panel, [&](QWindow *window) { reported.append(window); }, nullptr, clock.scheduler());
        // A loss of activation is believed once no activation takes it back within 300 ms.
        const std::chrono::milliseconds unconfirmedWait(300);
        const auto waitOut = [&] { clock.advance(unconfirmedWait); };

        // Taken back by the panel's own activation: nothing happened.
        monitor.start();
        QVERIFY(activate(other));
        QVERIFY(reported.isEmpty());
        QVERIFY(activate(panel));
        waitOut();
        QVERIFY(reported.isEmpty());

        // Once activated within the watch, a loss counts at once.
        QVERIFY(activate(other));
        QCOMPARE(reported, QList<QWindow *>{&other});

        // A new watch over the active panel, which then loses activation to `other`.
        const auto watchAndLose = [&] {
            monitor.stop();
            reported.clear();
            if (!activate(panel))
                return false;
            monitor.start();
            return activate(other);
        };

        // Not taken back: it counts when the wait ends.
        QVERIFY(watchAndLose());
        clock.advance(unconfirmedWait - std::chrono::milliseconds(1));
        QVERIFY(reported.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(reported, QList<QWindow *>{&other});

        // Stopped, or the panel hidden, before the wait ends: nothing to report.
        QVERIFY(watchAndLose());
        monitor.stop();
        waitOut();
        QVERIFY(watchAndLose());
        panel.hide();
        waitOut();
        QVERIFY(reported.isEmpty());
    }
};

QTEST_MAIN(EventMonitorTest)
#include "tst_EventMonitor.moc"
