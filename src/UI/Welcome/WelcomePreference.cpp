/*
 * Keeps no copy of the choice: each call goes to the shared UserDefaults, so copied preferences
 * agree.
 */
#include "UI/Welcome/WelcomePreference.h"

#include "Settings/UserDefaults.h"

bool WelcomePreference::isHiddenOnLaunch() const
{
    return m_defaults->boolValue(QString::fromLatin1(kHiddenOnLaunchKey));
}

void WelcomePreference::setHiddenOnLaunch(bool hidden)
{
    m_defaults->set(QString::fromLatin1(kHiddenOnLaunchKey), hidden);
}
