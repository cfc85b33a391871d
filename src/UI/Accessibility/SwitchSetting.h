#pragma once

#include "UI/Accessibility/ControlSetting.h"

#include <QtQml/qqml.h>

// A switch, check box or checkable button that shows a setting:
//
//     SwitchSetting.value: content.playCompletionSound
//     SwitchSetting.onRequested: on => content.setPlayCompletionSound(on)
//
// `value` alone decides the control's `checked`. Every change of `checked` the control makes
// itself is the user's, whichever way it came: a click, a key, a drag of the handle, a
// screen reader's Press (a click, see QuickAccessibility) or its Toggle, which in Qt 6.4 only
// writes `checked` (no `toggled`, no `clicked`). Each one is told as `requested(on)`, and the
// control then shows `value` again (see ControlSetting).
class SwitchSetting : public ControlSetting {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
    QML_ATTACHED(SwitchSetting)

public:
    explicit SwitchSetting(QObject *control);

    static SwitchSetting *qmlAttachedProperties(QObject *object);

    bool value() const { return settingValue().toBool(); }
    void setValue(bool value);

signals:
    void valueChanged();
    void requested(bool on);

private:
    void request(const QVariant &shown) override { emit requested(shown.toBool()); }
};
