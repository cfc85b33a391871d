#pragma once

#include "Platform/Signposts.h"
#include "Networking/Account/PendingLink.h"
#include "UI/Menubar/Controller/MenubarController.h"
#include "UI/Menubar/StatusItem/StatusItemClick.h"
#include "UI/Menus/MenuTarget.h"
#include "UI/Windows/AppWindowControlling.h"
#include "UI/Windows/PreferencesWindowControlling.h"
#include "UI/Windows/WelcomeTrigger.h"
#include "UI/Windows/WelcomeWindowControlling.h"
#include "Preferences/UpdateChannel.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AboutWindow;
class AppUpdater;
class UpdateWindow;
class AppLinkRouter;
class ColorSchemePortal;
class ContrastPortal;
class MenubarControl;
class QAction;
class OAuthManager;
class QApplication;
class PomoManager;
class PreferencesManager;
class SignInFlow;
class SingleInstance;
class ThemeFollower;
class UpdateChecking;
class NotificationManager;
class StatisticsManager;
class UserDataEraser;
class VideoSession;
class WebSocketManager;
class WindowShortcuts;

// The composition root: creates the long-lived objects in a fixed order, wires them
// together and finishes start-up in one asynchronous task.
class AppDelegate : public QObject, public MenuTarget {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The process entry: debug flag, crash reporting (with the stored update channel as
    // its environment), single-instance hand-off, fonts, then the event loop with one
    // delegate.
    // `appWindow` makes the web-app window (it lives outside the core library).
    static int main(QApplication &app,
                    std::function<std::unique_ptr<AppWindowControlling>(AppDelegate &)> appWindow = {});

    void applicationWillFinishLaunching(SingleInstance *instance, const QStringList &launchLinks);
    void applicationDidFinishLaunching();
    // The event loop has ended (the menu's Quit, a termination signal): camera video ends
    // with its goodbyes to peers, waiting at most kVideoGoodbyeWait for them.
    void applicationWillTerminate();
    static constexpr std::chrono::milliseconds kVideoGoodbyeWait{2000};

    // A link opened from outside, as text. Held until start-up is done.
    void handleURLEvent(const QString &text);

    PreferencesManager *preferences() const { return m_preferences.get(); }
    PendingLink &pendingLink();
    bool isLaunchFinished() const { return m_launchFinished; }
    // The user's own focus timer, which owns the session outbox; made at launch.
    PomoManager *pomoManager() const { return m_pomoManager.get(); }

    // The account subsystem's one-of-a-kind objects. Null members mean the shared
    // instances; tests hand in their own before launch.
    struct AccountServices {
        OAuthManager *oauthManager = nullptr;
        WebSocketManager *connectionManager = nullptr;
        SignInFlow *signInFlow = nullptr;
    };
    void setAccountServices(AccountServices services) { m_accountServices = services; }
    // Routes app links; made on first use.
    AppLinkRouter &linkRouter();

    // The sign-out command of the menus.
    void signOutRequested();
    // The user opened the application again while it runs.
    void applicationShouldHandleReopen();

    // A delegate given a menu-bar controller before launch keeps it (not owned);
    // otherwise launch makes the application's own MenubarController, with the tray item,
    // panel, outside-click monitor and end-of-pomo card the factories make.
    void setMenubarController(MenubarControl *controller) { m_menubarController = controller; }
    MenubarControl *menubarController() const { return m_menubarController; }
    void setMenubarFactories(MenubarController::Factories factories) { m_menubarFactories = std::move(factories); }
    // The controller launch made; null when one was given or before launch.
    MenubarController *ownMenubarController() const { return m_ownMenubarController.get(); }
    // A delegate given an updater before launch keeps it; otherwise launch makes the
    // application's own AppUpdater.
    void setUpdater(UpdateChecking *updater) { m_updater = updater; }
    UpdateChecking *updater() const { return m_updater; }

    // The service refused this build: the update-required alert, at most one at a time.
    // "Install Update" asks the updater for the latest version (a check, or the release page
    // where updates are off); "Quit" ends the application without the quit question.
    void showUpdateRequired();
    bool isShowingUpdateRequired() const { return m_isShowingUpdateRequired; }
    // Runs the update-required alert modally; true for "Install Update". Tests replace it.
    void setUpdateRequiredPrompt(std::function<bool()> prompt) { m_updateRequiredPrompt = std::move(prompt); }
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }
    // The move into ~/Applications offered at launch; true when the application moved and
    // is relaunching. Tests replace it.
    void setMoveOffer(std::function<bool(std::function<std::optional<QString>()>)> offer)
    {
        m_moveOffer = std::move(offer);
    }

