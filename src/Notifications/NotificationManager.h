#pragma once

#include "Notifications/NotificationCenter.h"
#include "Notifications/NotificationRequest.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Logger;

// Posts the application's local notifications: a finished focus session, and a friend's
// pod about to start when its ready panel could not be shown. Nothing is posted until the
// service allowed it (requestAuthorization()); no failure reaches the caller, each is
// logged under "notifications". Main thread only.
class NotificationManager : public QObject {
    Q_OBJECT

public:
    using AuthorizationStatus = NotificationCenter::AuthorizationStatus;

    static inline const QString kTimerCompleteTitle = QStringLiteral("Focus Session Complete! 🎉");
    static inline const QString kTimerCompleteBody = QStringLiteral("Great work! Time for a break.");
    static inline const QString kPodReadyBody = QStringLiteral("Open Wendelbrook to say whether you will join.");
    static inline const QString kContactStartedBody = QStringLiteral("Jump in and join them!");

    NotificationManager(std::unique_ptr<NotificationCenter> center, Logger &logger, QObject *parent = nullptr);
    ~NotificationManager() override;

    // Asks once the status is still undetermined; a failed request leaves it so.
    QCoro::Task<> requestAuthorization();
    QCoro::Task<> showTimerCompleteNotification(QString title, QString body, double sessionDuration, bool playsSound);
    // `hostName` is the friend's name as they wrote it: shown as plain text.
    QCoro::Task<> showPodReadyNotification(QString hostName);
    // "<contact> started a <session type>"; the name is shown as plain text.
    QCoro::Task<> showContactStartedNotification(QString contactName, QString sessionType);
    // Withdraws every notification of ours, shown or waiting; changes no field.
    void clearAllNotifications();

    // "<whole minutes> minute session complete"; 1500.9 s gives 25.
    static QString sessionCompleteSubtitle(double sessionDuration);
    static NotificationRequest timerCompleteRequest(const QString &title, const QString &body, double sessionDuration,
                                                    bool playsSound);
    static NotificationRequest podReadyRequest(const QString &hostName);
    static NotificationRequest contactStartedRequest(const QString &contactName, const QString &sessionType);

    bool isAuthorized() const { return m_authorized; }
    AuthorizationStatus authorizationStatus() const { return m_status; }
    const std::optional<QString> &lastNotificationIdentifier() const { return m_lastIdentifier; }
    // Requests the service accepted in this run, whether or not still on screen.
    int deliveredNotificationCount() const { return m_deliveredCount; }

private:
    QCoro::Task<> post(NotificationRequest request);

    std::unique_ptr<NotificationCenter> m_center;
    Logger &m_logger;
    bool m_authorized = false;
    AuthorizationStatus m_status = AuthorizationStatus::NotDetermined;
    std::optional<QString> m_lastIdentifier;
    int m_deliveredCount = 0;
};
