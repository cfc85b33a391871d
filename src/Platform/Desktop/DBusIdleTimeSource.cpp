#include "Platform/Desktop/DBusIdleTimeSource.h"

#include "Platform/Completion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>

#include <limits>

namespace {

// Only an unsigned or non-negative integer of milliseconds is an idle time; anything else
// (text, a double, a negative count) is an answer this source does not understand.
std::optional<std::chrono::milliseconds> readMilliseconds(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    switch (value.metaType().id()) {
    case QMetaType::ULongLong: {
        const qulonglong ms = value.toULongLong();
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

// One watch for the next input: set up by a call, heard through the service's signal, lost
// when the call is refused or the service leaves the bus. Deletes itself once it ended.
class InputWatch : public QObject {
    Q_OBJECT

public:
    InputWatch(QDBusConnection bus, DBusIdleTimeSource::Method method, std::function<void(bool)> done)
        : m_bus(std::move(bus))
        , m_method(std::move(method))
        , m_done(std::move(done))
        , m_serviceWatcher(m_method.service, m_bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { end(false); });
        m_bus.connect(m_method.service, m_method.path, m_method.interface, m_method.watchFired, this,
                      SLOT(fired(uint)));
        const QDBusMessage call =
            QDBusMessage::createMethodCall(m_method.service, m_method.path, m_method.interface, m_method.addInputWatch);
        auto *added = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(added, &QDBusPendingCallWatcher::finished, this, &InputWatch::added);
    }

    // Ends the watch unheard; one whose number is still to come is removed once it comes.
    void cancel()
    {
        m_done = nullptr;
        if (m_id || m_added) {
            removeFromService();
            deleteLater();
        }
    }

private slots:
    void fired(uint id)
    {
        // The service removes a watch of this kind once it fired.
        if (m_id && *m_id == id) {
            m_id.reset();
            end(true);
        }
    }

private:
    void added(QDBusPendingCallWatcher *reply)
    {
        reply->deleteLater();
        m_added = true;
        const QDBusPendingReply<uint> id = *reply;
        if (!id.isError())
            m_id = id.value();
        if (!m_done) {
            // Cancelled meanwhile.
            removeFromService();
            deleteLater();
        } else if (!m_id) {
            end(false);
        }
    }

    void end(bool sawInput)
    {
        removeFromService();
        deleteLater();
        if (const auto done = std::exchange(m_done, nullptr))
            done(sawInput);
    }

    void removeFromService()
    {
        const std::optional<uint> id = std::exchange(m_id, std::nullopt);
        if (!id)
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_method.service, m_method.path, m_method.interface, m_method.removeWatch);
        call << *id;
        m_bus.asyncCall(call);
    }

    QDBusConnection m_bus;
    DBusIdleTimeSource::Method m_method;
    std::function<void(bool)> m_done;
    // The watch's number, once the service answered with one, until it fired or was removed.
    std::optional<uint> m_id;
    bool m_added = false;
    QDBusServiceWatcher m_serviceWatcher;
};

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
    const QDBusMessage call =
        QDBusMessage::createMethodCall(m_method.service, m_method.path, m_method.interface, m_method.name);
    Completion<QDBusMessage> answer;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answer](QDBusPendingCallWatcher *done) {
        answer.complete(done->reply());
        done->deleteLater();
    });
    const QDBusMessage reply = co_await answer.wait();
    co_return readMilliseconds(reply);
}

Cancel DBusIdleTimeSource::watchNextInput(std::function<void(bool sawInput)> done)
{
    if (m_method.addInputWatch.isEmpty() || !m_bus.isConnected())
        return {};
    const QPointer<InputWatch> watch = new InputWatch(m_bus, m_method, std::move(done));
    return [watch] {
        if (watch)
            watch->cancel();
    };
}

#include "DBusIdleTimeSource.moc"
