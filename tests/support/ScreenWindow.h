#pragma once

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <cmath>
#include <memory>

// One of the panel's QML views in an offscreen window of its own width, as tall as the
// view wants to be, driven the way a user drives it: clicks at an item's centre and keys
// typed into the window. Make it after Screenshots::useSoftwareRenderer().
class ScreenWindow {
public:
    // Sets the app-wide theme first, as the dropdown does before it rebuilds its screens.
    ScreenWindow(const QString &file, QVariantMap properties, double width, bool dark = false)
    {
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
        QmlTypes::registerAll();
        properties.insert(QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/") + file));
        object.reset(component.createWithInitialProperties(properties));
        item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            qWarning().noquote() << component.errorString();
            return;
        }
        item->setParentItem(window.contentItem());
        item->setWidth(width);
        const auto fit = [this, width] { window.resize(int(width), qMax(1, int(std::ceil(item->implicitHeight())))); };
        QObject::connect(item, &QQuickItem::implicitHeightChanged, item, fit);
        fit();
        item->setHeight(item->implicitHeight());
        QObject::connect(item, &QQuickItem::implicitHeightChanged, item,
                         [this] { item->setHeight(item->implicitHeight()); });
        window.show();
        window.requestActivate();
    }

    ~ScreenWindow()
    {
        object.reset();
        AppTheme::setCurrent(AppTheme(false));
    }

    // Searches the item tree too: a Repeater's delegates have no QObject parent.
    QQuickItem *find(const QString &name) const { return find(item, name); }
    static QQuickItem *find(QQuickItem *from, const QString &name)
    {
        if (!from)
            return nullptr;
        if (QQuickItem *child = from->findChild<QQuickItem *>(name))
            return child;
        for (QQuickItem *child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    bool isShown(const QString &name) const
    {
        QQuickItem *found = find(name);
        return found && found->isVisible();
    }
    QString text(const QString &name) const
    {
        QQuickItem *found = find(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // The Accessible attached object's property (name, description, ignored, role).
    QVariant accessible(const QString &name, const char *property) const
    {
        QQuickItem *found = find(name);
        for (QObject *child : found ? found->children() : QObjectList{}) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                return child->property(property);
        }
        return {};
    }
    QString spokenName(const QString &name) const { return accessible(name, "name").toString(); }
    QString spokenHint(const QString &name) const { return accessible(name, "description").toString(); }

    void click(const QString &name)
    {
        QQuickItem *found = find(name);
        QVERIFY2(found, qPrintable(name));
        QVERIFY2(found->isVisible(), qPrintable(name));
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
    // Latin-1 text: QTest types into windows one character key at a time.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }
    void press(Qt::Key key) { QTest::keyClick(&window, key); }

    MenubarQmlTheme theme;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
};
