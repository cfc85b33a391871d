#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A D-Bus session bus of the test's own: a dbus-daemon started for the test and stopped
// with this object, so fakes of desktop services never meet the user's session.
//
//   PrivateSessionBus bus;
//   if (!bus.isRunning())
//       QSKIP(qPrintable(bus.skipReason()));
//   QDBusConnection service = bus.connect("service");
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString skipReason() const { return m_skipReason; }
    QString address() const { return m_address; }
    // The daemon's, for a test that stops it to stand in for a bus that hangs.
    qint64 processId() const { return m_daemon.processId(); }

    // A new connection to the bus under a name unique in this process.
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_skipReason;
    QStringList m_connections;
};
