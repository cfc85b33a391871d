#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>

// Items of a QML scene by objectName, through the visual tree (items a Loader or a
// Repeater made are visual children, not always QObject children).
namespace QuickItems {

inline QQuickItem *find(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = find(child, objectName))
            return found;
    }
    return nullptr;
}

// The ones that are shown: under no hidden item.
inline QList<QQuickItem *> shown(QQuickItem *item, const QString &objectName)
{
    QList<QQuickItem *> found;
    if (!item || !item->isVisible())
        return found;
    if (item->objectName() == objectName)
        found.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        found += shown(child, objectName);
    return found;
}

} // namespace QuickItems
