/*
 * Translates one settings-portal key into a ColorScheme. SettingsPortalKey delivers the values
 * through valueArrived, and each passes through fromPortalValue() to update(), which emits only on
 * a difference.
 */
#include "Platform/Desktop/ColorSchemePortal.h"

#include <utility>

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_setting(std::move(bus), QString::fromLatin1(kNamespace), QString::fromLatin1(kKey))
{
    // Connected in the constructor, before start() can cause a value to arrive.
    connect(&m_setting, &SettingsPortalKey::valueArrived, this,
            [this](const QVariant &value) { update(fromPortalValue(value)); });
}

void ColorSchemePortal::start()
{
    m_setting.start();
}

ColorScheme ColorSchemePortal::fromPortalValue(const QVariant &value)
{
    const QVariant unwrapped = SettingsPortalKey::unwrapped(value);
    const int type = unwrapped.metaType().id();
    // Text, booleans and doubles could convert to 1 or 2 below and pass for a preference.
    if (type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Double)
        return ColorScheme::NoPreference;
    bool ok = false;
    const uint number = unwrapped.toUInt(&ok);
    if (!ok)
        return ColorScheme::NoPreference;
    switch (number) {
    case 1:
        return ColorScheme::PreferDark;
    case 2:
        return ColorScheme::PreferLight;
    default:
        return ColorScheme::NoPreference;
    }
}

void ColorSchemePortal::update(ColorScheme scheme)
{
    // m_scheme begins as NoPreference, so a first answer of 0 emits nothing.
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit colorSchemeChanged(scheme);
}
