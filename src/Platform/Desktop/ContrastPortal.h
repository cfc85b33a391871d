#pragma once

#include "Platform/Desktop/SettingsPortalKey.h"

#include <QDBusConnection>
#include <QObject>

// Whether the desktop asks for higher contrast, read from the settings portal
// ("org.freedesktop.appearance" "contrast": 1 is higher contrast) and followed through its
// SettingChanged signal. The video panel takes it as the wish for less transparency. Calls
// never block; without a portal, or until it answers, the answer is no.
//
// Main thread only.
class ContrastPortal : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kNamespace = "org.freedesktop.appearance";
    static constexpr const char *kKey = "contrast";

    explicit ContrastPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Subscribes to changes, then asks for the current value.
    void start();

    bool isHigherContrast() const { return m_higher; }

    // A portal value, wrapped in variants any number of times: only the number 1 is yes.
    static bool isHigherContrastValue(const QVariant &value);

signals:
    void higherContrastChanged(bool higher);

private:
    void update(bool higher);

    SettingsPortalKey m_setting;
    bool m_higher = false;
};
