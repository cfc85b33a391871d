/*
 * Reduces each value that SettingsPortalKey delivers to a yes or no, and signals only when that
 * answer differs from the last one.
 */
#include "Platform/Desktop/ContrastPortal.h"

#include <utility>

ContrastPortal::ContrastPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_setting(std::move(bus), QString::fromLatin1(kNamespace), QString::fromLatin1(kKey))
{
    connect(&m_setting, &SettingsPortalKey::valueArrived, this,
            [this](const QVariant &value) { update(isHigherContrastValue(value)); });
}

void ContrastPortal::start()
{
    m_setting.start();
}

bool ContrastPortal::isHigherContrastValue(const QVariant &value)
{
    const QVariant unwrapped = SettingsPortalKey::unwrapped(value);
    const int type = unwrapped.metaType().id();
    // The type is checked first because toLongLong would also turn the text "1" or a true into 1.
    if (type != QMetaType::UInt && type != QMetaType::Int && type != QMetaType::ULongLong
        && type != QMetaType::LongLong)
        return false;
    return unwrapped.toLongLong() == 1;
}

void ContrastPortal::update(bool higher)
{
    // The field starts false, so a first value of 0 emits nothing.
    if (higher == m_higher)
        return;
    m_higher = higher;
    emit higherContrastChanged(higher);
}
