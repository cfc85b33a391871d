#pragma once

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"

#include "support/QuickItems.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <cmath>
#include <memory>

// One view of the application's QML, loaded by file name into an offscreen window at
// (16, 16) on the theme's background; the window follows the view's implicit size.
struct QmlScene {
    MenubarQmlTheme theme;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
    QString errors;
    qreal fixedWidth = 0;

    // QML written in the test, resolved as if it were one of the application's files.
    struct Source {
        QByteArray qml;
    };

    QmlScene(const QString &fileName, QVariantMap properties, qreal width = 0)
    {
        QmlTypes::registerAll();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/") + fileName));
        make(component, std::move(properties), width);
    }

    QmlScene(const Source &source, QVariantMap properties, qreal width = 0)
    {
        QmlTypes::registerAll();
        QQmlComponent component(&engine);
        component.setData(source.qml, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/TestScene.qml")));
        make(component, std::move(properties), width);
    }

    void make(QQmlComponent &component, QVariantMap properties, qreal width)
    {
        properties.insert(QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme));
        object.reset(component.createWithInitialProperties(properties));
        item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            errors = component.errorString();
            return;
        }
        item->setParentItem(window.contentItem());
        item->setPosition(QPointF(16, 16));
        fixedWidth = width;
        if (width > 0)
            item->setWidth(width);
        fit();
        QObject::connect(item, &QQuickItem::implicitHeightChanged, item, [this] { fit(); });
        QObject::connect(item, &QQuickItem::implicitWidthChanged, item, [this] { fit(); });
        window.show();
        // What a test reads of a scene that never showed is not what it drew.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Lays out and draws what changed, as the next frame would.
    void settle()
    {
        QCoreApplication::processEvents();
        window.grabWindow();
    }

    void fit()
    {
        if (!item)
            return;
        if (fixedWidth <= 0)
            item->setWidth(item->implicitWidth());
        item->setHeight(item->implicitHeight());
        window.resize(int(std::ceil(item->width())) + 32, int(std::ceil(item->implicitHeight())) + 32);
        window.setColor(theme.background());
    }

    QQuickItem *find(const QString &name) const { return QuickItems::find(item, name); }
    bool isShown(const QString &name) const { return !QuickItems::shown(item, name).isEmpty(); }

    QPoint centreOf(QQuickItem *target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(QQuickItem *target)
    {
        QVERIFY(target);
        settle();
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(target));
        QCoreApplication::processEvents();
    }
    void click(const QString &name)
    {
        QQuickItem *target = find(name);
        QVERIFY2(target, qPrintable(name));
        click(target);
    }

    // The attached accessibility object of an item, if it has one.
    static QObject *accessible(QQuickItem *found)
    {
        for (QObject *child : found ? found->children() : QObjectList{}) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                return child;
        }
        return nullptr;
    }
};
