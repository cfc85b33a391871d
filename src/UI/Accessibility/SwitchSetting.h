#pragma once

#include <QObject>
#include <QPointer>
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
// control then shows `value` again, so a change the setting refuses, or one that fails, does
// not stay shown.
class SwitchSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
    QML_ATTACHED(SwitchSetting)

public:
    explicit SwitchSetting(QObject *control);

    static SwitchSetting *qmlAttachedProperties(QObject *object);

    bool value() const { return m_value; }
    void setValue(bool value);

signals:
    void valueChanged();
    void requested(bool on);

private slots:
    void controlChecked();

private:
    bool controlShows() const;
    void show();

    QPointer<QObject> m_control;
    bool m_value = false;
    bool m_showing = false;
};
