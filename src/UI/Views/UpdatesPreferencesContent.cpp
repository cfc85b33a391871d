/*
 * Combines build details from AppConfig, the channel kept in the store and an updater supplied
 * through setUpdater(). The updater is held twice: as the interface that starts checks and, when
 * it is an AppUpdater, as a guarded pointer that also reports whether it runs and signals changes.
 * Channels are chosen by their position in UpdateChannel::allCases().
 */
#include "UI/Views/UpdatesPreferencesContent.h"

#include "Config/AppConfig.h"
#include "Preferences/PreferencesManager.h"
#include "Updates/AppUpdater.h"
#include "Updates/UpdateChecking.h"

#include <QDesktopServices>

UpdatesPreferencesContent::UpdatesPreferencesContent(QObject *parent)
    : PreferencesTabContent(parent)
{
}

void UpdatesPreferencesContent::setUpdater(UpdateChecking *updater)
{
    // Dropping the earlier link first means that setting the same updater twice does not make
    // changed fire twice per signal.
    if (m_appUpdater)
        disconnect(m_appUpdater, nullptr, this, nullptr);
    m_updater = updater;
    // Another kind of UpdateChecking gives null here and is not connected, so its state is read
    // again only when something else emits changed.
    m_appUpdater = dynamic_cast<AppUpdater *>(updater);
    if (m_appUpdater)
        connect(m_appUpdater, &AppUpdater::canCheckForUpdatesChanged, this, &UpdatesPreferencesContent::changed);
    emit changed();
}

QString UpdatesPreferencesContent::applicationName() const
{
    return AppConfig::appName();
}

QString UpdatesPreferencesContent::developerName() const
{
    return AppConfig::developer();
}

QString UpdatesPreferencesContent::versionText() const
{
    return AppConfig::version() + QStringLiteral(" (") + AppConfig::buildNumber() + QStringLiteral(")");
}

QStringList UpdatesPreferencesContent::channelNames() const
{
    QStringList names;
    for (UpdateChannel channel : UpdateChannel::allCases())
        names.append(channel.displayName());
    return names;
}

int UpdatesPreferencesContent::channelIndex() const
{
    return preferences() ? int(UpdateChannel::allCases().indexOf(preferences()->updateChannel())) : 0;
}

bool UpdatesPreferencesContent::canCheckForUpdates() const
{
    if (m_appUpdater)
        return m_appUpdater->canCheckForUpdates();
    return m_updater && m_updater->canCheckForUpdates();
}

bool UpdatesPreferencesContent::updatesOffShown() const
{
    // Only an updater that can say it never started shows the notice.
    return m_appUpdater ? !m_appUpdater->isRunning() : !m_updater;
}

QString UpdatesPreferencesContent::supportCaption() const
{
    return QStringLiteral("Email: ") + AppConfig::supportEmail();
}

void UpdatesPreferencesContent::setChannelIndex(int index)
{
    const QList<UpdateChannel> cases = UpdateChannel::allCases();
    if (preferences() && index >= 0 && index < cases.size())
        preferences()->setUpdateChannel(cases.at(index));
}

void UpdatesPreferencesContent::checkForUpdates()
{
    // QML can call this directly, so the button's condition is tested again here.
    if (m_updater && canCheckForUpdates())
        m_updater->checkForUpdates();
}

QUrl UpdatesPreferencesContent::supportURL(const QString &address)
{
    // A blank address is turned away before parsing, since the scheme alone would not show that
    // the address is missing.
    if (address.trimmed().isEmpty())
        return {};
    // Strict parsing rejects characters a URL may not hold, such as a space, where the default
    // tolerant mode would try to repair them.
    const QUrl url(QStringLiteral("mailto:") + address, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void UpdatesPreferencesContent::contactSupport()
{
    const QUrl url = supportURL(AppConfig::supportEmail());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}
