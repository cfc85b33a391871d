// The accessibility factory is asked about every item of a window, the web engine's too, whose
// library is built without RTTI: it answers for such an item as for any other, and under the
// sanitizers no type check takes the sound cast for a fault (it killed the web window on focus).

#include "UI/Accessibility/ItemWithoutTypeInformation.h"
#include "UI/Accessibility/QuickAccessibility.h"

#include <QAccessible>
#include <QQuickWindow>
#include <QTest>
#include <QtQuick/private/qquickitem_p.h>

class QuickAccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void answersForAnItemWithoutTypeInformation()
    {
        QuickAccessibility::install();
        QQuickWindow window;
        ItemWithoutTypeInformation item(window.contentItem());
        item.setSize(QSizeF(40, 20));
        // As the web engine's item is, and as QML's Accessible properties make an item.
        QQuickItemPrivate::get(&item)->setAccessible();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&item);
        QVERIFY(accessible);
        QCOMPARE(accessible->object(), &item);
        QVERIFY(!accessible->state().disabled);
        item.setEnabled(false);
        QVERIFY(accessible->state().disabled);
        if (QAccessibleActionInterface *actions = accessible->actionInterface())
            QVERIFY(actions->actionNames().isEmpty());
    }
};

QTEST_MAIN(QuickAccessibilityTest)
#include "tst_QuickAccessibility.moc"
