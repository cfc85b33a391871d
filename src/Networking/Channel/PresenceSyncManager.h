#pragma once

#include "Activity/ActivityMonitor.h"
#include "Activity/ActivityObserver.h"
#include "Models/PresenceState.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PhoenixSocket;

// Publishes the user's own status to the service: "online", "idle" or "away" from the
// activity monitor, "focusing" with start and end while the own timer runs. A status
// published without a running connection is dropped, not queued. Nothing in the
// application creates one yet. Main thread only.
class PresenceSyncManager : public QObject, public ActivityObserver {
    Q_OBJECT

public:
    using Now = std::function<QDateTime()>;

    // Both must outlive the manager. `now` empty: the system's UTC time.
    PresenceSyncManager(ActivityMonitor &activityMonitor, PhoenixSocket &socket, Now now = {},
                        QObject *parent = nullptr);

    const std::optional<PresenceState> &lastPresenceState() const { return m_lastPresenceState; }

    // Observes the monitor and publishes its current state.
    QCoro::Task<> start();
    QCoro::Task<> stop();
    QCoro::Task<> notifyTimerStarted(QDateTime endsAt);
    QCoro::Task<> notifyTimerCompleted();

    void activityStateDidChange(ActivityState state) override;

    static QString statusWord(ActivityState state);

private:
    QCoro::Task<> publish(QString status, std::optional<QDateTime> startedAt, std::optional<QDateTime> endsAt);

    std::optional<PresenceState> m_lastPresenceState;
    ActivityMonitor &m_activityMonitor;
    PhoenixSocket &m_socket;
    Now m_now;
};
