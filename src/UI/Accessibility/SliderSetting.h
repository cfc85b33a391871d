#pragma once

#include "UI/Accessibility/ControlSetting.h"

#include <QtQml/qqml.h>

// A slider that shows a setting:
//
//     SliderSetting.value: content.minutes
//     SliderSetting.onRequested: value => content.setMinutes(value)
//
// `value` alone decides the slider's `value`. Every change of it the slider makes itself is
// the user's: a drag (at each movement, not only when it ends), a key, a screen reader's
// Increase or Decrease, which in Qt 6.4 move the slider without `moved`, or a value set
// through its Value interface, which only writes `value`. Each one is told as
// `requested(value)`, and the slider then shows `value` again (see ControlSetting), so a
// setting that keeps to steps of its own shows the step it kept.
class SliderSetting : public ControlSetting {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    QML_ATTACHED(SliderSetting)

public:
    explicit SliderSetting(QObject *control);

    static SliderSetting *qmlAttachedProperties(QObject *object);

    double value() const { return settingValue().toDouble(); }
    void setValue(double value);

signals:
    void valueChanged();
    void requested(double value);

private:
    void request(const QVariant &shown) override { emit requested(shown.toDouble()); }
};
