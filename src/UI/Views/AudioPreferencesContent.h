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
    Q_PROPERTY(QString soundsSectionTitle READ soundsSectionTitle CONSTANT)
    Q_PROPERTY(QString completionSoundTitle READ completionSoundTitle CONSTANT)
    Q_PROPERTY(QString tickSoundTitle READ tickSoundTitle CONSTANT)
    Q_PROPERTY(QString volumeSectionTitle READ volumeSectionTitle CONSTANT)
    Q_PROPERTY(QString volumeTitle READ volumeTitle CONSTANT)
    Q_PROPERTY(QString deviceSectionTitle READ deviceSectionTitle CONSTANT)
    Q_PROPERTY(QString deviceTitle READ deviceTitle CONSTANT)

public:
    explicit AudioPreferencesContent(QObject *parent = nullptr);
    // The fixed words of the tab.
    QString soundsSectionTitle() const { return QStringLiteral("Sound Effects"); }
    QString completionSoundTitle() const { return QStringLiteral("Play completion sound"); }
    QString tickSoundTitle() const { return QStringLiteral("Play tick sound"); }
    QString volumeSectionTitle() const { return QStringLiteral("Volume"); }
    QString volumeTitle() const { return QStringLiteral("Volume"); }
    QString deviceSectionTitle() const { return QStringLiteral("Audio Device"); }
    QString deviceTitle() const { return QStringLiteral("Output device"); }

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
