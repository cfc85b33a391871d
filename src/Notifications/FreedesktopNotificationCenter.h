#pragma once

#include "Notifications/NotificationCenter.h"

#include <QDBusConnection>
#include <QStringList>

// The freedesktop notification service (org.freedesktop.Notifications) on the session
// bus. Notifications are allowed when the service answers GetCapabilities: the desktop
// has no per-application permission to ask for.
//
// The subtitle becomes the first line of the body. Sound follows the request through the
// "sound-name" and "suppress-sound" hints. Servers that render body markup get the body
// escaped, so a name in it is always shown as plain text. Calls never block: a server
// living on the caller's own thread must not deadlock it. Main thread only.
class FreedesktopNotificationCenter : public NotificationCenter {
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    static constexpr const char *kApplicationName = "Wendelbrook";
    static constexpr const char *kSoundName = "message-new-instant";

    explicit FreedesktopNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus());

    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<AuthorizationStatus> authorizationStatus() override;
    QCoro::Task<> add(NotificationRequest request) override;

    // The body as sent for `request` to a server with `capabilities`.
    static QString bodyText(const NotificationRequest &request, const QStringList &capabilities);

private:
    QCoro::Task<QStringList> capabilities();

    QDBusConnection m_connection;
    QStringList m_capabilities;
};
