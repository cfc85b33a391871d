#pragma once

#include <QList>
#include <QQuickItem>
#include <QRectF>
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

// The item's own rectangle in the window's coordinates.
inline QRectF sceneRect(const QQuickItem *item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// Empty when `inner` lies wholly inside `outer` (drawn rectangles, so a fraction of a pixel
// over counts as inside), else what sticks out, for a test's failure message.
inline QString outsideOf(const QQuickItem *outer, const QQuickItem *inner, qreal inset = 0)
{
    if (!outer || !inner)
        return QStringLiteral("missing item");
    const QRectF frame = sceneRect(outer).adjusted(inset, inset, -inset, -inset).adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF rect = sceneRect(inner);
    if (frame.contains(rect))
        return {};
    const auto text = [](const QRectF &r) {
        return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("%1 %2 is not inside %3 %4")
        .arg(inner->objectName(), text(rect), outer->objectName(), text(frame));
}

} // namespace QuickItems
