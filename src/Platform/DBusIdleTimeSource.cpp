/*
 * Asks a configurable D-Bus method for the idle time and returns it in milliseconds, or nothing
 * when no usable answer comes. idleTime() sends the call without blocking and suspends on a
 * Completion that the call's watcher settles with the reply. readMilliseconds() then accepts or
 * refuses that message.
 */
#include "Platform/DBusIdleTimeSource.h"

#include "Platform/Completion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <limits>

namespace {

// Only an unsigned or non-negative integer of milliseconds is an idle time; anything else
// (text, a double, a negative count) is an answer this source does not understand.
std::optional<std::chrono::milliseconds> readMilliseconds(const QDBusMessage &reply)
{
    // Error replies, a timed-out call among them, end here, as does a reply with no argument or
    // several.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    switch (value.metaType().id()) {
    case QMetaType::ULongLong: {
        const qulonglong ms = value.toULongLong();
        // A count above the signed 64-bit maximum would turn negative in the cast below.
        if (ms > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return std::chrono::milliseconds(qint64(ms));
    }
    case QMetaType::UInt:
        return std::chrono::milliseconds(value.toUInt());
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const qint64 ms = value.toLongLong();
        if (ms < 0)
            return std::nullopt;
        return std::chrono::milliseconds(ms);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

DBusIdleTimeSource::DBusIdleTimeSource(QDBusConnection bus, Method method)
    : m_bus(std::move(bus))
    , m_method(std::move(method))
{
}

QCoro::Task<std::optional<std::chrono::milliseconds>> DBusIdleTimeSource::idleTime()
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(m_method.service, m_method.path, m_method.interface, m_method.name);
    // Copies of a Completion share one result, so the copy held by the lambda settles the one
    // awaited here.
    Completion<QDBusMessage> answer;
    // The watcher has no parent and deletes itself once finished. The call's own timeout produces
    // an error reply, so wait() needs no limit of its own.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answer](QDBusPendingCallWatcher *done) {
        answer.complete(done->reply());
        done->deleteLater();
    });
    // After this suspension only locals are used; m_bus and m_method are not read again.
    const QDBusMessage reply = co_await answer.wait();
    co_return readMilliseconds(reply);
}
