#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

// What the attached `SwitchSetting` and `SliderSetting` share: one property of a control
// (`checked`, `value`) shows a setting, and every change of it the control makes itself is
// the user's, whichever way it came (the pointer, a key, a screen reader's action or its
// Value interface). Each such change is told to the view through `request`, and the control
// then shows the setting again, so a change the setting refuses, adjusts or has not made yet
// does not stay shown.
class ControlSetting : public QObject {
    Q_OBJECT

protected:
    // `property`: a notifying property of `control`, which may be any class that has one
    // (Qt Quick Templates' controls are not public API, so they are asked by name).
    ControlSetting(QObject *control, const char *property, QVariant value);

    const QVariant &settingValue() const { return m_value; }
    // Shows `value`; true when it differs from the one held before.
    bool setSettingValue(const QVariant &value);
    // What the control shows now.
    QVariant controlShows() const;
    // The user changed the control to show `shown`.
    virtual void request(const QVariant &shown) = 0;

private slots:
    void controlChanged();

private:
    void show();

    QPointer<QObject> m_control;
    const char *m_property;
    QVariant m_value;
    bool m_showing = false;
};
