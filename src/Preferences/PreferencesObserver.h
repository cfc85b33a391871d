#pragma once

#include <QString>

// Hears which setting was just written. Implemented by QObjects, which the settings store
// holds weakly: a destroyed observer simply stops hearing.
class PreferencesObserver {
public:
    virtual ~PreferencesObserver() = default;

    // key: the setting's property name, e.g. "updateChannel".
    virtual void preferenceDidChange(const QString &key) = 0;
};
