#pragma once

#include "Platform/Desktop/SettingsPortalKey.h"
#include "Platform/Desktop/ColorScheme.h"

#include <QDBusConnection>
#include <QObject>

// The desktop's dark or light preference, read from the settings portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme") and
// followed through its SettingChanged signal. Calls never block: the first answer arrives
// from the event loop, and without a portal the preference stays "no preference".
//
// Main thread only.
class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kNamespace = "org.freedesktop.appearance";
    static constexpr const char *kKey = "color-scheme";

    explicit ColorSchemePortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Subscribes to changes, then asks for the current value.
    void start();

    ColorScheme colorScheme() const { return m_scheme; }

    // A portal value as a preference; the value may arrive wrapped in variants any number
    // of times. Anything but 1 or 2 is no preference.
    static ColorScheme fromPortalValue(const QVariant &value);

signals:
    void colorSchemeChanged(ColorScheme scheme);

private:
    void update(ColorScheme scheme);

    SettingsPortalKey m_setting;
    ColorScheme m_scheme = ColorScheme::NoPreference;
};
