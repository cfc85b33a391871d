#pragma once

#include "UI/Views/PreferencesTabContent.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PreferencesManager;

// The Audio tab: the two sound switches, the volume and the output device, which is only
// ever described ("System default" or "Custom"), never named.
class AudioPreferencesContent : public PreferencesTabContent {
    Q_OBJECT
    Q_PROPERTY(bool playCompletionSound READ playCompletionSound NOTIFY changed)
    Q_PROPERTY(bool playTickSound READ playTickSound NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(QString volumeLabel READ volumeLabel NOTIFY changed)
    Q_PROPERTY(QString volumeSpoken READ volumeSpoken NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(QString deviceSpoken READ deviceSpoken NOTIFY changed)

public:
    explicit AudioPreferencesContent(QObject *parent = nullptr);


    bool playCompletionSound() const;
    bool playTickSound() const;
    // The stored 32-bit volume widened; label and spoken value both come from this one reading.
    double volume() const;
    // The whole percent with the fraction dropped: 0.425 reads "42%".
    QString volumeLabel() const;
    // Rounded, halves away from zero: 0.425 is "43 percent".
    QString volumeSpoken() const;
    QString deviceName() const;
    QString deviceSpoken() const;

    Q_INVOKABLE void setPlayCompletionSound(bool on);
    Q_INVOKABLE void setPlayTickSound(bool on);
    Q_INVOKABLE void setVolume(double volume);


};
