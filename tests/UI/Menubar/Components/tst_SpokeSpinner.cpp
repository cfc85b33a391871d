// The busy indicator turns only while it runs in a window someone sees: one left turning in the
// closed dropdown wakes the application sixty times a second, through a whole video call.

#include "support/WaitUntil.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// What counts the animations that tick: Qt's animation timer, private but the only witness of
// an animation that runs on with nothing of it drawn.
#include <QtQml/private/qabstractanimationjob_p.h>

namespace {

int turningAnimations()
{
    return QQmlAnimationTimer::instance()->runningAnimationCount();
}

struct Spinner {
    Spinner()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Wendelbrook\n"
                          "SpokeSpinner { width: 15; height: 15; running: false }",
                          QUrl(QStringLiteral("qrc:/tst_SpokeSpinner.qml")));
        object.reset(component.create());
        item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        window.resize(40, 40);
        item->setParentItem(window.contentItem());
    }

    void setRunning(bool running) { item->setProperty("running", running); }

    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
    QQuickWindow window;
};

} // namespace

class tst_SpokeSpinner : public QObject {
    Q_OBJECT

private slots:
    void turnsOnlyWhileRunningWhereItIsSeen()
    {
        Spinner s;
        QVERIFY(s.item);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QCOMPARE(turningAnimations(), 0);
        s.setRunning(true);
        QTRY_COMPARE(turningAnimations(), 1);

        // The dropdown closes while the camera starts: nothing turns behind it.
        s.window.hide();
        QTRY_COMPARE(turningAnimations(), 0);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QTRY_COMPARE(turningAnimations(), 1);

        s.item->setVisible(false);
        QTRY_COMPARE(turningAnimations(), 0);
        s.item->setVisible(true);
        QTRY_COMPARE(turningAnimations(), 1);
    }

    void stoppedWhileItsWindowIsHiddenItStops()
    {
        Spinner s;
        QVERIFY(s.item);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        s.setRunning(true);
        QTRY_COMPARE(turningAnimations(), 1);
        // Seen turning for a few frames.
        QSignalSpy drawn(&s.window, &QQuickWindow::frameSwapped);
        QTRY_VERIFY(drawn.size() >= 3);
        s.window.hide();
        QTRY_VERIFY(!s.window.isExposed());
        QTest::qWait(50);
        s.setRunning(false);
        // What a turn of the event loop and a few frames' time would have let run on.
        QTest::qWait(100);
        QCOMPARE(turningAnimations(), 0);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QTest::qWait(100);
        QCOMPARE(turningAnimations(), 0);
    }
};

QTEST_MAIN(tst_SpokeSpinner)
#include "tst_SpokeSpinner.moc"
