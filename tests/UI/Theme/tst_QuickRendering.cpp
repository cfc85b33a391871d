// How the application's Quick windows are drawn: a repaint asked for is drawn at the event
// loop's next turn, with no delay of its own.

#include "UI/Theme/QuickRendering.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

class tst_QuickRendering : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the application does, before any window repaints.
        QuickRendering::configure();
    }

    void aRepaintIsDrawnAtTheNextTurn()
    {
        QQuickWindow window;
        window.resize(40, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int rendered = 0;
        connect(&window, &QQuickWindow::afterRendering, &window, [&rendered] { ++rendered; });
        window.update();
        QTRY_VERIFY(rendered > 0);
        rendered = 0;
        window.update();
        // One turn of the loop, without waiting: Qt's default delay (5 ms) would leave the
        // repaint for later.
        QCoreApplication::processEvents();
        QCOMPARE(rendered, 1);
    }

    void aDelayTheEnvironmentNamesRules()
    {
        // Already set by configure() above, or by the environment: either way not replaced.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "7");
        QuickRendering::configure();
        QCOMPARE(qgetenv("QT_QPA_UPDATE_IDLE_TIME"), QByteArray("7"));
    }
};

QTEST_MAIN(tst_QuickRendering)
#include "tst_QuickRendering.moc"
