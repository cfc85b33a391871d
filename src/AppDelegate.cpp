#include "AppDelegate.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Platform/ActivationPolicy.h"
#include "Platform/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "Preferences/AutostartLoginItemService.h"
#include "Preferences/PreferencesManager.h"
#include "Preferences/UserDefaults.h"
#include "UI/Theme/FontRegistration.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

static const QString kApp = QStringLiteral("app");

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
    }
    for (const QString &link : launchLinks)
        handleURLEvent(link);
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_launch.begin();
    Logger::shared().info(kApp, "Wendelbrook starting...");
    setupPreferences();
    startLaunchTask();
}

void AppDelegate::setupPreferences()
{
    m_preferences = std::make_unique<PreferencesManager>(UserDefaults::standard(),
                                                         std::make_unique<AutostartLoginItemService>());
    m_preferences->logCurrentSettings();
}

void AppDelegate::startLaunchTask()
{
    QTimer::singleShot(0, this, [this] {
        m_launch.end();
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
    // Routing links to sign-in arrives with the account subsystem.
    emit linkOpened(url);
}
