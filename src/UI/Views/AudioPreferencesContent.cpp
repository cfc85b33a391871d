/*
 * Reads and writes the sound settings through the store held by the base class, keeping no copy
 * here. Without a store the getters fall back to fixed values and the setters do nothing. The
 * label and the spoken text both derive from volume(). The setters emit nothing themselves: the
 * base class relays the store's announcement as changed.
 */
#include "UI/Views/AudioPreferencesContent.h"

#include "Preferences/PreferencesManager.h"
#include "UI/Menubar/Texts/MenubarAccessibility.h"

#include <cmath>

AudioPreferencesContent::AudioPreferencesContent(QObject *parent)
    : PreferencesTabContent(parent)
{
}

bool AudioPreferencesContent::playCompletionSound() const
{
    // Without a store this reads true, whereas the tick sound reads false.
    return !preferences() || preferences()->playCompletionSound();
}

bool AudioPreferencesContent::playTickSound() const
{
    return preferences() && preferences()->playTickSound();
}

double AudioPreferencesContent::volume() const
{
    return preferences() ? double(preferences()->soundVolume()) : 1.0;
}

QString AudioPreferencesContent::volumeLabel() const
{
    // Casting NaN or infinity to an integer is undefined in C++, so finiteness is tested before
    // the cast.
    const double percent = volume() * 100.0;
    // A stored value is shown as it is, even outside 0...1; only a non-number has no percent.
    const qint64 whole = std::isfinite(percent) ? qint64(std::trunc(percent)) : 0;
    return QString::number(whole) + QStringLiteral("%");
}

QString AudioPreferencesContent::volumeSpoken() const
{
    const double fraction = volume();
    return MenubarAccessibility::percentValue(std::isfinite(fraction) ? fraction : 0.0);
}

QString AudioPreferencesContent::deviceName() const
{
    return preferences() && preferences()->audioDeviceID() ? QStringLiteral("Custom")
                                                           : QStringLiteral("System default");
}

QString AudioPreferencesContent::deviceSpoken() const
{
    return QStringLiteral("Output device, ") + deviceName();
}

void AudioPreferencesContent::setPlayCompletionSound(bool on)
{
    if (preferences())
        preferences()->setPlayCompletionSound(on);
}

void AudioPreferencesContent::setPlayTickSound(bool on)
{
    if (preferences())
        preferences()->setPlayTickSound(on);
}

void AudioPreferencesContent::setVolume(double volume)
{
    // No range check here; narrowing means 0.1 reaches the store as about 0.1000000015.
    if (preferences())
        preferences()->setSoundVolume(float(volume));
}
