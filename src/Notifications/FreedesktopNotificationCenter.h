#pragma once

#include "Notifications/NotificationCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QStringList>

// The freedesktop notification service (org.freedesktop.Notifications) on the session
// bus. Notifications are allowed when the service answers GetCapabilities: the desktop
// has no per-application permission to ask for.
//
// The subtitle becomes the first line of the body. Sound follows the request through the
// "sound-name" and "suppress-sound" hints. Servers that render body markup get the body
// escaped, so a name in it is always shown as plain text. Calls never block: a server
// living on the caller's own thread must not deadlock it. Main thread only.
//
// The server's ids of the notifications still on screen are kept, from the reply to each
// Notify until the server says the notification closed (NotificationClosed) or the user
// acted on it (ActionInvoked: a notification that is not resident closes then), so that
// they can be counted and withdrawn.
class FreedesktopNotificationCenter : public QObject, public NotificationCenter {
    Q_OBJECT

public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    static constexpr const char *kApplicationName = "Wendelbrook";
    static constexpr const char *kSoundName = "message-new-instant";

    explicit FreedesktopNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                           QObject *parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<AuthorizationStatus> authorizationStatus() override;
    QCoro::Task<> add(NotificationRequest request) override;
    // Asks the server to close each notification of ours still on screen.
    void removeAllDeliveredNotifications() override;
    // Requests are shown as soon as they are sent: there is never one waiting.
    void removeAllPendingNotificationRequests() override { }
    int deliveredNotificationCount() const override { return int(m_onScreen.size()); }

    // The body as sent for `request` to a server with `capabilities`.
    static QString bodyText(const NotificationRequest &request, const QStringList &capabilities);

private slots:
    void onNotificationClosed(uint id, uint reason);
    void onActionInvoked(uint id, const QString &actionKey);

private:
    QCoro::Task<QStringList> capabilities();

    QDBusConnection m_connection;
    QStringList m_capabilities;
    QSet<uint> m_onScreen;
};
