/*
 * Turns logind's D-Bus signal into transitions for the registered handlers. The constructor
 * subscribes once, the signal arrives in prepareForSleep(), and that calls the handlers in the
 * order they were registered. A source without a subscription still accepts handlers but never
 * calls them.
 */
#include "Platform/LogindSleepWakeSource.h"

#include "Logging/Logger.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QPointer>

#include <vector>

namespace {

const QString kComponent = QStringLiteral("power");

} // namespace

LogindSleepWakeSource::LogindSleepWakeSource(QDBusConnection bus, bool logMissingBus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        if (!logMissingBus)
            return;
        Logger::shared().warning(kComponent, {"No system bus: sleep and wake go unnoticed (",
                                              pub(m_bus.lastError().message()), ")"});
        return;
    }
    m_listening = m_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    if (!m_listening) {
        Logger::shared().warning(kComponent, {"Cannot watch logind: sleep and wake go unnoticed (",
                                              pub(m_bus.lastError().message()), ")"});
    }
}

LogindSleepWakeSource::~LogindSleepWakeSource()
{
    // A source that outlived the application finds the bus gone with it.
    if (m_listening && QCoreApplication::instance())
        m_bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

std::shared_ptr<SleepWakeSource> LogindSleepWakeSource::system()
{
    // Shared by all calls, so it is set only after the first source without a bus was made and had
    // its chance to log.
    static bool missingBusLogged = false;
    const QDBusConnection bus = QDBusConnection::systemBus();
    auto source = std::make_shared<LogindSleepWakeSource>(bus, !missingBusLogged);
    if (!bus.isConnected())
        missingBusLogged = true;
    return source;
}

Cancel LogindSleepWakeSource::observe(std::function<void(Transition)> handler)
{
    // Ids only grow and are not reused, so a cancel called twice or late cannot remove a newer
    // handler. The QPointer makes it do nothing once the source is destroyed.
    const std::uint64_t id = ++m_nextId;
    m_handlers.emplace(id, std::move(handler));
    return [self = QPointer<LogindSleepWakeSource>(this), id] {
        if (self)
            self->m_handlers.erase(id);
    };
}

void LogindSleepWakeSource::prepareForSleep(bool sleeping)
{
    Logger::shared().info(kComponent, sleeping ? "Machine going to sleep" : "Machine woke from sleep");
    const Transition transition = sleeping ? Transition::GoingToSleep : Transition::Woke;
    // A handler may cancel itself or others while the list is walked.
    std::vector<std::uint64_t> ids;
    for (const auto &[id, handler] : m_handlers)
        ids.push_back(id);
    for (const std::uint64_t id : ids) {
        // Looked up afresh each time: a handler cancelled earlier in this walk is skipped, and one
        // added during it waits for the next signal.
        const auto it = m_handlers.find(id);
        if (it == m_handlers.end())
            continue;
        // A copy, because a handler that cancels itself erases its map entry while it is still
        // running.
        const auto handler = it->second;
        handler(transition);
    }
}
