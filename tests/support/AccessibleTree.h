#pragma once

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWindow>

// What a screen reader reaches in a window: the elements Qt's accessibility bridge hands to
// AT-SPI, walked from the window's accessible interface through the children, depth first.
// Elements that are not shown (and everything under them) are left out, as the screen
// reader leaves them out.
namespace AccessibleTree {

struct Element {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    // As the bridge hands them on: the state (AT-SPI's enabled and sensitive are
    // !state.disabled), the box on the screen and the actions a screen reader may call.
    QAccessible::State state;
    QRect rect;
    QStringList actions;
};

// Whether Qt's bridge to AT-SPI is on in this test's desktop session. A desktop session
// starts its accessibility bus before any application (the bus launcher is started on
// demand); the bridge is on once it has reached it.
inline bool bridgeIsOn()
{
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return address.type() == QDBusMessage::ReplyMessage
        && QTest::qWaitFor([] { return QAccessible::isActive(); }, 60000);
}

// Turns Qt's accessibility on as a screen reader's bridge does, so views made afterwards
// build their accessible elements. Call before the views are made.
inline void activate()
{
    QAccessible::setActive(true);
}

inline void collect(QAccessibleInterface *node, QList<Element> &found, int depth = 0)
{
    if (!node || !node->isValid() || node->state().invisible || depth > 64)
        return;
    QAccessibleActionInterface *actions = node->actionInterface();
    found.append({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description), node->state(),
                  node->rect(), actions ? actions->actionNames() : QStringList()});
    const int count = node->childCount();
    for (int index = 0; index < count; ++index)
        collect(node->child(index), found, depth + 1);
}

inline QList<Element> elements(QWindow &window)
{
    QList<Element> found;
    collect(QAccessible::queryAccessibleInterface(&window), found);
    return found;
}

// The names of the elements reached, in tree order, empty names left out.
inline QStringList names(QWindow &window)
{
    QStringList result;
    for (const Element &element : elements(window)) {
        if (!element.name.isEmpty())
            result.append(element.name);
    }
    return result;
}

// Those of `texts` no element is named, in their order; empty when every one is reached.
inline QStringList unreached(QWindow &window, const QStringList &texts)
{
    const QStringList reached = names(window);
    QStringList missing;
    for (const QString &text : texts) {
        if (!reached.contains(text))
            missing.append(text);
    }
    return missing;
}

// Performs `action` (QAccessibleActionInterface::toggleAction(), pressAction() …) on the item's
// element as the bridge does when a screen reader or switch access asks for it over AT-SPI;
// false when the element offers no such action.
inline bool act(QObject *item, const QString &action)
{
    QAccessibleInterface *element = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    QAccessibleActionInterface *actions = element ? element->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// The element reached under this name; a default element (no role) when none is.
inline Element find(QWindow &window, const QString &name)
{
    for (const Element &element : elements(window)) {
        if (element.name == name)
            return element;
    }
    return {};
}

} // namespace AccessibleTree
