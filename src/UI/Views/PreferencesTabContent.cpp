/*
 * Swaps the store a tab reads from, moving the signal link from the old store to the new one.
 */
#include "UI/Views/PreferencesTabContent.h"

#include "Preferences/PreferencesManager.h"

PreferencesTabContent::PreferencesTabContent(QObject *parent)
    : QObject(parent)
{
}

QObject *PreferencesTabContent::preferencesObject() const
{
    return m_preferences;
}

void PreferencesTabContent::setPreferencesObject(QObject *preferences)
{
    if (m_preferences == preferences)
        return;
    // Otherwise the old store would keep triggering changed after the swap.
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    // An object of another type casts to null, leaving the tab without a store.
    m_preferences = qobject_cast<PreferencesManager *>(preferences);
    if (m_preferences)
        connect(m_preferences, &PreferencesManager::preferenceChanged, this, &PreferencesTabContent::changed);
    emit changed();
}
