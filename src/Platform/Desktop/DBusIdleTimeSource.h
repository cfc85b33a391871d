#pragma once

#include "Platform/Desktop/IdleTimeSource.h"

#include <QDBusConnection>

#include <memory>

// The idle time from a desktop service on the session bus: a method without arguments
// answering an unsigned count of milliseconds. GNOME's Mutter and the freedesktop screen
// saver interface (KDE and others) both fit. Mutter also watches for the next input: a
// method sets a one-time watch and answers its number, a signal names the number when the
// user is active again, another method removes a watch.
class DBusIdleTimeSource : public IdleTimeSource {
public:
    struct Method {
        QString service;
        QString path;
        QString interface;
        QString name;
        // Empty where the service cannot watch.
        QString addInputWatch;
        QString watchFired;
        QString removeWatch;
    };

    static inline const Method kMutter{QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                       QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                       QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                       QStringLiteral("GetIdletime"),
                                       QStringLiteral("AddUserActiveWatch"),
                                       QStringLiteral("WatchFired"),
                                       QStringLiteral("RemoveWatch")};
    static inline const Method kScreenSaver{QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("/org/freedesktop/ScreenSaver"),
                                            QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("GetSessionIdleTime"),
                                            QString(),
                                            QString(),
                                            QString()};
    // How long one reading may take before it counts as no answer.
    static constexpr int kCallTimeoutMs = 500;

    DBusIdleTimeSource(QDBusConnection bus, Method method);

    QString name() const override { return m_method.service; }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override;
    Cancel watchNextInput(std::function<void(bool sawInput)> done) override;

private:
    QDBusConnection m_bus;
    Method m_method;
};
