#pragma once

#include "UI/Welcome/WelcomeModel.h"
#include "UI/Welcome/WelcomePreference.h"
#include "UI/Windows/WelcomeWindowControlling.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickView>

#include <functional>
#include <memory>


// The welcome window: made anew for each opening (so the help and the checkbox start from
// the stored state again) and released when it closes. The controller itself lives for
// the whole process. Main thread.
class WelcomeWindowController : public QObject, public WelcomeWindowControlling {
    Q_OBJECT
public:
    struct Actions {
        std::function<bool()> isIconReachable;
        std::function<void()> openPanel;
        std::function<void()> beginSignIn;
    };

    WelcomeWindowController(WelcomePreference preference, QImage logo, Actions actions, QObject *parent = nullptr);
    ~WelcomeWindowController() override;

    void show(bool isSignedIn) override;
    void update(bool isSignedIn) override;
    // Reachable: closes the window, opens the panel and, signed out, starts sign-in.
    // Otherwise shows the hidden-icon help and keeps the window.
    void performPrimaryAction();

    WelcomeModel *model() const { return m_model; }
    QQuickView *window() const { return m_window; }

private:
    void windowWillClose();

    WelcomePreference m_preference;
    QImage m_logo;
    Actions m_actions;
    QPointer<WelcomeModel> m_model;
    QPointer<QQuickView> m_window;
};
