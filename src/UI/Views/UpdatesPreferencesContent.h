#pragma once

#include "UI/Views/PreferencesTabContent.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class AppUpdater;
class PreferencesManager;
class UpdateChecking;

// The Updates tab: what this build is, the channel, the check the user asks for and the
// way to reach support. The check button follows the updater; the notice under it shows
// only when this build's updater never started.
class UpdatesPreferencesContent : public PreferencesTabContent {
    Q_OBJECT
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString developerName READ developerName CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QStringList channelNames READ channelNames CONSTANT)
    Q_PROPERTY(int channelIndex READ channelIndex NOTIFY changed)
    Q_PROPERTY(QString channelCaption READ channelCaption CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY changed)
    Q_PROPERTY(bool updatesOffShown READ updatesOffShown NOTIFY changed)
    Q_PROPERTY(QString updatesOffText READ updatesOffText CONSTANT)
    Q_PROPERTY(QString checkTitle READ checkTitle CONSTANT)
    Q_PROPERTY(QString supportCaption READ supportCaption CONSTANT)
    Q_PROPERTY(QString aboutSectionTitle READ aboutSectionTitle CONSTANT)
    Q_PROPERTY(QString applicationTitle READ applicationTitle CONSTANT)
    Q_PROPERTY(QString developerTitle READ developerTitle CONSTANT)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString updatesSectionTitle READ updatesSectionTitle CONSTANT)
    Q_PROPERTY(QString channelTitle READ channelTitle CONSTANT)
    Q_PROPERTY(QString supportSectionTitle READ supportSectionTitle CONSTANT)
    Q_PROPERTY(QString supportTitle READ supportTitle CONSTANT)

public:
    explicit UpdatesPreferencesContent(QObject *parent = nullptr);
    // The fixed words of the tab.
    QString aboutSectionTitle() const { return QStringLiteral("About"); }
    QString applicationTitle() const { return QStringLiteral("Application:"); }
    QString developerTitle() const { return QStringLiteral("Developer:"); }
    QString versionTitle() const { return QStringLiteral("Version:"); }
    QString updatesSectionTitle() const { return QStringLiteral("Updates"); }
    QString channelTitle() const { return QStringLiteral("Channel"); }
    QString supportSectionTitle() const { return QStringLiteral("Support"); }
    QString supportTitle() const { return QStringLiteral("Contact Support"); }

    // Not owned. An AppUpdater also tells whether it runs and when a check becomes possible.
    void setUpdater(UpdateChecking *updater);

    QString applicationName() const;
    QString developerName() const;
    // "1.0.0 (1)".
    QString versionText() const;
    QStringList channelNames() const;
    int channelIndex() const;
    QString channelCaption() const { return QStringLiteral("Beta and alpha builds arrive earlier and may break."); }
    bool canCheckForUpdates() const;
    bool updatesOffShown() const;
    QString updatesOffText() const { return QStringLiteral("Updates are off in this build."); }
    QString checkTitle() const { return QStringLiteral("Check for Updates\u2026"); }
    QString supportCaption() const;

    Q_INVOKABLE void setChannelIndex(int index);
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void contactSupport();

    // "mailto:" and the address; invalid when the address cannot make one.
    static QUrl supportURL(const QString &address);

private:
    UpdateChecking *m_updater = nullptr;
    QPointer<AppUpdater> m_appUpdater;
};
