#include "AppDelegate.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Networking/Account/AppLinkRouter.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Networking/Account/SignInFlow.h"
#include "Platform/ActivationPolicy.h"
#include "Platform/SingleInstance.h"
#include "Platform/Spawn.h"
#include "Platform/TerminationSignals.h"
#include "Preferences/AutostartLoginItemService.h"
#include "Preferences/PreferencesManager.h"
#include "Preferences/UserDefaults.h"
#include "Services/PomoManager.h"
#include "Services/SessionOutbox.h"
#include "Services/UserDataEraser.h"
#include "Services/UserDefaultsOutboxStorage.h"
#include "Services/WebSocketManager.h"
#include "Statistics/StatisticsManager.h"
#include "Notifications/FreedesktopNotificationCenter.h"
#include "Notifications/NotificationManager.h"
#include "UI/Theme/FontRegistration.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

static const QString kApp = QStringLiteral("app");

namespace {

// The first connection: the stored token, then the connection manager's launch loop.
QCoro::Task<> connectAtLaunch(QPointer<OAuthManager> oauth, QPointer<WebSocketManager> connections)
{
    if (!oauth)
        co_return;
    co_await oauth->loadTokenIfNeeded();
    if (oauth && connections)
        co_await connections->connectRetrying(*oauth);
}

QCoro::Task<> signOut(QPointer<OAuthManager> oauth)
{
    if (!oauth)
        co_return;
    try {
        co_await oauth->logout();
    } catch (...) {
        Logger::shared().error(kApp, {"Failed to sign out: ", priv(Logger::summary(std::current_exception()))});
    }
}

QCoro::Task<> reopen(QPointer<OAuthManager> oauth)
{
    if (!oauth)
        co_return;
    co_await oauth->loadTokenIfNeeded();
    // The web-app window (signed in) and the welcome window (signed out) open here once
    // they exist.
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate() = default;

int AppDelegate::main(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Wendelbrook"));
    QApplication::setOrganizationName(QStringLiteral("Thistlebank"));
    QApplication::setOrganizationDomain(QStringLiteral("wendelbrook.com"));
    QApplication::setDesktopFileName(QStringLiteral("wendelbrook"));
    // The tray item and panels keep the application alive, not its windows.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = app.arguments();
    Logger::shared().configure(Logger::parseDebugFlag(arguments));

    // Links arrive as arguments (the desktop entry passes %u). A copy already running
    // takes them, or is asked to come forward, and this start ends here.
    arguments.removeFirst();
    QStringList links;
    for (const QString &argument : std::as_const(arguments)) {
        if (!argument.startsWith(QLatin1Char('-')))
            links.append(argument);
    }
    auto *instance = new SingleInstance(SingleInstance::defaultSocketPath(), &app);
    if (instance->forwardToRunning(links, std::chrono::milliseconds(2000)))
        return 0;

    const UpdateChannel channel = PreferencesManager::storedUpdateChannel(UserDefaults::standard());
    setupCrashReporting(channel);
    FontRegistration::registerFonts();

    TerminationSignals::install(&app);
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching(instance, links);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    const int status = QApplication::exec();
    UserDefaults::standard().sync();
    return status;
}

void AppDelegate::setupCrashReporting(UpdateChannel channel)
{
    // The reporter itself is not part of this build yet; without it reports stay off,
    // which is also what a build without an endpoint gets.
    Q_UNUSED(channel);
    Logger::shared().info(QStringLiteral("crash-reports"), "Crash reports are off");
}

void AppDelegate::applicationWillFinishLaunching(SingleInstance *instance, const QStringList &launchLinks)
{
    if (instance) {
        instance->listen();
        connect(instance, &SingleInstance::linkReceived, this, &AppDelegate::handleURLEvent);
        connect(instance, &SingleInstance::reopenRequested, this, &AppDelegate::applicationShouldHandleReopen);
    }
    for (const QString &link : launchLinks)
        handleURLEvent(link);
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_launch.begin();
    Logger::shared().info(kApp, "Wendelbrook starting...");
    setupPreferences();
    setupMenubar();
    startLaunchTask();
}

void AppDelegate::setupMenubar()
{
    PhoenixSocketProtocol &socket = connectionManager().phoenixSocket();
    auto storage = std::make_shared<UserDefaultsOutboxStorage>(UserDefaults::standard(),
                                                               UserDefaultsOutboxStorage::defaultKey);
    auto outbox = std::make_unique<SessionOutbox>(
        std::move(storage), [&socket]() -> PhoenixSocketProtocol * { return &socket; },
        SessionOutbox::kDefaultCapacity, SessionOutbox::kDefaultRetryDelay);
    // First of the session observers: every lobby update lets the outbox deliver, and the
    // registration itself hands it the current lobby, so what was stored goes out once
    // the lobby is there.
    if (PhoenixSocket *client = connectionManager().phoenixClient())
        client->observeSession(outbox.get());
    m_pomoManager = std::make_unique<PomoManager>(std::move(outbox));
    m_statisticsManager->setOutbox(&m_pomoManager->outbox());
    m_notificationManager = std::make_unique<NotificationManager>(std::make_unique<FreedesktopNotificationCenter>(),
                                                                  Logger::shared());
    connect(m_pomoManager.get(), &PomoManager::pomoCompleted, this, [this](const Pomo &pomo) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_statisticsManager->recordSession({QUuid::createUuid(), pomo.totalDuration, now, false, now, now});
        spawn(QStringLiteral("completion notification"), announceCompletion(pomo.totalDuration));
    });

    // Until the menu-bar controller takes over the sign-out duties, the user's data are
    // erased here; without a participant a sign-out would leave them to the next account.
    m_userDataEraser = std::make_unique<UserDataEraser>(UserDefaults::standard(), oauthManager().defaults(),
                                                        m_pomoManager.get(), m_statisticsManager.get());
    oauthManager().setSignOutParticipant(m_userDataEraser.get());
}

QCoro::Task<> AppDelegate::announceCompletion(double sessionDuration)
{
    QPointer<AppDelegate> self(this);
    // Asked for at the first completion of the run; the service's answer holds for the run.
    if (m_notificationManager->authorizationStatus() == NotificationManager::AuthorizationStatus::NotDetermined)
        co_await m_notificationManager->requestAuthorization();
    if (!self)
        co_return;
    co_await m_notificationManager->showTimerCompleteNotification(NotificationManager::kTimerCompleteTitle,
                                                                  NotificationManager::kTimerCompleteBody,
                                                                  sessionDuration, m_preferences->playCompletionSound());
}

void AppDelegate::setupPreferences()
{
    m_preferences = std::make_unique<PreferencesManager>(UserDefaults::standard(),
                                                         std::make_unique<AutostartLoginItemService>());
    m_preferences->logCurrentSettings();
    // Opened once for the life of the process; a sign-out's erase that a crash cut short
    // is finished here, before anything is recorded.
    m_statisticsManager = std::make_unique<StatisticsManager>(UserDefaults::standard());
}

void AppDelegate::startLaunchTask()
{
    QTimer::singleShot(0, this, [this] {
        m_launch.end();
        connectWebSocketIfTokenExists();
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        m_launchFinished = true;
        pendingLink().markReady();
        emit launchFinished();
    });
}

PendingLink &AppDelegate::pendingLink()
{
    if (!m_pendingLink) {
        QPointer<AppDelegate> self(this);
        m_pendingLink = std::make_unique<PendingLink>([self](const QUrl &url) {
            if (self)
                self->openLink(url);
        });
    }
    return *m_pendingLink;
}

void AppDelegate::handleURLEvent(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        Logger::shared().error(kApp, "Invalid URL event");
        return;
    }
    pendingLink().deliver(url);
}

