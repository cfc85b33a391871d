#pragma once

#include "UI/Views/PreferencesTabContent.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PreferencesManager;

// The General tab: "Launch at login", read from the login-item service on every read so
// the switch shows what the desktop recorded, not what was asked for.
class GeneralPreferencesContent : public PreferencesTabContent {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(QString sectionTitle READ sectionTitle CONSTANT)
    Q_PROPERTY(QString launchAtLoginTitle READ launchAtLoginTitle CONSTANT)
    Q_PROPERTY(QString launchAtLoginHelp READ launchAtLoginHelp CONSTANT)

public:
    explicit GeneralPreferencesContent(QObject *parent = nullptr);

    bool launchAtLogin() const;
    Q_INVOKABLE void setLaunchAtLogin(bool on);

    QString sectionTitle() const { return QStringLiteral("Startup"); }
    QString launchAtLoginTitle() const { return QStringLiteral("Launch at login"); }
    QString launchAtLoginHelp() const { return QStringLiteral("Automatically start Wendelbrook when you log in"); }
};
