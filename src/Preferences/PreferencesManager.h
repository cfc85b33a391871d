#pragma once

#include "Preferences/EndOfPomoStyle.h"
#include "Preferences/LoginItemService.h"
#include "Preferences/PreferencesObserver.h"
#include "Preferences/TrayStyle.h"
#include "Preferences/UpdateChannel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

// The application's settings store. Every read goes to the user defaults (or, for launch
// at login, to the login-item service) anew and applies the setting's default and limits
// there; what is stored is never rewritten by a read. Every write, even of the value
// already stored, emits aboutToChange, writes, tells the observers the property's name,
// then emits the property's change signal and preferenceChanged.
//
// Main thread only.
class PreferencesManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(double pomoDuration READ pomoDuration WRITE setPomoDuration NOTIFY pomoDurationChanged)
    Q_PROPERTY(
        double shortBreakDuration READ shortBreakDuration WRITE setShortBreakDuration NOTIFY shortBreakDurationChanged)
    Q_PROPERTY(
        double longBreakDuration READ longBreakDuration WRITE setLongBreakDuration NOTIFY longBreakDurationChanged)
    Q_PROPERTY(qint64 pomosBeforeLongBreak READ pomosBeforeLongBreak WRITE setPomosBeforeLongBreak NOTIFY
                   pomosBeforeLongBreakChanged)
    Q_PROPERTY(bool playCompletionSound READ playCompletionSound WRITE setPlayCompletionSound NOTIFY
                   playCompletionSoundChanged)
    Q_PROPERTY(bool playTickSound READ playTickSound WRITE setPlayTickSound NOTIFY playTickSoundChanged)
    Q_PROPERTY(float soundVolume READ soundVolume WRITE setSoundVolume NOTIFY soundVolumeChanged)
    Q_PROPERTY(bool autoStartBreaks READ autoStartBreaks WRITE setAutoStartBreaks NOTIFY autoStartBreaksChanged)
    Q_PROPERTY(bool autoStartNextPomo READ autoStartNextPomo WRITE setAutoStartNextPomo NOTIFY autoStartNextPomoChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    // Over the standard user defaults and the desktop's autostart.
    explicit PreferencesManager(QObject *parent = nullptr);
    // A null service means the desktop's autostart.
    PreferencesManager(UserDefaults &userDefaults, std::unique_ptr<LoginItemService> loginItemService,
                       QObject *parent = nullptr);
    ~PreferencesManager() override;

    UserDefaults &userDefaults() const { return m_userDefaults; }

    // Seconds; 1500 unless a positive value is stored, then held to 300...3600.
    double pomoDuration() const;
    void setPomoDuration(double seconds);
    // Seconds; 300 unless a positive value is stored.
    double shortBreakDuration() const;
    void setShortBreakDuration(double seconds);
    // Seconds; 900 unless a positive value is stored.
    double longBreakDuration() const;
    void setLongBreakDuration(double seconds);
    // 4 unless 1 or more is stored.
    qint64 pomosBeforeLongBreak() const;
    void setPomosBeforeLongBreak(qint64 count);
    // On while nothing is stored.
    bool playCompletionSound() const;
    void setPlayCompletionSound(bool on);
    bool playTickSound() const;
    void setPlayTickSound(bool on);
    // 1 while nothing is stored; a stored value reads as it is. Writing holds it to 0...1
    // (NaN writes 1).
    float soundVolume() const;
    void setSoundVolume(float volume);
    // The output device; empty for the system default, and for a stored value that is no
    // unsigned 32-bit number. Writing empty removes the key.
    std::optional<quint32> audioDeviceID() const;
    void setAudioDeviceID(std::optional<quint32> deviceID);
    bool autoStartBreaks() const;
    void setAutoStartBreaks(bool on);
    bool autoStartNextPomo() const;
    void setAutoStartNextPomo(bool on);
    UpdateChannel updateChannel() const;
    void setUpdateChannel(UpdateChannel channel);
    TrayStyle trayStyle() const;
    void setTrayStyle(TrayStyle style);
    EndOfPomoStyle endOfPomoStyle() const;
    void setEndOfPomoStyle(EndOfPomoStyle style);
    // Asks the login-item service on every read; nothing is stored.
    bool launchAtLogin() const;
    // A refusal by the service is logged, not thrown; observers hear of it all the same.
    void setLaunchAtLogin(bool on);

    // The channel stored in any user defaults, read by the same rule as updateChannel();
    // for start-up, before the store exists.
    static UpdateChannel storedUpdateChannel(const UserDefaults &userDefaults);
    static const QString kUpdateChannelKey;

    // Weakly held; called in the order they were added, once per entry.
    // clang-format off
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, PreferencesObserver>
    void addObserver(T *observer)
    {
        addEntry(static_cast<QObject *>(observer), static_cast<PreferencesObserver *>(observer));
    }
    // clang-format on
    // Removes every entry of this very observer.
    // clang-format off
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, PreferencesObserver>
    void removeObserver(T *observer)
    {
        removeEntries(static_cast<QObject *>(observer));
    }
    // clang-format on
    // Entries held, released ones not yet pruned included.
    std::size_t observerEntryCount() const { return m_observers.size(); }

    // Three debug lines with the timer, audio and behaviour settings.
    void logCurrentSettings() const;

signals:
    // Before a setter writes; key is the property name.
    void aboutToChange(const QString &key);
    // After a setter wrote and the observers heard of it.
    void preferenceChanged(const QString &key);

    // The properties' own: the settings without a property have only preferenceChanged.
    void pomoDurationChanged();
    void shortBreakDurationChanged();
    void longBreakDurationChanged();
    void pomosBeforeLongBreakChanged();
    void playCompletionSoundChanged();
    void playTickSoundChanged();
    void soundVolumeChanged();
    void autoStartBreaksChanged();
    void autoStartNextPomoChanged();
    void launchAtLoginChanged();

private:
    struct WeakObserver {
        QPointer<QObject> object;
        PreferencesObserver *observer = nullptr;
    };

    void addEntry(QObject *object, PreferencesObserver *observer);
    void removeEntries(QObject *object);
    void notifyObservers(const QString &key);
    // Announces, writes, notifies and signals; the write is `write`, `changed` the property's
    // own signal (null for a setting that is no property).
    template <typename Write>
    void change(const QString &key, void (PreferencesManager::*changed)(), Write write);

    std::unique_ptr<LoginItemService> m_loginItemService;
    UserDefaults &m_userDefaults;
    std::vector<WeakObserver> m_observers;
};
