#pragma once

#include "Platform/Generation.h"
#include "Platform/Desktop/SleepWakeSource.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

// Sleep and wake as logind announces them: the signal PrepareForSleep(bool) of
// org.freedesktop.login1.Manager on the system bus, true before the machine sleeps and
// false once it has woken.
//
// While a delaying observer listens, the source holds a logind delay lock
// (Inhibit("sleep", ..., "delay"), a file descriptor that puts sleep off while it is open).
// At PrepareForSleep(true) the lock goes to the holds handed to those observers and is
// closed when the last hold is released, or after kDelayLimit, so that logind's own limit
// (InhibitDelayMaxSec, 5 s by default) is never what ends the wait; after the wake a new
// lock is taken for the next sleep.
//
// Without a usable bus (a container, a CI runner) there are no transitions at all; that
// is logged when the source is made (by system(): once per process). Qt never reconnects
// a bus that was missing, so the connection is taken as it is.
class LogindSleepWakeSource : public QObject, public SleepWakeSource {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.login1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString kSignal = QStringLiteral("PrepareForSleep");
    static inline const QString kInhibit = QStringLiteral("Inhibit");
    // The longest a sleep is put off, however long a hold is kept.
    static constexpr std::chrono::milliseconds kDelayLimit{3000};

    // `scheduler` times the delay limit; empty: the continuous clock.
    explicit LogindSleepWakeSource(QDBusConnection bus, bool logMissingBus = true, Scheduler scheduler = {},
                                   QObject *parent = nullptr);
    ~LogindSleepWakeSource() override;

    // A source on the system bus. Each owner gets its own, gone with its owner before the
    // application ends; a missing bus is logged for the first one only. Main thread only.
    static std::shared_ptr<SleepWakeSource> system();

    // False when there is no bus or the signal could not be subscribed to.
    bool isListening() const { return m_listening; }
    // Whether a delay lock is held for the next sleep.
    bool holdsDelayLock() const { return m_delayLock.isValid(); }

    Cancel observe(std::function<void(Transition)> handler) override;
    Cancel observeDelaying(std::function<void(Transition, SleepHold)> handler) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    struct Observer {
        std::function<void(Transition, SleepHold)> handler;
        bool delaying = false;
    };

    Cancel add(Observer observer);
    bool hasDelayingObserver() const;
    bool wantsDelayLock() const;
    void takeDelayLock();
    void dropDelayLockUnlessWanted();

    QDBusConnection m_bus;
    bool m_listening = false;
    Scheduler m_scheduler;
    std::uint64_t m_nextId = 0;
    std::map<std::uint64_t, Observer> m_observers;
    // Between PrepareForSleep(true) and (false): no lock is taken then, as logind would
    // count a new one against the sleep under way.
    bool m_goingToSleep = false;
    QDBusUnixFileDescriptor m_delayLock;
    bool m_delayLockRequested = false;
    bool m_delayLockFailureLogged = false;
    // Advanced whenever a lock request's answer would come too late to be used.
    Generation m_delayLockRequest;
};
