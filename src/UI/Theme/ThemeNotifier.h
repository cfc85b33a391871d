#pragma once

#include <QObject>

// The one application-wide "the theme changed" signal. Whoever replaces
// AppTheme::current() posts it afterwards; views read the theme anew when it arrives.
// Main thread only.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier &shared();

    void post() { emit themeDidChange(); }

signals:
    void themeDidChange();
};
