#pragma once

#include "support/WaitUntil.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class QThread;

// A desktop panel's tray watcher (org.kde.StatusNotifierWatcher) on the session bus, as
// the test's tray host. Qt calls the watcher with blocking calls, so it answers from a
// thread of its own on a connection of its own. Run the test with QT_QPA_PLATFORM=xcb
// under `xvfb-run -a dbus-run-session` (tests named tst_*Desktop do); Qt registers no
// item on the offscreen platform.
//
//   FakeStatusNotifierWatcher watcher;
//   QVERIFY(watcher.start());
//   QSystemTrayIcon icon; icon.show();
//   const QString service = watcher.waitForItem();
//   StatusNotifierItemProbe item(service);
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
public:
    FakeStatusNotifierWatcher();
    ~FakeStatusNotifierWatcher() override;

    // Takes the watcher's name on the session bus; false when the bus refuses.
    bool start();
    // Gives the name up again, as a panel that quits does.
    void stop();
    bool isRunning() const;

    // The bus names of registered items, oldest first. Qt registers by its connection's
    // unique name; the item's object is then /StatusNotifierItem.
    QStringList items() const;
    // Turns the event loop until an item registers after the first `skip` ones; its bus
    // name, or empty on time-out.
    QString waitForItem(int skip = 0, int timeoutMs = int(kWaitLimit.count())) const;

signals:
    // Queued to the thread that owns the watcher object (the test's).
    void itemRegistered(const QString &service);

private:
    class Service;
    friend class Service;
    void record(const QString &service);

    QThread *m_thread = nullptr;
    Service *m_service = nullptr;
    QObject *m_context = nullptr;
    QString m_connectionName;
    mutable QMutex m_mutex;
    QStringList m_items;
    bool m_running = false;
};
