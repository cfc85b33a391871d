#include "UI/Accessibility/QuickAccessibility.h"

#include "UI/Accessibility/SliderSetting.h"
#include "UI/Accessibility/SwitchSetting.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
// The item interface Qt's own factory makes, which is what is corrected here, and the
// attached `Accessible` a view handles actions with; not Qt's public API, so this file is
// tied to the Qt version it is built with.
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

bool (*actionGuard)() = nullptr;

// Qt Quick Templates' buttons (Button, AbstractButton, Switch, CheckBox, TabButton …), named
// because their type is not public API.
bool isButton(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton");
}

// The click the Space key makes: the button is pressed and released, a checkable one
// changes its state, and its `clicked` (and `toggled`) follow, as from the pointer. False
// when the button takes no Space.
bool clickAsSpaceDoes(QQuickItem *button)
{
    const QPointer<QQuickItem> guard(button);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &press);
    if (!press.isAccepted())
        return false;
    // What the press started may have taken the button away.
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(guard, &release);
    }
    return true;
}

class QuickItemAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled())
            state.disabled = true;
        return state;
    }

    QAccessible::Role role() const override
    {
        const QAccessible::Role spoken = SpokenRole::of(item());
        return spoken != QAccessible::NoRole ? spoken : QAccessibleQuickItem::role();
    }

    int childCount() const override { return readAsOne() ? 0 : QAccessibleQuickItem::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        return readAsOne() ? nullptr : QAccessibleQuickItem::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return readAsOne() ? -1 : QAccessibleQuickItem::indexOfChild(child);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return readAsOne() ? nullptr : QAccessibleQuickItem::childAt(x, y);
    }

    QStringList actionNames() const override
    {
        if (!item()->isEnabled())
            return {};
        QStringList names = QAccessibleQuickItem::actionNames();
        if (!QuickAccessibility::isActionable(role())) {
            names.removeAll(QAccessibleActionInterface::pressAction());
            names.removeAll(QAccessibleActionInterface::toggleAction());
        } else if (isButton(item()) && !names.contains(QAccessibleActionInterface::pressAction())) {
            // Qt offers a Press by role alone: a tab, for one, offers none, and switch access
            // could not choose it. Every button can be pressed; it goes before the focus.
            const qsizetype focus = names.indexOf(QAccessibleActionInterface::setFocusAction());
            names.insert(focus >= 0 ? focus : names.size(), QAccessibleActionInterface::pressAction());
        }
        names.removeDuplicates();
        return names;
    }

    // Qt reads the range from properties named as Qt Quick Controls 1 named them; its
    // sliders, dials and spin boxes now call the ends `from` and `to`, either of which may
    // be the larger.
    QVariant minimumValue() const override
    {
        const std::optional<std::pair<double, double>> ends = range();
        return ends ? QVariant(ends->first) : QAccessibleQuickItem::minimumValue();
    }
    QVariant maximumValue() const override
    {
        const std::optional<std::pair<double, double>> ends = range();
        return ends ? QVariant(ends->second) : QAccessibleQuickItem::maximumValue();
    }

    void doAction(const QString &name) override
    {
        if (!actionNames().contains(name))
            return;
        if (actionGuard && actionGuard())
            return;
        // Qt 6.4 offers a button's Press but does nothing with it unless the view handles
        // `Accessible.onPressAction`. A view's own handler still answers first; otherwise the
        // Press is the button's click, so a screen reader reaches what `onClicked` does.
        // Nothing of this interface is touched after the click: what it does may end the
        // item, and this interface with it.
        if (name == QAccessibleActionInterface::pressAction() && isButton(item())) {
            QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item());
            if ((attached && attached->doAction(name)) || clickAsSpaceDoes(item()))
                return;
        }
        // Qt moves a ranged control by its `stepSize`, which is 0 on a continuous one: it did
        // not move. Its own increase() and decrease() take the step the arrow keys take.
        const bool increase = name == QAccessibleActionInterface::increaseAction();
        if (increase || name == QAccessibleActionInterface::decreaseAction()) {
            QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item());
            if (attached && attached->doAction(name))
                return;
            if (item()->metaObject()->indexOfMethod(increase ? "increase()" : "decrease()") >= 0) {
                QMetaObject::invokeMethod(item(), increase ? "increase" : "decrease");
                return;
            }
        }
        QAccessibleQuickItem::doAction(name);
    }

private:
    bool readAsOne() const { return SpokenRole::of(item()) != QAccessible::NoRole; }

    // The smaller and the larger end of a ranged control; none for any other item.
    std::optional<std::pair<double, double>> range() const
    {
        const QVariant from = item()->property("from");
        const QVariant to = item()->property("to");
        bool fromIsNumber = false;
        bool toIsNumber = false;
        const double first = from.toDouble(&fromIsNumber);
        const double last = to.toDouble(&toIsNumber);
        if (!fromIsNumber || !toIsNumber)
            return std::nullopt;
        return std::pair{std::min(first, last), std::max(first, last)};
    }
};

QAccessibleInterface *quickItemFactory(const QString &className, QObject *object)
{
    // Asked when the walk up an item's classes reaches QQuickItem itself, as Qt's own
    // factory is: a more particular interface for a subclass (Qt's or a library's) wins.
    if (className != QLatin1String("QQuickItem"))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return nullptr;
    auto *accessible = new QuickItemAccessible(item);
    if (!accessible->isAccessible()) {
        delete accessible;
        return nullptr;
    }
    return accessible;
}

} // namespace

namespace QuickAccessibility {

void install()
{
    // Installing the same factory again does nothing; registering the type again would.
    QAccessible::installFactory(&quickItemFactory);
    static const bool registered = [] {
        qmlRegisterUncreatableType<SpokenRole>(kQmlUri, 1, 0, "SpokenRole", QStringLiteral("an attached property"));
        qmlRegisterUncreatableType<SwitchSetting>(kQmlUri, 1, 0, "SwitchSetting",
                                                  QStringLiteral("an attached property"));
        qmlRegisterUncreatableType<SliderSetting>(kQmlUri, 1, 0, "SliderSetting",
                                                  QStringLiteral("an attached property"));
        return true;
    }();
    Q_UNUSED(registered);
}

bool isActionable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::StaticText:
    case QAccessible::Heading:
    case QAccessible::Graphic:
    case QAccessible::Paragraph:
        return false;
    default:
        return true;
    }
}

void setActionGuard(bool (*guard)())
{
    actionGuard = guard;
}

} // namespace QuickAccessibility

SpokenRole::SpokenRole(QObject *parent)
    : QObject(parent)
{
}

SpokenRole *SpokenRole::qmlAttachedProperties(QObject *object)
{
    return new SpokenRole(object);
}

QAccessible::Role SpokenRole::of(QObject *item)
{
    const auto *spoken = qobject_cast<SpokenRole *>(qmlAttachedPropertiesObject<SpokenRole>(item, false));
    return spoken ? spoken->role() : QAccessible::NoRole;
}

void SpokenRole::setRoleValue(int role)
{
    const auto value = QAccessible::Role(role);
    if (m_role == value)
        return;
    m_role = value;
    emit roleChanged();
}
