#pragma once

#include "Logging/Signposts.h"
#include "Networking/Account/PendingLink.h"
#include "Updates/UpdateChannel.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>

class AppLinkRouter;
class OAuthManager;
class QApplication;
class PomoManager;
class PreferencesManager;
class SignInFlow;
class SingleInstance;
class NotificationManager;
class StatisticsManager;
class UserDataEraser;
class WebSocketManager;

// The composition root: creates the long-lived objects in a fixed order, wires them
// together and finishes start-up in one asynchronous task.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The process entry: debug flag, single-instance hand-off, update channel, crash
    // reporting, fonts, then the event loop with one delegate.
    static int main(QApplication &app);

    void applicationWillFinishLaunching(SingleInstance *instance, const QStringList &launchLinks);
    void applicationDidFinishLaunching();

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

signals:
    void launchFinished();
    // A link released to be acted on (after start-up, or at once once ready).
    void linkOpened(const QUrl &url);

private:
    static void setupCrashReporting(UpdateChannel channel);
    void setupPreferences();
    void setupMenubar();
    QCoro::Task<> announceCompletion(double sessionDuration);
    void startLaunchTask();
    void openLink(const QUrl &url);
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
    SignpostInterval m_launch{Signposts::app(), QStringLiteral("launch")};
    bool m_launchFinished = false;
};
