/*
 * Takes the process from its arguments to its exit and ties the managers to the tray item and
 * windows. main() claims the single instance and enters the event loop, whose first turns build
 * preferences, updater and menubar; launchTask() then starts the connection, shows the welcome
 * window and lets held links through. The delegate owns most of what it builds and hands it on as
 * raw pointers or references, so the order of the setup calls matters. Work that may outlast the
 * delegate holds it through a QPointer and tests that before use.
 */
#include "App/AppDelegate.h"

#include "Config/AppConfig.h"
#include "CrashReporting/CrashReporter.h"
#include "Logging/Logger.h"
#include "Networking/Account/AppLinkRouter.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Networking/Account/SignInFlow.h"
#include "Platform/Desktop/ActivationPolicy.h"
#include "Platform/Desktop/SingleInstance.h"
#include "Platform/Spawn.h"
#include "Platform/TerminationSignals.h"
#include "Preferences/AutostartLoginItemService.h"
#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "Services/PomoManager.h"
#include "Services/PresencePrivacyModel.h"
#include "Services/SessionOutbox.h"
#include "Statistics/UserDataEraser.h"
#include "Services/FileOutboxStorage.h"
#include "Services/WebSocketManager.h"
#include "Platform/Desktop/ColorSchemePortal.h"
#include "Platform/Desktop/ContrastPortal.h"
#include "UI/Menubar/Controller/DesktopMenubar.h"
#include "UI/Menubar/Controller/MenubarControl.h"
#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/Menubar/StatusItem/StatusItemButton.h"
#include "UI/Menus/AboutWindow.h"
#include "UI/Menus/AppMenus.h"
#include "UI/Menus/WindowShortcuts.h"
#include "App/DesktopWindows.h"
#include "Statistics/StatisticsManager.h"
#include "Notifications/FreedesktopNotificationCenter.h"
#include "Notifications/NotificationManager.h"
#include "UI/Theme/QuickRendering.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Theme/WindowSetup.h"
#include "UI/Theme/ThemeFollower.h"
#include "UI/PiP/PiPQmlStyle.h"
#include "UI/Windows/Question.h"
#include "Install/ApplicationInstaller.h"
#include "Install/ApplicationMover.h"
#include "Platform/Scheduling.h"
#include "Updates/AppUpdater.h"
#include "Updates/UpdateChecking.h"
#include "Updates/UpdateRequired.h"
#include "Updates/UpdateWindow.h"
#include "Video/Session/VideoSession.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cstdio>

#include <qcoro/qcorotask.h>

static const QString kApp = QStringLiteral("app");

