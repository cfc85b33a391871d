#include "UI/Accessibility/ControlSetting.h"

#include <QMetaMethod>
#include <QQmlInfo>

ControlSetting::ControlSetting(QObject *control, const char *property, QVariant value)
    : QObject(control)
    , m_control(control)
    , m_property(property)
    , m_value(std::move(value))
{
    const QMetaObject *type = control->metaObject();
    const int index = type->indexOfProperty(property);
    const QMetaMethod changed = index >= 0 ? type->property(index).notifySignal() : QMetaMethod();
    if (!changed.isValid()) {
        qmlWarning(control) << "a setting needs a control with a notifying \"" << property << "\"";
        return;
    }
    connect(control, changed, this, staticMetaObject.method(staticMetaObject.indexOfSlot("controlChanged()")));
}

bool ControlSetting::setSettingValue(const QVariant &value)
{
    const bool changed = m_value != value;
    m_value = value;
    show();
    return changed;
}

void ControlSetting::controlChanged()
{
    if (m_showing)
        return;
    const QPointer<ControlSetting> guard(this);
    request(controlShows());
    // The setting may have followed (its new value is shown already), refused or be on
    // its way; until it says otherwise, the control shows what it says now.
    if (guard)
        show();
}

QVariant ControlSetting::controlShows() const
{
    return m_control ? m_control->property(m_property) : QVariant();
}

void ControlSetting::show()
{
    if (!m_control || controlShows() == m_value)
        return;
    m_showing = true;
    m_control->setProperty(m_property, m_value);
    m_showing = false;
}
