/*
 * Sends notification requests to a D-Bus service and tracks the ids of those still on screen.
 * add() issues a Notify call and stores the id from its reply; the signal slots take ids out
 * again, and removeAllDeliveredNotifications() closes whatever remains. Both authorization methods
 * go through capabilities(), whose stored answer decides whether add() escapes the body, so one of
 * them has to complete before the first add() for that choice to reflect the server. Error replies
 * become NotificationError through errorOf().
 */
#include "Notifications/FreedesktopNotificationCenter.h"

#include "Notifications/NotificationError.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

namespace {

NotificationError errorOf(const QDBusError &error)
{
    // These types mean that no service answered. Any other error, such as AccessDenied, is an
    // answer and maps to Refused.
    const bool unreachable = error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer
        || error.type() == QDBusError::Disconnected || error.type() == QDBusError::NoReply
        || error.type() == QDBusError::Timeout;
    return NotificationError(unreachable ? NotificationError::Code::ServiceUnavailable
                                         : NotificationError::Code::Refused,
                             error.name() + QStringLiteral(": ") + error.message());
}

// The return type matters as much as the number: the urgency hint is a D-Bus byte, and an int in
// the QVariant would be marshalled as a different type.
uchar urgencyByte(NotificationRequest::Urgency urgency)
{
    switch (urgency) {
    case NotificationRequest::Urgency::Low:
        return 0;
    case NotificationRequest::Urgency::Normal:
        return 1;
    case NotificationRequest::Urgency::Critical:
        return 2;
    }
    // Reached only by a value outside the enumeration, which is sent as Normal.
    return 1;
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    // String-based connections are matched at run time, so the slot names and parameter types here
    // must change together with the declarations. The two uint arguments correspond to the
    // signal's unsigned 32-bit values.
    m_connection.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
    m_connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
}

// The bus drops the signal connections of a receiver that is destroyed.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Removing an id that is not in the set does nothing, so a signal about another application's
    // notification, or a close that follows ActionInvoked, is harmless.
    m_onScreen.remove(id);
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    Q_UNUSED(actionKey);
    m_onScreen.remove(id);
}

void FreedesktopNotificationCenter::removeAllDeliveredNotifications()
{
    // as_const keeps the loop from detaching the implicitly shared set.
    for (const uint id : std::as_const(m_onScreen)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                           QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
        call << id;
        // Not awaited: a notification the server has already closed answers with an error,
        // and there is nothing left to do about either answer.
        m_connection.asyncCall(call);
    }
    // Emptied without waiting for the server, so the count is 0 at once and later
    // NotificationClosed signals find nothing to remove.
    m_onScreen.clear();
}

QCoro::Task<QStringList> FreedesktopNotificationCenter::capabilities()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> reply = co_await m_connection.asyncCall(call);
    if (reply.isError())
        throw errorOf(reply.error());
    // Kept for add(), which passes it to bodyText(). A failed call has thrown by now, leaving the
    // earlier list in place.
    m_capabilities = reply.value();
    co_return reply.value();
}

QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization()
{
    // Any answer counts as permission, even an empty list. A failure leaves as NotificationError,
    // so the result is never false.
    co_await capabilities();
    co_return true;
}

QCoro::Task<NotificationCenter::AuthorizationStatus> FreedesktopNotificationCenter::authorizationStatus()
{
    try {
        co_await capabilities();
    } catch (const NotificationError &) {
        co_return AuthorizationStatus::Denied;
    }
    co_return AuthorizationStatus::Authorized;
}

QString FreedesktopNotificationCenter::bodyText(const NotificationRequest &request, const QStringList &capabilities)
{
    // Joined before escaping, so the subtitle is covered too: "Tom & Jerry" with body "Hi" becomes
    // two lines, and only the ampersand is rewritten. Without a subtitle there is no blank first
    // line.
    QString text = request.subtitle ? *request.subtitle + QLatin1Char('\n') + request.body : request.body;
    // Servers that render markup take the body as a subset of HTML: a name like "<b>Al</b>"
    // or "Tom & Jerry" must reach the screen as typed.
    if (capabilities.contains(QStringLiteral("body-markup")))
        text = text.toHtmlEscaped();
    return text;
}

QCoro::Task<> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyByte(request.urgency)));
    if (request.playsSound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    // The argument order and exact integer types must match the Notify signature, hence the casts
    // below: id 0 replaces no existing notification, and -1 leaves the expiry time to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The summary is plain text in the protocol; only the body may be read as markup.
    call << QString::fromLatin1(kApplicationName) << uint(0) << QString() << request.title
         << bodyText(request, m_capabilities) << QStringList() << hints << int(-1);
    // The center may be destroyed while the reply is awaited. The id is then dropped, but an error
    // is still thrown, since that touches no member.
    QPointer<FreedesktopNotificationCenter> self(this);
    QDBusPendingReply<uint> reply = co_await m_connection.asyncCall(call);
    if (reply.isError())
        throw errorOf(reply.error());
    if (self)
        m_onScreen.insert(reply.value());
}
