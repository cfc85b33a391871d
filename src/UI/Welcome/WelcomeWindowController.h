#pragma once

#include "UI/Welcome/MenuBarIconReach.h"
#include "UI/Welcome/WelcomeModel.h"
#include "UI/Welcome/WelcomePreference.h"
#include "UI/Windows/WelcomeWindowControlling.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickView>

#include <functional>
#include <memory>
#include <optional>

class OAuthManager;
class StatusItemRenderer;

// The welcome window: made anew for each opening (so the help and the checkbox start from
// the stored state again) and released when it closes. The controller itself lives for
// the whole process. Main thread.
//
// With an account, the window reads the sign-in state from it when it opens and follows
// every change of the token while it is open, whatever the caller says: the state the
// caller read may be out of date by the time the window shows.
class WelcomeWindowController : public QObject, public WelcomeWindowControlling {
    Q_OBJECT
public:
    struct Actions {
        // Null: the item is taken as reachable.
        std::function<MenuBarIconReach::Reach()> iconReach;
        std::function<void()> openPanel;
        std::function<void()> beginSignIn;
        // The account whose sign-in state the window shows; null: what show and update say.
        QPointer<OAuthManager> account;
    };

    WelcomeWindowController(WelcomePreference preference, QImage logo, Actions actions, QObject *parent = nullptr);

    // The logo the window shows: the tray item's own, as the renderer draws it.
    static QImage trayLogo(StatusItemRenderer &renderer, bool dark);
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
    // The account's state when there is one, else what the caller told.
    bool signedIn(bool told) const;
    // Keeps the window centred on its screen through the growth of its layout, as long as
    // it stands where it was last put.
    void centre(QQuickView &window);

    WelcomePreference m_preference;
    QImage m_logo;
    Actions m_actions;
    QPointer<WelcomeModel> m_model;
    QPointer<QQuickView> m_window;
    std::optional<QPoint> m_placedAt;
};