namespace {

// The first connection: the stored token, then the connection manager's launch loop.
QCoro::Task<> connectAtLaunch(QPointer<OAuthManager> oauth, QPointer<WebSocketManager> connections)
{
    if (!oauth)
        co_return;
    co_await oauth->loadTokenIfNeeded();
    // Either object may have been destroyed while the token was loading, so both are tested again.
    if (oauth && connections)
        co_await connections->connectRetrying(*oauth);
}

QCoro::Task<> signOut(QPointer<OAuthManager> oauth)
{
    if (!oauth)
        co_return;
    // The task is spawned and nothing here awaits it, so a failure is logged on the spot.
    try {
        co_await oauth->logout();
    } catch (...) {
        Logger::shared().error(kApp, {"Failed to sign out: ", priv(Logger::summary(std::current_exception()))});
    }
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate()
{
    // Members are destroyed before the QObject base drops its connections. Without these two calls
    // a token change in between could reach a window that is already deleted.
    disconnect(m_authObservation);
    disconnect(m_appWindowAuthObservation);
    // Both windows are created without a parent, so they are deleted by hand. The about window may
    // have deleted itself on closing; its pointer is then null and the delete does nothing.
    delete m_aboutWindow;
    delete m_updateWindow;
}

int AppDelegate::main(QApplication &app, std::function<std::unique_ptr<AppWindowControlling>(AppDelegate &)> appWindow)
{
    AppConfig::applyIdentity();
    // The tray item and panels keep the application alive, not its windows.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = app.arguments();
    Logger::shared().configure(Logger::parseDebugFlag(arguments));
    // Reporting comes first, so that a crash anywhere later is recorded.
    setupCrashReporting(PreferencesManager::storedUpdateChannel(UserDefaults::standard()));

    // Links arrive as arguments (the desktop entry passes %u). A copy already running
    // takes them, or is asked to come forward, and this start ends here.
    arguments.removeFirst();
    QStringList links;
    // Whatever does not begin with a dash counts as a link at this point. A plain path such as
    // /tmp/a is passed on too and is turned away later by handleURLEvent(), as it has no scheme.
    for (const QString &argument : std::as_const(arguments)) {
        if (!argument.startsWith(QLatin1Char('-')))
            links.append(argument);
    }
    SingleInstance instance;
    const SingleInstance::Claim claim = instance.claim(links);
    if (!claim.message.isEmpty())
        std::fprintf(stderr, "wendelbrook: %s\n", qPrintable(claim.message));
    // Running alone goes on. The other outcomes return before the delegate exists, so neither
    // applicationWillTerminate() nor the final settings sync runs for them.
    switch (claim.outcome) {
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::Unanswered:
    case SingleInstance::Outcome::Refused:
        return 1;
    case SingleInstance::Outcome::Running:
        break;
    }

    QuickRendering::configure();
    WindowSetup::configure();
    // Before any window loads a view.
    QmlTypes::registerAll();

    TerminationSignals::install(&app);
    // Declared after the instance and therefore destroyed before it. The factories below capture
    // this local by reference, so they must not be called once main() has returned.
    AppDelegate delegate;
    delegate.setMenubarFactories(DesktopMenubar::factories([&delegate] { return &delegate.signInFlow(); },
                                                           [&delegate] { return &delegate.oauthManager(); }));
    delegate.setWindowFactories(DesktopWindows::factories(
        delegate, [&delegate] { return &delegate.signInFlow(); }, [&delegate] { return &delegate.oauthManager(); }));
    // Replaces the app window's factory alone; the other window factories stay as set above.
    if (appWindow)
        delegate.m_windowFactories.appWindow = [&delegate, appWindow] { return appWindow(delegate); };
    delegate.applicationWillFinishLaunching(&instance, links);
    // Queued, so that launching happens inside the event loop: a quit() called before exec() has
    // no effect.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    const int status = QApplication::exec();
    // The loop has ended but the managers still exist, so the video goodbye can go out. The
    // settings are synced after it, to include what is written on the way out.
    delegate.applicationWillTerminate();
    UserDefaults::standard().sync();
    return status;
}

void AppDelegate::setupCrashReporting(UpdateChannel channel)
{
    CrashReporter::startForApplication(QVariant(AppConfig::crashReportEndpointEntry()), channel.rawValue());
}

void AppDelegate::applicationWillFinishLaunching(SingleInstance *instance, const QStringList &launchLinks)
{
    // A null instance is allowed: the delegate then hears of no links or reopen requests from
    // later starts.
    if (instance) {
        connect(instance, &SingleInstance::linkReceived, this, &AppDelegate::handleURLEvent);
        connect(instance, &SingleInstance::reopenRequested, this, &AppDelegate::applicationShouldHandleReopen);
    }
    // Launch links take the same path as later ones: checked first, then held in m_pendingLink
    // until launchTask() marks it ready.
    for (const QString &link : launchLinks)
        handleURLEvent(link);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Ended by the move below, or by launchTask() once the menubar is set up.
    m_launch.begin();
    Logger::shared().info(kApp, "Wendelbrook starting...");
    // Asked before preferences, updater and menubar are built, so a move leaves none of them to
    // take down.
    if (offerMoveToApplications()) {
        // Moved: the new copy starts once this process has ended, with any held link.
        m_launch.end();
        return;
    }
    // The order is binding: the updater takes m_preferences, and setupMenubar() uses
    // m_preferences, m_statisticsManager and m_appUpdater.
    setupPreferences();
    setupUpdater();
    setupMenubar();
    // Before any window can show: a window of ours takes the keys from its first showing.
    m_windowShortcuts = std::make_unique<WindowShortcuts>(*this);
    startLaunchTask();
}

bool AppDelegate::offerMoveToApplications()
{
    QPointer<AppDelegate> self(this);
    // Looks the link up when called, not now, so a link that arrives while the offer is on screen
    // is still found.
    auto heldLink = [self]() -> std::optional<QString> {
        if (!self || !self->m_pendingLink)
            return std::nullopt;
        return self->m_pendingLink->link();
    };
    // A replacement offer gets the same lookup and decides alone; the installer and mover are then
    // not created.
    if (m_moveOffer)
        return m_moveOffer(heldLink);
    ApplicationInstaller installer;
    ApplicationMover mover(UserDefaults::standard(), QDir::homePath(),
                           QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), installer, false);
    // The AppImage runtime sets APPIMAGE to the path of the image file; started another way, the
    // value is normally empty.
    return mover.offerIfNeeded(qEnvironmentVariable("APPIMAGE"), AppConfig::version(), heldLink);
}

void AppDelegate::setupUpdater()
{
    // An updater that is already set stays in use. m_appUpdater is then null, and so is the
    // updater the menubar controller receives.
    if (m_updater)
        return;
    QPointer<AppDelegate> self(this);
    // Scheduled offers wait while the user is in a focus session.
    auto isInPomo = [self] {
        if (!self)
            return false;
        // Looked up at each call because the controller is built after the updater. With a
        // controller of the delegate's own, offers wait under the same rule that makes quitting
        // ask first; without one the timer itself is asked.
        if (MenubarController *controller = self->m_ownMenubarController.get())
            return controller->viewModel() && QuitConfirmation::isRequired(*controller->viewModel());
        return self->m_pomoManager && self->m_pomoManager->isTicking();
    };
    m_appUpdater = std::make_unique<AppUpdater>(QVariant(AppConfig::updatePublicKeyEntry()), m_preferences.get(),
                                                std::move(isInPomo));
    m_updater = m_appUpdater.get();
    AppUpdater *updater = m_appUpdater.get();
    connect(updater, &AppUpdater::windowStateChanged, this, [this, updater] {
        // The window is created at the first state that has something to show. Closing does not
        // delete it, so later states find the same window, and the destructor removes it.
        if (!m_updateWindow && updater->windowState().kind != UpdateWindowState::Kind::Hidden) {
            m_updateWindow = new UpdateWindow(*updater);
            m_updateWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        }
    });
}

void AppDelegate::showUpdateRequired()
{
    // The alert runs an event loop of its own, in which another refusal can arrive; the flag keeps
    // a second alert from opening on top of the first.
    if (m_isShowingUpdateRequired)
        return;
    m_isShowingUpdateRequired = true;
    hidePanelIfShown();
    const bool install = m_updateRequiredPrompt ? m_updateRequiredPrompt() : [] {
        std::unique_ptr<QMessageBox> alert = UpdateRequired::makeAlert();
        Question::ask(*alert);
        // The default button stands for installing; whatever else closes the alert leads to the
        // quit branch.
        return alert->clickedButton() == static_cast<QAbstractButton *>(alert->defaultButton());
    }();
    if (install) {
        if (m_updater)
            m_updater->getLatestVersion();
    } else if (m_terminate) {
        m_terminate();
    } else {
        QCoreApplication::quit();
    }
    m_isShowingUpdateRequired = false;
}

void AppDelegate::setupMenubar()
{
    // The closures for the outbox and the controller capture this reference, not a guarded
    // pointer, so the socket must outlive them both.
    PhoenixSocketProtocol &socket = connectionManager().phoenixSocket();
    auto storage = std::make_shared<FileOutboxStorage>(
        FileOutboxStorage::pathBeside(UserDefaults::standard().filePath()), &UserDefaults::standard());
    auto outbox = std::make_unique<SessionOutbox>(
        std::move(storage), [&socket]() -> PhoenixSocketProtocol * { return &socket; }, SessionOutbox::kDefaultCapacity,
        SessionOutbox::kDefaultRetryDelay);
    // First of the session observers: every lobby update lets the outbox deliver, and the
    // registration itself hands it the current lobby, so what was stored goes out once
    // the lobby is there.
    //
    // Then the privacy model, which takes the user's privacy from every lobby update. It
    // pushes its changes through the same connection manager it hears the lobby from.
    if (PhoenixSocket *client = connectionManager().phoenixClient()) {
        client->observeSession(outbox.get());
        PresencePrivacyModel &privacy = PresencePrivacyModel::shared();
        // The shared model can outlive the connection manager, so it holds a QPointer and gets a
        // null socket once the manager is gone.
        privacy.socketProvider = [manager =
                                      QPointer<WebSocketManager>(&connectionManager())]() -> PhoenixSocketProtocol * {
            return manager ? &manager->phoenixSocket() : nullptr;
        };
        client->observeSession(&privacy);
        // Third, the video session, which takes the shared session and its members from
        // the lobby; the same socket hands it the lobby's video traffic.
        VideoSession &video = VideoSession::shared();
        video.socketProvider = [manager =
                                    QPointer<WebSocketManager>(&connectionManager())]() -> PhoenixSocketProtocol * {
            return manager ? &manager->phoenixSocket() : nullptr;
        };
        client->observeSession(&video);
        client->setVideoObserver(&video);
        // Set just where a real client exists; without one applicationWillTerminate() has no
        // goodbye to send.
        m_video = &video;
    }
    // The move changes the owner, not the address: the pointer registered as session observer
    // above stays valid for as long as m_pomoManager keeps the outbox.
    m_pomoManager = std::make_unique<PomoManager>(std::move(outbox));
    // Statistics and timer share one outbox, so this has to follow the creation of m_pomoManager,
    // which owns it.
    m_statisticsManager->setOutbox(&m_pomoManager->outbox());
    m_notificationManager =
        std::make_unique<NotificationManager>(std::make_unique<FreedesktopNotificationCenter>(), Logger::shared());

    // Erases what the settings hold of the user; the controller runs it at sign-out, or it
    // is the participant itself when the controller was given from outside.
    m_userDataEraser = std::make_unique<UserDataEraser>(UserDefaults::standard(), oauthManager().defaults(),
                                                        m_pomoManager.get(), m_statisticsManager.get());
    // With a controller from outside, m_ownMenubarController stays null, and launchTask() skips
    // the tray setup that belongs to it.
    if (m_menubarController) {
        oauthManager().setSignOutParticipant(m_userDataEraser.get());
        return;
    }
    MenubarController::Dependencies dependencies;
    dependencies.pomoManager = m_pomoManager.get();
    dependencies.notificationManager = m_notificationManager.get();
    dependencies.preferences = m_preferences.get();
    dependencies.statisticsManager = m_statisticsManager.get();
    dependencies.updater = m_appUpdater.get();
    dependencies.userDataEraser = m_userDataEraser.get();
    dependencies.getSocket = [&socket]() -> PhoenixSocketProtocol * { return &socket; };
    PhoenixSocket *client = connectionManager().phoenixClient();
    // The client may be null, when the connection manager has no real socket client; the closure
    // then hands out null.
    dependencies.realtimeClient = [client] { return client; };
    OAuthManager *oauth = &oauthManager();
    dependencies.isSigningOut = [oauth] { return oauth->isSigningOut(); };
    dependencies.viewModel.socketProvider = [&socket]() -> PhoenixSocketProtocol * { return &socket; };
    // Ends the participation first and then waits for the session to settle, so a caller that
    // awaits this goes on after both.
    dependencies.endVideoParticipation = []() -> QCoro::Task<> {
        VideoSession &video = VideoSession::shared();
        video.endParticipation();
        co_await video.settled();
    };
    dependencies.factories = m_menubarFactories;
    m_ownMenubarController = std::make_unique<MenubarController>(std::move(dependencies));
    // The raw pointer is what the rest of the class uses, whoever owns the controller;
    // m_ownMenubarController merely adds ownership.
    m_menubarController = m_ownMenubarController.get();
    oauthManager().setSignOutParticipant(m_ownMenubarController.get());
}

void AppDelegate::setupPreferences()
{
    m_preferences =
        std::make_unique<PreferencesManager>(UserDefaults::standard(), std::make_unique<AutostartLoginItemService>());
    m_preferences->logCurrentSettings();
    // Opened once for the life of the process; a sign-out's erase that a crash cut short
    // is finished here, before anything is recorded.
    m_statisticsManager = std::make_unique<StatisticsManager>(UserDefaults::standard());
    setupTheme();
}

void AppDelegate::setupTheme()
{
    // The desktop's answer comes from the event loop; until then the palette decides, and
    // the follower posts the theme change if the answer differs.
    m_colorScheme = std::make_unique<ColorSchemePortal>();
    m_themeFollower = std::make_unique<ThemeFollower>(*m_colorScheme);
    m_themeFollower->applyAtLaunch();
    m_colorScheme->start();

    // The desktop's higher-contrast wish stands for less transparency in the video panel.
    m_contrast = std::make_unique<ContrastPortal>();
    // The source is stored statically and may be asked after the delegate has gone; the QPointer
    // then makes the answer false.
    PiPQmlStyle::setReduceTransparencySource(
        [contrast = QPointer<ContrastPortal>(m_contrast.get())] { return contrast && contrast->isHigherContrast(); });
    connect(m_contrast.get(), &ContrastPortal::higherContrastChanged, this, [] { PiPQmlStyle::notifyAll(); });
    m_contrast->start();
}

void AppDelegate::startLaunchTask()
{
    // Start-up finishes in a task of its own, after the launch callback has returned.
    QTimer::singleShot(0, this,
                       [self = QPointer<AppDelegate>(this)] { spawn(QStringLiteral("launch"), launchTask(self)); });
}

// The QPointer is taken by value, so the coroutine frame keeps its own copy while suspended. After
// an await the delegate may be gone, hence the repeated tests.
QCoro::Task<> AppDelegate::launchTask(QPointer<AppDelegate> self)
{
    if (!self)
        co_return;
    if (QPointer<MenubarController> controller = self->m_ownMenubarController.get()) {
        co_await controller->setup();
        if (!self || !controller)
            co_return;
        Logger::shared().info(kApp, "Menubar initialised");
        // While the service refuses this build nothing connects, and the dropdown says why.
        WebSocketManager *connections = &self->connectionManager();
        const auto showRefusal = [connections, controller] {
            if (controller && controller->viewModel())
                controller->viewModel()->setBuildRefused(connections->isUpgradeRequired());
        };
        connect(connections, &WebSocketManager::isUpgradeRequiredChanged, controller, showRefusal);
        // Called once by hand as well: a refusal that came before the connect above raised no
        // signal that this could hear.
        showRefusal();
        controller->setOnSettingsTapped([self] {
            if (self)
                self->showPreferences();
        });
        if (StatusItemButton *item = controller->statusItem()) {
            item->setClickHandler([self](StatusItemClick click, Qt::KeyboardModifiers modifiers) {
                if (self)
                    self->menubarClicked(click, modifiers);
            });
        }
    }
    self->m_launch.end();
    // Spawns the connection attempts and returns, so the welcome window does not wait for the
    // network.
    self->connectWebSocketIfTokenExists();
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
    co_await self->showWelcome(WelcomeTrigger::Launch);
    if (!self)
        co_return;
    // Set before the held links are let through and before launchFinished goes out, so whoever
    // reacts to either finds the launch marked as done.
    self->m_launchFinished = true;
    TerminationSignals::startFinished();
    self->pendingLink().markReady();
    emit self->launchFinished();
}

PendingLink &AppDelegate::pendingLink()
{
    // Made on first use because links can arrive before any setup has run. Until then a null
    // m_pendingLink means that no link is held, which is how the move offer reads it.
    if (!m_pendingLink) {
        QPointer<AppDelegate> self(this);
        m_pendingLink = std::make_unique<PendingLink>([self](const QString &link) {
            if (self)
                self->openLink(link);
        });
    }
    return *m_pendingLink;
}

void AppDelegate::handleURLEvent(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The scheme is tested separately because a relative text such as foo/bar is a valid QUrl.
    // Strict mode reports malformed text as invalid instead of repairing it.
    if (text.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        Logger::shared().error(kApp, "Invalid URL event");
        return;
    }
    pendingLink().deliver(text);
}

void AppDelegate::openLink(const QString &link)
{
    emit linkOpened(QUrl(link, QUrl::StrictMode));
    spawn(QStringLiteral("app link"), linkRouter().open(link));
}

// A service set in m_accountServices wins over the shared one. The three lookups are made anew at
// each call, but setupMenubar() and linkRouter() pass on references they keep using, so the
// services have to be in place before those run.
OAuthManager &AppDelegate::oauthManager() const
{
    return m_accountServices.oauthManager ? *m_accountServices.oauthManager : OAuthManager::shared();
}

WebSocketManager &AppDelegate::connectionManager() const
{
    return m_accountServices.connectionManager ? *m_accountServices.connectionManager : WebSocketManager::shared();
}

SignInFlow &AppDelegate::signInFlow() const
{
    return m_accountServices.signInFlow ? *m_accountServices.signInFlow : SignInFlow::shared();
}

AppLinkRouter &AppDelegate::linkRouter()
{
    // Built at the first link and then kept, with the account services of that moment.
    if (!m_linkRouter) {
        // Bringing the app forward means showing the dropdown panel; before the menu-bar
        // controller is set a link only starts the sign-in.
        m_linkRouter =
            std::make_unique<AppLinkRouter>(oauthManager(), signInFlow(), [self = QPointer<AppDelegate>(this)] {
                if (self)
                    self->showPanel();
            });
    }
    return *m_linkRouter;
}

void AppDelegate::connectWebSocketIfTokenExists()
{
    Logger::shared().debug(kApp, "Attempting WebSocket connection...");
    QPointer<AppDelegate> self(this);
    // Installed before the connection task is spawned, so that a refusal of the very first attempt
    // finds it.
    connectionManager().setOnUpgradeRequired([self] {
        Logger::shared().warning(kApp, "The service requires an update of this build");
        // The alert runs modally: not inside the connection's callback.
        Scheduling::post([self] {
            if (self)
                self->showUpdateRequired();
        });
    });
    spawn(QStringLiteral("connect at launch"),
          connectAtLaunch(QPointer<OAuthManager>(&oauthManager()), QPointer<WebSocketManager>(&connectionManager())));
}

void AppDelegate::signOutRequested()
{
    spawn(QStringLiteral("sign out"), signOut(QPointer<OAuthManager>(&oauthManager())));
}

void AppDelegate::applicationShouldHandleReopen()
{
    spawn(QStringLiteral("reopen"), reopen(QPointer<AppDelegate>(this)));
}

QCoro::Task<> AppDelegate::reopen(QPointer<AppDelegate> self)
{
    if (!self)
        co_return;
    QPointer<OAuthManager> oauth(&self->oauthManager());
    // The routing below depends on being signed in, and before the stored token is loaded a
    // signed-in user would look signed out.
    co_await oauth->loadTokenIfNeeded();
    if (!self || !oauth)
        co_return;
    // A start without links must always bring something forward: where no window of the
    // usual routing can be made, the dropdown panel stands in.
    if (oauth->isSignedIn()) {
        // Either is enough: a factory can make the window, and one that exists can be shown
        // without a factory.
        if (self->m_windowFactories.appWindow || self->m_appWindow)
            self->showAppWindow();
        else
            self->showPanel();
    } else if (self->m_windowFactories.welcome || self->m_welcome) {
        co_await self->showWelcome(WelcomeTrigger::Reopen);
    } else {
        self->showPanel();
    }
}

void AppDelegate::showPanel()
{
    if (m_menubarController && !m_menubarController->isPanelShown())
        m_menubarController->showPanel();
}

void AppDelegate::menubarClicked(StatusItemClick click, Qt::KeyboardModifiers modifiers)
{
    if (!m_menubarController)
        return;
    // Control with a primary click opens the menu as a secondary click does.
    if (click == StatusItemClick::Secondary || modifiers.testFlag(Qt::ControlModifier)) {
        if (!m_menubarController->hasStatusItem())
            return;
        // Built for each click, so that it matches the current sign-in state. It is deleted when
        // this function returns, so popUpStatusMenu() must be done with it by then.
        std::unique_ptr<QMenu> menu(AppMenus::statusMenu(*this, oauthManager().isSignedIn()));
        hidePanelIfShown();
        m_menubarController->popUpStatusMenu(*menu);
        return;
    }
    if (m_menubarController->isPanelShown())
        m_menubarController->hidePanel();
    else
        m_menubarController->showPanelFromTrayClick();
}

void AppDelegate::hidePanelIfShown()
{
    if (m_menubarController && m_menubarController->isPanelShown())
        m_menubarController->hidePanel();
}

void AppDelegate::perform(MenuAction action)
{
    // Without a default case, a compiler with switch warnings enabled points out an action that
    // was added but not handled.
    switch (action) {
    case MenuAction::About:
        showAbout();
        break;
    case MenuAction::CheckForUpdates:
        checkForUpdatesRequested();
        break;
    case MenuAction::OpenApp:
        openAppRequested();
        break;
    case MenuAction::Quit:
        quitRequested();
        break;
    case MenuAction::Settings:
        showPreferences();
        break;
    case MenuAction::SignOut:
        signOutRequested();
        break;
    }
}

bool AppDelegate::validateMenuItem(MenuAction action) const
{
    // Checking for updates is the one action that can be unavailable: without an updater, or while
    // the updater declines.
    if (action == MenuAction::CheckForUpdates)
        return m_updater && m_updater->canCheckForUpdates();
    return true;
}

void AppDelegate::showAbout()
{
    // An open question comes first: once it has been brought forward, this request is dropped, not
    // kept for later.
    if (Question::bringForward())
        return;
    // Closing deletes the window and clears the pointer, so the next request builds a new one;
    // while it is open, the same window is used again.
    if (!m_aboutWindow) {
        m_aboutWindow = new AboutWindow(AppConfig::version(), AppConfig::buildNumber());
        m_aboutWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_aboutWindow->show();
    // show() does nothing for a window that is already visible, so raising and activating bring it
    // back from behind others.
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

QList<QAction *> AppDelegate::mainMenuActions() const
{
    // Empty until the setup steps have built the shortcuts.
    return m_windowShortcuts ? m_windowShortcuts->actions() : QList<QAction *>();
}

AboutWindow *AppDelegate::aboutWindow() const
{
    return m_aboutWindow.data();
}

void AppDelegate::checkForUpdatesRequested()
{
    // What the check finds opens a window.
    if (Question::bringForward())
        return;
    if (m_updater)
        m_updater->checkForUpdates();
}

void AppDelegate::applicationWillTerminate()
{
    // Peers who watch the user's camera are told now: nothing else would end their links
    // (the connection is not closed at exit), and they would keep a frozen picture.
    if (m_video)
        m_video->leaveBeforeQuit(kVideoGoodbyeWait);
}

void AppDelegate::quitRequested()
{
    if (m_menubarController)
        m_menubarController->requestQuit();
}

void AppDelegate::openAppRequested()
{
    showAppWindow();
}

void AppDelegate::showPreferences()
{
    if (Question::bringForward())
        return;
    hidePanelIfShown();
    // Built once and then reused. Until preferences, updater and factory are all there, the
    // request shows nothing.
    if (!m_preferencesWindow && m_preferences && m_updater && m_windowFactories.preferences)
        m_preferencesWindow = m_windowFactories.preferences(*m_preferences, *m_updater);
    if (m_preferencesWindow)
        m_preferencesWindow->present();
}

QCoro::Task<> AppDelegate::showWelcome(WelcomeTrigger trigger)
{
    // The welcome window needs what start-up builds around the tray item.
    if (!m_menubarController)
        co_return;
    // The setting silences the launch alone; a reopen shows the window regardless.
    if (trigger == WelcomeTrigger::Launch
        && UserDefaults::standard().boolValue(QString::fromLatin1(kWelcomeHiddenOnLaunchKey)))
        co_return;
    QPointer<AppDelegate> self(this);
    QPointer<OAuthManager> oauth(&oauthManager());
    co_await oauth->loadTokenIfNeeded();
    // Everything is tested again, as it may have changed during the token load. The open question
    // is looked for here and not earlier, since one may have appeared meanwhile.
    if (!self || !oauth || !m_menubarController || Question::bringForward())
        co_return;
    hidePanelIfShown();
    if (!m_welcome && m_windowFactories.welcome)
        m_welcome = m_windowFactories.welcome();
    if (!m_welcome)
        co_return;
    // The window is reused, so without this each showing would add a connection and one token
    // change would update it several times.
    disconnect(m_authObservation);
    WelcomeWindowControlling *welcome = m_welcome.get();
    m_authObservation = connect(oauth, &OAuthManager::currentTokenChanged, this,
                                [welcome, oauth] { welcome->update(oauth && oauth->isSignedIn()); });
    // Passes the current state along, because the signal reports later changes alone.
    welcome->show(oauth->isSignedIn());
}

QCoro::Task<std::optional<QString>> AppDelegate::loadedToken()
{
    // After the await this manager is used and no member of the delegate, so guarding the manager
    // is enough.
    QPointer<OAuthManager> oauth(&oauthManager());
    co_await oauth->loadTokenIfNeeded();
    if (!oauth)
        co_return std::nullopt;
    co_return oauth->currentToken();
}

void AppDelegate::signInFromAppWindow()
{
    showPanel();
    SignInFlow::beginDetached(&signInFlow(), QStringLiteral("app-window"));
}

void AppDelegate::showAppWindow()
{
    if (Question::bringForward())
        return;
    hidePanelIfShown();
    if (!m_appWindow && m_windowFactories.appWindow)
        m_appWindow = m_windowFactories.appWindow();
    if (!m_appWindow)
        return;
    // Drops the connection of an earlier showing, which would otherwise pile up on the reused
    // window.
    disconnect(m_appWindowAuthObservation);
    // Plain pointers are enough in the lambda: oauth is the sender and exists whenever the signal
    // arrives, and the destructor disconnects before the window is deleted.
    AppWindowControlling *window = m_appWindow.get();
    OAuthManager *oauth = &oauthManager();
    // Signing out closes the web app; signing in again does not reopen it.
    m_appWindowAuthObservation = connect(oauth, &OAuthManager::currentTokenChanged, this, [window, oauth] {
        // A token that changes while the user stays signed in leaves the window open.
        if (!oauth->isSignedIn())
            window->closeWindow();
    });
    window->show();
}
