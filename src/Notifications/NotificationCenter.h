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
};
