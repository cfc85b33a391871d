#pragma once

#include "Platform/SleepWakeSource.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>

// Sleep and wake as logind announces them: the signal PrepareForSleep(bool) of
// org.freedesktop.login1.Manager on the system bus, true before the machine sleeps and
// false once it has woken.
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

    explicit LogindSleepWakeSource(QDBusConnection bus, bool logMissingBus = true, QObject *parent = nullptr);
    ~LogindSleepWakeSource() override;

    // A source on the system bus. Each owner gets its own, gone with its owner before the
    // application ends; a missing bus is logged for the first one only. Main thread only.
    static std::shared_ptr<SleepWakeSource> system();

    // False when there is no bus or the signal could not be subscribed to.
    bool isListening() const { return m_listening; }

    Cancel observe(std::function<void(Transition)> handler) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_listening = false;
    std::uint64_t m_nextId = 0;
    std::map<std::uint64_t, std::function<void(Transition)>> m_handlers;
};