    // How the windows the menus open are made. A window without a maker is not shown.
    struct WindowFactories {
        std::function<std::unique_ptr<PreferencesWindowControlling>(PreferencesManager &, UpdateChecking &)>
            preferences;
        std::function<std::unique_ptr<WelcomeWindowControlling>()> welcome;
        std::function<std::unique_ptr<AppWindowControlling>()> appWindow;
    };
    void setWindowFactories(WindowFactories factories) { m_windowFactories = std::move(factories); }

    // The tray item was clicked: the secondary button, or the primary one with Control,
    // opens the status menu; a plain primary click toggles the dropdown panel.
    void menubarClicked(StatusItemClick click, Qt::KeyboardModifiers modifiers);

    // The menus' commands.
    void perform(MenuAction action) override;
    bool validateMenuItem(MenuAction action) const override;
    void showAbout();
    void openAppRequested();
    void checkForUpdatesRequested();
    void quitRequested();
    void showPreferences();

    // Window routing.
    // Opens the dropdown panel unless it is open; nothing before the menu-bar controller
    // is set.
    void showPanel();
    QCoro::Task<> showWelcome(WelcomeTrigger trigger);
    void showAppWindow();
    // What the web-app window asks of the application: the token (read from the keychain
    // when none is loaded yet), and a sign-in when it has none or it was refused.
    QCoro::Task<std::optional<QString>> loadedToken();
    void signInFromAppWindow();

    // The main menu, made once during start-up, whose keys every window of ours takes;
    // empty before.
    QList<QAction *> mainMenuActions() const;
    AboutWindow *aboutWindow() const;

    static constexpr const char *kWelcomeHiddenOnLaunchKey = "wendelbrook.welcome.hiddenOnLaunch";

signals:
    void launchFinished();
    // A link released to be acted on (after start-up, or at once once ready).
    void linkOpened(const QUrl &url);

private:
    static void setupCrashReporting(UpdateChannel channel);
    void setupPreferences();
    void setupUpdater();
    bool offerMoveToApplications();
    void setupMenubar();
    void setupTheme();
    void hidePanelIfShown();
    void startLaunchTask();
    static QCoro::Task<> launchTask(QPointer<AppDelegate> self);
    static QCoro::Task<> reopen(QPointer<AppDelegate> self);
    void openLink(const QString &link);
    void connectWebSocketIfTokenExists();
    OAuthManager &oauthManager() const;
    WebSocketManager &connectionManager() const;
    SignInFlow &signInFlow() const;

    std::unique_ptr<PreferencesManager> m_preferences;
    std::unique_ptr<PendingLink> m_pendingLink;
    AccountServices m_accountServices;
    std::unique_ptr<AppLinkRouter> m_linkRouter;
    std::unique_ptr<StatisticsManager> m_statisticsManager;
    std::unique_ptr<PomoManager> m_pomoManager;
    std::unique_ptr<NotificationManager> m_notificationManager;
    std::unique_ptr<UserDataEraser> m_userDataEraser;
    MenubarController::Factories m_menubarFactories;
    std::unique_ptr<MenubarController> m_ownMenubarController;
    SignpostInterval m_launch{Signposts::app(), QStringLiteral("launch")};
    MenubarControl *m_menubarController = nullptr;
    UpdateChecking *m_updater = nullptr;
    std::unique_ptr<AppUpdater> m_appUpdater;
    QPointer<UpdateWindow> m_updateWindow;
    bool m_isShowingUpdateRequired = false;
    std::function<bool()> m_updateRequiredPrompt;
    std::function<void()> m_terminate;
    // The video session wired to the connection at launch; it says goodbye at quit.
    VideoSession *m_video = nullptr;
    std::function<bool(std::function<std::optional<QString>()>)> m_moveOffer;
    WindowFactories m_windowFactories;
    std::unique_ptr<PreferencesWindowControlling> m_preferencesWindow;
    std::unique_ptr<WelcomeWindowControlling> m_welcome;
    std::unique_ptr<AppWindowControlling> m_appWindow;
    QMetaObject::Connection m_authObservation;
    QMetaObject::Connection m_appWindowAuthObservation;
    std::unique_ptr<WindowShortcuts> m_windowShortcuts;
    QPointer<AboutWindow> m_aboutWindow;
    std::unique_ptr<ColorSchemePortal> m_colorScheme;
    std::unique_ptr<ThemeFollower> m_themeFollower;
    std::unique_ptr<ContrastPortal> m_contrast;
    bool m_launchFinished = false;
};
