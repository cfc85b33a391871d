// The video card as the application shows it under a screen reader: on X, with Qt's AT-SPI
// bridge on from the start (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), so Qt's controls keep their
// accessible state up to date from the moment they are made, which the offscreen platform
// never does. The bridge's Toggle and Press reach the session, and, under the sanitizers,
// nothing the card's switches leave at exit is reported as a leak.

#include "support/AccessibleTree.h"
#include "support/QmlScene.h"
#include "support/VideoSessionFixture.h"

#include <QGuiApplication>
#include <QTest>

class tst_VideoControlsCardDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccessibleTree::bridgeIsOn()); }

    void theBridgesActionsReachTheSession_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Toggle") << QAccessibleActionInterface::toggleAction();
        QTest::newRow("Press") << QAccessibleActionInterface::pressAction();
    }
    void theBridgesActionsReachTheSession()
    {
        QFETCH(QString, action);
        VideoSessionFixture f;
        QmlScene scene{QStringLiteral("VideoControlsCard.qml"),
                       {{QStringLiteral("video"), QVariant::fromValue<QObject *>(&f.session)}},
                       268};
        QVERIFY2(scene.item, qPrintable(scene.errors));
        f.offer();
        QQuickItem *camera = scene.find(QStringLiteral("videoCameraSwitch"));
        QQuickItem *isPublic = scene.find(QStringLiteral("videoPublicSwitch"));

        QVERIFY(AccessibleTree::act(isPublic, action));
        QVERIFY(f.session.isPublic());
        QVERIFY(AccessibleTree::act(camera, action));
        f.drain();
        QVERIFY(f.session.isCameraOn());
        QVERIFY(QAccessible::queryAccessibleInterface(camera)->state().checked);
        QVERIFY(AccessibleTree::act(camera, action));
        QVERIFY(!f.session.isCameraOn());
        QVERIFY(!QAccessible::queryAccessibleInterface(camera)->state().checked);
        QVERIFY(QAccessible::queryAccessibleInterface(isPublic)->state().checked);
    }
};

int main(int argc, char *argv[])
{
    // As `QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1` starts the application:
    // before the application object, which starts the bridge.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_ACCESSIBILITY", "1");
    QGuiApplication app(argc, argv);
    tst_VideoControlsCardDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_VideoControlsCardDesktop.moc"
