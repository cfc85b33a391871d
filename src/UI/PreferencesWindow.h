#pragma once

#include "UI/Windows/PreferencesWindowControlling.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class MenubarQmlTheme;
class QObject;
class PreferencesManager;
class QQuickView;
class UpdateChecking;
class UserDefaults;

// The preferences window: made on the first request and kept for the life of the process,
// always light, a fixed 450 × 580 tab area with room around it, its frame kept in the
// user defaults under "PreferencesWindow" so it opens where the user left it.
class PreferencesWindow : public PreferencesWindowControlling {
public:
    static constexpr const char *kFrameKey = "PreferencesWindow";
    static constexpr int kTabWidth = 450;
    static constexpr int kTabHeight = 580;
    static constexpr int kPadding = 12;

    // Null account objects mean the application's shared ones.
    struct Account {
        QObject *manager;
        QObject *privacy;
    };

    PreferencesWindow(PreferencesManager &preferences, UpdateChecking &updater, UserDefaults &frameDefaults)
        : PreferencesWindow(preferences, updater, frameDefaults, Account{nullptr, nullptr})
    {
    }
    PreferencesWindow(PreferencesManager &preferences, UpdateChecking &updater, UserDefaults &frameDefaults,
                      Account account);
    ~PreferencesWindow() override;

    void present() override;

    // The tabs in the order the window shows them.
    static QStringList tabTitles();

    QQuickView *window() const { return m_window.get(); }

private:
    void restoreFrame();
    void saveFrame();

    UserDefaults &m_frameDefaults;
    std::unique_ptr<MenubarQmlTheme> m_theme;
    std::unique_ptr<QQuickView> m_window;
};
