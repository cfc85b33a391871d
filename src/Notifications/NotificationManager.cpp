/*
 * Turns application events into notification requests and hands them to the notification center it
 * owns. requestAuthorization() sets the flag that the show methods test; when it is set, they
 * build a request with a static helper and await post(), which records the outcome.
 * requestAuthorization() and post() hold a QPointer to the manager and test it after awaiting,
 * because the manager may be destroyed meanwhile.
 */
#include "Notifications/NotificationManager.h"

#include "Logging/Logger.h"
#include "Platform/AppError.h"

#include <QPointer>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

const QString kNotificationsComponent = QStringLiteral("notifications");

// The random UUID keeps identifiers distinct without a stored counter; the prefix only tells the
// kinds apart.
QString newIdentifier(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString describe(const std::exception &error)
{
    // The detail is preferred because an AppError's what() holds just the domain and code. It may
    // carry user data, so callers wrap the result in priv().
    if (const auto *appError = dynamic_cast<const AppError *>(&error); appError && !appError->detail().isEmpty())
        return appError->detail();
    return QString::fromUtf8(error.what());
}

} // namespace

// The center is owned, while the logger is held by reference and must outlive the manager.
NotificationManager::NotificationManager(std::unique_ptr<NotificationCenter> center, Logger &logger, QObject *parent)
    : QObject(parent)
    , m_center(std::move(center))
    , m_logger(logger)
{
}

NotificationManager::~NotificationManager() = default;

QString NotificationManager::sessionCompleteSubtitle(double sessionDuration)
{
    // Durations outside what a focus block can be (NaN, negative, beyond 64 bits) read as 0.
    qint64 seconds = 0;
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined. The limit rounds up to 2^63 as a double, so the comparison must stay strict.
    // Both steps then truncate: 119.9 becomes 119 seconds, which reads as 1 minute.
    if (std::isfinite(sessionDuration) && sessionDuration > 0
        && sessionDuration < double(std::numeric_limits<qint64>::max()))
        seconds = qint64(sessionDuration);
    return QString::number(seconds / 60) + QStringLiteral(" minute session complete");
}

NotificationRequest NotificationManager::timerCompleteRequest(const QString &title, const QString &body,
                                                              double sessionDuration, bool playsSound)
{
    // The braces fill NotificationRequest in declaration order, so reordering its fields affects
    // this and the other two builders.
    return {newIdentifier("timer-complete-"),    title, sessionCompleteSubtitle(sessionDuration), body, playsSound,
            NotificationRequest::Urgency::Normal};
}

NotificationRequest NotificationManager::podReadyRequest(const QString &hostName)
{
    return {newIdentifier("pod-ready-"),
            hostName + QStringLiteral("'s next block starts soon"),
            std::nullopt,
            kPodReadyBody,
            true,
            NotificationRequest::Urgency::Normal};
}

NotificationRequest NotificationManager::contactStartedRequest(const QString &contactName, const QString &sessionType)
{
    return {newIdentifier("contact-started-"),
            contactName + QStringLiteral(" started a ") + sessionType,
            std::nullopt,
            kContactStartedBody,
            true,
            NotificationRequest::Urgency::Normal};
}

QCoro::Task<> NotificationManager::requestAuthorization()
{
    QPointer<NotificationManager> self(this);
    bool granted = false;
    try {
        const bool answer = co_await m_center->requestAuthorization();
        granted = answer;
    } catch (const std::exception &error) {
        // The logger is reached through a member, so even the failure path must check first.
        if (!self)
            co_return;
        m_logger.error(kNotificationsComponent, {"Failed to request authorization: ", priv(describe(error))});
        // A failure also revokes an earlier grant, while m_status keeps its last value.
        m_authorized = false;
        co_return;
    }
    if (!self)
        co_return;
    // Provisional: the show methods already follow this answer while the status is awaited, and
    // the status then overrides it.
    m_authorized = granted;
    const AuthorizationStatus status = co_await m_center->authorizationStatus();
    if (!self)
        co_return;
    m_status = status;
    m_authorized = status == AuthorizationStatus::Authorized;
}

// The strings are taken by value so that the coroutine owns them for as long as it is suspended.
QCoro::Task<> NotificationManager::showTimerCompleteNotification(QString title, QString body, double sessionDuration,
                                                                 bool playsSound)
{
    if (!m_authorized) {
        m_logger.info(kNotificationsComponent, "Not authorized to show notifications");
        co_return;
    }
    co_await post(timerCompleteRequest(title, body, sessionDuration, playsSound));
}

QCoro::Task<> NotificationManager::showPodReadyNotification(QString hostName)
{
    if (!m_authorized)
        co_return;
    co_await post(podReadyRequest(hostName));
}

QCoro::Task<> NotificationManager::showContactStartedNotification(QString contactName, QString sessionType)
{
    if (!m_authorized) {
        m_logger.info(kNotificationsComponent, "Not authorized to show notifications");
        co_return;
    }
    co_await post(contactStartedRequest(contactName, sessionType));
}

void NotificationManager::clearAllNotifications()
{
    m_center->removeAllDeliveredNotifications();
    m_center->removeAllPendingNotificationRequests();
}

QCoro::Task<> NotificationManager::post(NotificationRequest request)
{
    QPointer<NotificationManager> self(this);
    try {
        // A copy is passed, as the identifier is still needed after the await.
        co_await m_center->add(request);
    } catch (const std::exception &error) {
        if (self)
            m_logger.error(kNotificationsComponent, {"Failed to deliver notification: ", priv(describe(error))});
        // The exception ends here, so the show methods finish normally and the identifier and
        // count stay unchanged.
        co_return;
    }
    if (!self)
        co_return;
    m_lastIdentifier = request.identifier;
    ++m_deliveredCount;
}
