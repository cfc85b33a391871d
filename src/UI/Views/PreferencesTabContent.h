#pragma once

#include "Preferences/PreferencesManager.h"

#include <QObject>
#include <QPointer>

// What every settings tab's content shares: the settings store QML hands in, and one
// `changed` whenever the store announces any change, since each tab reads everything anew.
class PreferencesTabContent : public QObject {
    Q_OBJECT
    // A PreferencesManager.
    Q_PROPERTY(QObject *preferences READ preferencesObject WRITE setPreferencesObject NOTIFY changed)

public:
    explicit PreferencesTabContent(QObject *parent = nullptr);

    QObject *preferencesObject() const;
    void setPreferencesObject(QObject *preferences);

signals:
    void changed();

protected:
    PreferencesManager *preferences() const { return m_preferences; }

private:
    QPointer<PreferencesManager> m_preferences;
};
