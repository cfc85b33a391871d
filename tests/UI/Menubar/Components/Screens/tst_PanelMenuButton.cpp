// The menu chevron: it takes 8 by 4 in its row, takes clicks in the 24 by 24 square
// around it and nowhere else, and is spoken as the button "Menu" whose box a screen reader
// finds is that same square.

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "support/AccessibleTree.h"
#include "support/Screenshots.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Loads the chevron from QML beside a neighbour in a row layout, shows it in a real window, and
// checks three sizes against each other: the space the layout gives it, the box a screen reader
// finds, and the area that answers the mouse. The setup must run before the first window, since it
// picks the renderer, turns accessibility on and registers the QML types the probe scene needs.
// Each data row is an offset from the chevron's centre and tells whether a click there must count.
class PanelMenuButtonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
        QmlTypes::registerAll();
    }

    void clickTarget_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("clicks");
        // From the chevron's centre.
        QTest::newRow("centre") << QPointF(0, 0) << true;
        QTest::newRow("10 right") << QPointF(10, 0) << true;
        QTest::newRow("10 below") << QPointF(0, 10) << true;
        QTest::newRow("11 left, 11 up") << QPointF(-11, -11) << true;
        // The square reaches 12 from the centre to each side, so 10 and 11 lie inside it and 13
        // just outside. The rows keep off 12 itself, where rounding to whole pixels could decide.
        QTest::newRow("13 right") << QPointF(13, 0) << false;
        QTest::newRow("13 up") << QPointF(0, -13) << false;
    }

    void clickTarget()
    {
        QFETCH(QPointF, offset);
        QFETCH(bool, clicks);
        MenubarQmlTheme theme;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // A header row: the chevron's layout size decides where its neighbour goes.
        component.setData(R"(
            import QtQuick
            import QtQuick.Layouts
            Item {
                required property QtObject theme
                width: 100; height: 60
                RowLayout {
                    x: 40; y: 28
                    spacing: 0
                    PanelMenuButton { objectName: "button"; theme: parent.parent.theme }
                    Item { objectName: "after"; implicitWidth: 5; implicitHeight: 5 }
                }
            })",
                          QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/Probe.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}})));
        QVERIFY(root);
        QQuickWindow window;
        // This sets the visual parent only. The unique_ptr still owns the item and deletes it
        // before the engine and the theme, which are declared earlier.
        root->setParentItem(window.contentItem());
        window.resize(100, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *button = root->findChild<QQuickItem *>(QStringLiteral("button"));
        QVERIFY(button);
        QCOMPARE(QSizeF(button->width(), button->height()), QSizeF(8, 4));
        // The neighbour's x is relative to the row. With no spacing, 8 means that the larger click
        // area takes no room in the layout.
        QCOMPARE(root->findChild<QQuickItem *>(QStringLiteral("after"))->x(), 8.0);
        const AccessibleTree::Element spoken = AccessibleTree::find(window, QStringLiteral("Menu"));
        QCOMPARE(spoken.role, QAccessible::Button);
        const QPoint chevronCentre = window.mapToGlobal(button->mapToScene(QPointF(4, 2)).toPoint());
        QCOMPARE(spoken.rect, QRect(chevronCentre - QPoint(12, 12), QSize(24, 24)));
        QVERIFY(spoken.actions.contains(QAccessibleActionInterface::pressAction()));

        // The signal is named by string because the button is known here only as a QQuickItem,
        // which declares no clicked().
        QSignalSpy clicked(button, SIGNAL(clicked()));
        // The row starts at x 40, so the centre is at x 44 and the square spans 32 to 56: "10
        // right" clicks at 54 and counts, "13 right" clicks at 57 and does not.
        const QPointF centre = button->mapToScene(QPointF(4, 2)) + offset;
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(clicked.size(), clicks ? 1 : 0);
    }
};

QTEST_MAIN(PanelMenuButtonTest)
#include "tst_PanelMenuButton.moc"