void AppDelegate::openLink(const QUrl &url)
{
    emit linkOpened(url);
    spawn(QStringLiteral("app link"), linkRouter().open(url));
}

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
    if (!m_linkRouter) {
        // Bringing the app forward means showing the dropdown panel, which arrives with the
        // menu-bar controller; until then a link only starts the sign-in.
        m_linkRouter = std::make_unique<AppLinkRouter>(oauthManager(), signInFlow(), [] {});
    }
    return *m_linkRouter;
}

void AppDelegate::connectWebSocketIfTokenExists()
{
    Logger::shared().debug(kApp, "Attempting WebSocket connection...");
    // The update-required alert arrives with the updater; until then the refusal is only
    // logged.
    connectionManager().setOnUpgradeRequired(
        [] { Logger::shared().warning(kApp, "The service requires an update of this build"); });
    spawn(QStringLiteral("connect at launch"),
          connectAtLaunch(QPointer<OAuthManager>(&oauthManager()), QPointer<WebSocketManager>(&connectionManager())));
}

void AppDelegate::signOutRequested()
{
    spawn(QStringLiteral("sign out"), signOut(QPointer<OAuthManager>(&oauthManager())));
}

void AppDelegate::applicationShouldHandleReopen()
{
    spawn(QStringLiteral("reopen"), reopen(QPointer<OAuthManager>(&oauthManager())));
}
