#pragma once

#include <QAccessible>
#include <QObject>
#include <QtQml/qqml.h>

// What a screen reader is told about our Qt Quick items, where Qt 6.4 tells it wrong.
//
// - A disabled item is announced as usable, with its Press or Toggle: here it is disabled
//   and offers no action.
// - Qt's controls (Label, Button, AbstractButton, Switch, Control …) present themselves in
//   a role of their own whatever `Accessible.role` says (a Label is always static text, an
//   AbstractButton always a push button). `SpokenRole.role` names the role such an item
//   is presented in. An item given one is read as one element, as Qt reads a button: its
//   children are not reached; one presented as text or a heading offers no Press or Toggle.
//   Items that are not controls (Text, Item, Rectangle) keep using `Accessible.role`.
// - A slider's (a dial's, a spin box's) Value interface reports its range as 0 to 0: here it
//   is the control's `from` and `to`.
// - A button's Press does nothing unless the view handles `Accessible.onPressAction`: here
//   every button (Qt Quick Templates' AbstractButton and what derives from it) offers a
//   Press, and it is the click the Space key makes, once; a view's own handler still
//   answers instead.
namespace QuickAccessibility {

// The QML module the attached `SpokenRole`, `SwitchSetting` and `SliderSetting` are
// registered in, beside the view models.
inline constexpr const char *kQmlUri = "Wendelbrook.Models";

// Once per process, before a screen reader reaches the first view or a view using
// `SpokenRole`, `SwitchSetting` or `SliderSetting` is made; later calls do nothing.
void install();

// Whether an element in this role is something the user presses or toggles.
bool isActionable(QAccessible::Role role);

// Asked before a screen reader's action is carried out; true when something else took the
// action's place (a waiting question came forward), and the action is dropped. Set by what
// must not be acted under, which this folder does not build on.
void setActionGuard(bool (*guard)());

} // namespace QuickAccessibility

// `SpokenRole.role: Accessible.Heading` on a control (see QuickAccessibility).
class SpokenRole : public QObject {
    Q_OBJECT
    Q_PROPERTY(int role READ roleValue WRITE setRoleValue NOTIFY roleChanged)
    QML_ATTACHED(SpokenRole)

public:
    explicit SpokenRole(QObject *parent = nullptr);

    static SpokenRole *qmlAttachedProperties(QObject *object);
    // The role given to `item`, or NoRole when none was.
    static QAccessible::Role of(QObject *item);

    QAccessible::Role role() const { return m_role; }
    int roleValue() const { return int(m_role); }
    void setRoleValue(int role);

signals:
    void roleChanged();

private:
    QAccessible::Role m_role = QAccessible::NoRole;
};
