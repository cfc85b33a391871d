/*
 * Ties ControlSetting to a slider's `value`, held as 0.0 until set.
 */
#include "UI/Accessibility/SliderSetting.h"

SliderSetting::SliderSetting(QObject *control)
    : ControlSetting(control, "value", 0.0)
{
}

SliderSetting *SliderSetting::qmlAttachedProperties(QObject *object)
{
    return new SliderSetting(object);
}

void SliderSetting::setValue(double value)
{
    // An unchanged value is still shown again, but emits nothing.
    if (setSettingValue(value))
        emit valueChanged();
}
