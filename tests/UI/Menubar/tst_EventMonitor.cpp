// Clicks outside the dropdown: the rule that decides, and the monitor that reports clicks
// in our own windows and the panel losing activation to anything else.

#include "UI/Menubar/EventMonitor.h"
#include "UI/Menubar/OutsideClickRule.h"

#include <QTest>
#include <QWindow>

using Click = OutsideClickRule::Click;
// QTest keeps column values in QVariants, so the struct is declared as a metatype.
Q_DECLARE_METATYPE(Click)

class EventMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void rule_data()
    {
        // Static because the rows keep only pointers, and rule() reads them after this method has
        // returned.
        static QObject panel;
        static QObject trayWindow;
        static QObject preferences;
        QTest::addColumn<Click>("click");
        QTest::addColumn<bool>("hides");

        QTest::newRow("in the dropdown") << Click{true, &panel, &panel, &trayWindow} << false;
        QTest::newRow("on the tray item") << Click{true, &panel, &trayWindow, &trayWindow} << false;
        QTest::newRow("in another program") << Click{true, &panel, nullptr, &trayWindow} << true;
        // The clicked window and the tray item's window are both null here. A bare equality test
        // would take this for a click on the tray item and leave the dropdown open.
        QTest::newRow("in another program, tray item without a window")
            << Click{true, &panel, nullptr, nullptr} << true;
        QTest::newRow("in the preferences window") << Click{true, &panel, &preferences, nullptr} << true;
        // The same click as in the row above, with only the first flag turned off.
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
        // The windows lie side by side with a gap, x 0 to 99 and 200 to 299, so neither covers the
        // other.
        panel.setGeometry(0, 0, 100, 100);
        other.setGeometry(200, 0, 100, 100);
        panel.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The panel must hold activation first, or there would be none to lose further down.
        panel.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&panel));

        QList<QWindow *> reported;
        EventMonitor monitor(panel, [&](QWindow *window) { reported.append(window); });
        // Nothing is watched before start().
        QTest::mouseClick(&other, Qt::LeftButton);
        QVERIFY(reported.isEmpty());

        // Started twice on purpose: a second start must not report each click twice.
        monitor.start();
        monitor.start();
        QTest::mouseClick(&other, Qt::LeftButton);
        QTest::mouseClick(&panel, Qt::RightButton);
        QTest::mouseClick(&panel, Qt::MiddleButton);
        // Three clicks give two entries, as the middle button is not reported. Clicks in the panel
        // are reported too; sorting them out is left to the rule.
        QCOMPARE(reported, (QList<QWindow *>{&other, &panel}));

        reported.clear();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // One entry, naming the window that took the activation.
        QCOMPARE(reported, QList<QWindow *>{&other});

        monitor.stop();
        monitor.stop();
        QVERIFY(!monitor.isFilteringClicks());
        QVERIFY(!monitor.isWatchingActivation());
        // Both triggers that reported before, activation moving to the other window and a click
        // there, must now add nothing.
        reported.clear();
        panel.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::mouseClick(&other, Qt::LeftButton);
        QVERIFY(reported.isEmpty());
    }
};

QTEST_MAIN(EventMonitorTest)
#include "tst_EventMonitor.moc"
