#pragma once

#include "Notifications/NotificationRequest.h"

#include <qcoro/qcorotask.h>

// The desktop's notification service as the notification manager sees it. Failures are
// thrown as NotificationError.
class NotificationCenter {
public:
    enum class AuthorizationStatus { NotDetermined, Denied, Authorized };

    virtual ~NotificationCenter() = default;

    // Whether notifications may be shown.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    virtual QCoro::Task<AuthorizationStatus> authorizationStatus() = 0;
    virtual QCoro::Task<> add(NotificationRequest request) = 0;
    // Withdraws every notification of ours still on screen.
    virtual void removeAllDeliveredNotifications() = 0;
    // Withdraws requests not yet shown.
    virtual void removeAllPendingNotificationRequests() = 0;
    // How many notifications of ours are still on screen.
    virtual int deliveredNotificationCount() const = 0;
};
