/*
 * Starts a dbus-daemon, reads its address from its output and opens named connections to it until
 * the destructor stops it. The address is stored last, so after a failed start it stays empty and
 * the skip reason says why.
 */
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QStandardPaths>

#include <chrono>

PrivateSessionBus::PrivateSessionBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_skipReason = QStringLiteral("dbus-daemon not found (install the dbus package)");
        return;
    }
    m_daemon.setProgram(daemon);
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    // Keeps error output apart, so a warning cannot be read as the address.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(int(kWaitLimit.count()))) {
        m_skipReason = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(int(kWaitLimit.count()))) {
            m_skipReason = QStringLiteral("dbus-daemon printed no address");
            return;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Qt holds named connections in a process-wide table, so they are dropped here, before their
    // daemon ends.
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Gives the daemon two seconds to end by itself before killing it.
        if (!m_daemon.waitForFinished(2000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name)
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}
