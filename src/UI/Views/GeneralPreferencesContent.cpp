#include "UI/Views/GeneralPreferencesContent.h"

#include "Preferences/PreferencesManager.h"

GeneralPreferencesContent::GeneralPreferencesContent(QObject *parent)
    : PreferencesTabContent(parent)
{
}

bool GeneralPreferencesContent::launchAtLogin() const
{
    return preferences() && preferences()->launchAtLogin();
}

void GeneralPreferencesContent::setLaunchAtLogin(bool on)
{
    if (!preferences())
        return;
    preferences()->setLaunchAtLogin(on);
    // The store announces the change even when the desktop refused it; the switch reads back.
    emit changed();
}
