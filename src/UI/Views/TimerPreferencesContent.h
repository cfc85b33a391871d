#pragma once

#include "UI/Views/PreferencesTabContent.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class PreferencesManager;

// The Timer tab: the session length in minutes over the store's seconds, and the two
// style pickers. Reads go through the store's clamps and never write.
class TimerPreferencesContent : public PreferencesTabContent {
    Q_OBJECT
    Q_PROPERTY(double minutes READ minutes NOTIFY changed)
    Q_PROPERTY(QString durationLabel READ durationLabel NOTIFY changed)
    Q_PROPERTY(QString durationSpoken READ durationSpoken NOTIFY changed)
    Q_PROPERTY(int trayStyleIndex READ trayStyleIndex NOTIFY changed)
    Q_PROPERTY(int endOfPomoStyleIndex READ endOfPomoStyleIndex NOTIFY changed)
    Q_PROPERTY(QStringList trayStyleNames READ trayStyleNames CONSTANT)
    Q_PROPERTY(QStringList endOfPomoStyleNames READ endOfPomoStyleNames CONSTANT)
    Q_PROPERTY(QString endOfPomoCaption READ endOfPomoCaption CONSTANT)
    Q_PROPERTY(QString durationSectionTitle READ durationSectionTitle CONSTANT)
    Q_PROPERTY(QString durationTitle READ durationTitle CONSTANT)
    Q_PROPERTY(QString trayStyleSectionTitle READ trayStyleSectionTitle CONSTANT)
    Q_PROPERTY(QString trayStyleTitle READ trayStyleTitle CONSTANT)
    Q_PROPERTY(QString endOfPomoSectionTitle READ endOfPomoSectionTitle CONSTANT)
    Q_PROPERTY(QString endOfPomoStyleTitle READ endOfPomoStyleTitle CONSTANT)

public:
    static constexpr double kMinimumMinutes = 5;
    static constexpr double kMaximumMinutes = 60;
    static constexpr double kStepMinutes = 5;

    explicit TimerPreferencesContent(QObject *parent = nullptr);
    // The fixed words of the tab.
    QString durationSectionTitle() const { return QStringLiteral("Pomodoro Duration"); }
    QString durationTitle() const { return QStringLiteral("Duration"); }
    QString trayStyleSectionTitle() const { return QStringLiteral("System Tray"); }
    QString trayStyleTitle() const { return QStringLiteral("Tray timer"); }
    QString endOfPomoSectionTitle() const { return QStringLiteral("Session End"); }
    QString endOfPomoStyleTitle() const { return QStringLiteral("When a session ends"); }

    double minutes() const;
    // Whole minutes, the fraction dropped: "25min".
    QString durationLabel() const;
    // "1 minute", else "N minutes".
    QString durationSpoken() const;
    int trayStyleIndex() const;
    int endOfPomoStyleIndex() const;
    QStringList trayStyleNames() const;
    QStringList endOfPomoStyleNames() const;
    QString endOfPomoCaption() const;

    // Snaps to the slider's steps and stores the seconds.
    Q_INVOKABLE void setMinutes(double minutes);
    Q_INVOKABLE void setTrayStyleIndex(int index);
    Q_INVOKABLE void setEndOfPomoStyleIndex(int index);

    static double snappedMinutes(double minutes);
};
