#pragma once

#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// logind's Manager as far as sleep goes, published on a private bus that stands in for
// the system bus. Inhibit hands out the write end of a pipe and keeps the read end, so
// the test sees whether the client still holds each lock; PrepareForSleep goes out when
// the test says.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Request {
        QString what;
        QString who;
        QString why;
        QString mode;
    };

    ~FakeLogind() override;

    // Publishes the fake under logind's name on its own connection of `bus`.
    bool publish(PrivateSessionBus &bus, const QString &connectionName);
    void prepareForSleep(bool sleeping) { emit PrepareForSleep(sleeping); }

    const QList<Request> &requests() const { return m_requests; }
    // Locks handed out that the client has not closed yet.
    int heldLocks() const;

public slots:
    // Answered in turn with the calls that came before it on the same connection: once a
    // caller has its answer, the fake has taken every call it made earlier.
    QString CanSuspend() { return QStringLiteral("yes"); }
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

signals:
    void PrepareForSleep(bool start);

private:
    std::optional<QDBusConnection> m_service;
    QList<Request> m_requests;
    std::vector<int> m_readEnds;
};
