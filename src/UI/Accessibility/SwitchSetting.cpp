#include "UI/Accessibility/SwitchSetting.h"

#include <QMetaMethod>
#include <QQmlInfo>

namespace {

constexpr const char *kCheckedProperty = "checked";

} // namespace

SwitchSetting::SwitchSetting(QObject *control)
    : QObject(control)
    , m_control(control)
{
    // Asked by name: the controls are Qt Quick Templates' buttons, whose types are not
    // public API, and any of them (Switch, CheckBox, a checkable Button) will do.
    const QMetaObject *type = control->metaObject();
    const int property = type->indexOfProperty(kCheckedProperty);
    const QMetaMethod changed = property >= 0 ? type->property(property).notifySignal() : QMetaMethod();
    if (!changed.isValid()) {
        qmlWarning(control) << "SwitchSetting needs a control with a notifying \"checked\"";
        return;
    }
    connect(control, changed, this, staticMetaObject.method(staticMetaObject.indexOfSlot("controlChecked()")));
}

SwitchSetting *SwitchSetting::qmlAttachedProperties(QObject *object)
{
    return new SwitchSetting(object);
}

void SwitchSetting::setValue(bool value)
{
    const bool changed = m_value != value;
    m_value = value;
    show();
    if (changed)
        emit valueChanged();
}

void SwitchSetting::controlChecked()
{
    if (m_showing)
        return;
    const QPointer<SwitchSetting> guard(this);
    emit requested(controlShows());
    // The setting may have followed (its new value is shown already), refused or be on
    // its way; until it says otherwise, the control shows what it says now.
    if (guard)
        show();
}

bool SwitchSetting::controlShows() const
{
    return m_control && m_control->property(kCheckedProperty).toBool();
}

void SwitchSetting::show()
{
    if (!m_control || controlShows() == m_value)
        return;
    m_showing = true;
    m_control->setProperty(kCheckedProperty, m_value);
    m_showing = false;
}
