#include "support/FakeLogind.h"

#include "Platform/Desktop/LogindSleepWakeSource.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

FakeLogind::~FakeLogind()
{
    if (m_service) {
        m_service->unregisterService(LogindSleepWakeSource::kService);
        m_service->unregisterObject(LogindSleepWakeSource::kPath);
    }
    for (const int fd : m_readEnds)
        ::close(fd);
}

bool FakeLogind::publish(PrivateSessionBus &bus, const QString &connectionName)
{
    m_service.emplace(bus.connect(connectionName));
    return m_service->registerObject(LogindSleepWakeSource::kPath, this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_service->registerService(LogindSleepWakeSource::kService);
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString &what, const QString &who, const QString &why,
                                            const QString &mode)
{
    m_requests.append({what, who, why, mode});
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    m_readEnds.push_back(ends[0]);
    // The descriptor makes its own copy; once the answer has gone, the client's is the
    // only write end left.
    QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    return lock;
}

int FakeLogind::heldLocks() const
{
    int held = 0;
    for (const int fd : m_readEnds) {
        pollfd entry{fd, POLLIN, 0};
        // Nobody writes: the read end hangs up once every write end is closed.
        if (::poll(&entry, 1, 0) == 0 || !(entry.revents & POLLHUP))
            ++held;
    }
    return held;
}
