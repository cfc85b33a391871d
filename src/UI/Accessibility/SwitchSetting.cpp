/*
 * Ties ControlSetting to a control's `checked`, held as false until set.
 */
#include "UI/Accessibility/SwitchSetting.h"

SwitchSetting::SwitchSetting(QObject *control)
    : ControlSetting(control, "checked", false)
{
}

SwitchSetting *SwitchSetting::qmlAttachedProperties(QObject *object)
{
    return new SwitchSetting(object);
}

void SwitchSetting::setValue(bool value)
{
    // An unchanged value is still shown again, but emits nothing.
    if (setSettingValue(value))
        emit valueChanged();
}
