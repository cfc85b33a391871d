/*
 * Puts a tray watcher on the session bus from a thread of its own and passes each registered item
 * back to the test. start() and stop() do their bus work on that thread through blocking calls, so
 * the caller goes on only when that work is done. A registration reaches WatcherObject on the bus
 * thread, goes through record() into the list the mutex guards, and is then announced by a signal
 * queued to the test's thread. The list served over D-Bus is a separate one, kept on the bus
 * thread.
 */
#include "support/FakeStatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The object on the bus. QtDBus builds its introspection from the properties, slots and
// signals below; Qt's tray code reads IsStatusNotifierHostRegistered before it registers.
class WatcherObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit WatcherObject(std::function<void(const QString &)> onItem)
        : m_onItem(std::move(onItem))
    {
    }

    bool isHostRegistered() const { return true; }
    QStringList registeredItems() const { return m_items; }
    int protocolVersion() const { return 0; }

public slots:
    // QtDBus fills in the trailing QDBusMessage itself, so a caller passes one string.
    // "/StatusNotifierItem" sent by ":1.42" is stored as ":1.42"; "org.example.Item" is stored as
    // it is.
    void RegisterStatusNotifierItem(const QString &serviceOrPath, const QDBusMessage &message)
    {
        // Some items send only their object path; the caller's name is then the service.
        const QString service = serviceOrPath.startsWith(QLatin1Char('/')) ? message.service() : serviceOrPath;
        m_items.append(service);
        emit StatusNotifierItemRegistered(service);
        m_onItem(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    std::function<void(const QString &)> m_onItem;
    QStringList m_items;
};

// Keeps connection names distinct within the process: connectToBus() with a name in use returns
// the existing connection.
std::atomic<int> connectionCounter{0};

} // namespace

// moc takes no Q_OBJECT in a nested class, so the bus object is written as a plain class and this
// one gives it the name the header declares.
class FakeStatusNotifierWatcher::Service : public WatcherObject {
public:
    using WatcherObject::WatcherObject;
};

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher()
    : m_connectionName(QStringLiteral("fake-watcher-%1").arg(connectionCounter.fetch_add(1)))
{
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    stop();
}

bool FakeStatusNotifierWatcher::start()
{
    if (m_running)
        return true;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fake-status-notifier-watcher"));
    // The watcher object is made, used and destroyed on its own thread only; QtDBus relays
    // its signals from there.
    m_context = new QObject;
    // Functors invoked on m_context run on the thread it lives on. One posted before the event
    // loop turns is run when the loop starts.
    m_context->moveToThread(m_thread);
    m_thread->start();

    bool ok = false;
    const QString name = m_connectionName;
    QMetaObject::invokeMethod(
        m_context,
        [this, &ok, name] {
            m_service = new Service([this](const QString &service) { record(service); });
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            // The object is registered before the name, so whoever sees the name appear can
            // already call it. The first step that fails skips the rest.
            ok = bus.isConnected()
                && bus.registerObject(kWatcherPath, m_service,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                          | QDBusConnection::ExportAllProperties)
                && bus.registerService(kWatcherService);
        },
        Qt::BlockingQueuedConnection);
    m_running = true;
    // A refused start is undone through stop(), so the next try gets a new thread and connection
    // name.
    if (!ok)
        stop();
    return ok;
}

void FakeStatusNotifierWatcher::stop()
{
    // A stop() without a start, or a second one, ends here; the destructor relies on that.
    if (!m_thread)
        return;
    const QString name = m_connectionName;
    QMetaObject::invokeMethod(
        m_context,
        [this, name] {
            QDBusConnection bus(name);
            bus.unregisterService(kWatcherService);
            bus.unregisterObject(kWatcherPath);
            QDBusConnection::disconnectFromBus(name);
            delete m_service;
            m_service = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The thread has finished by now, so m_context can be deleted from this one.
    delete m_context;
    m_context = nullptr;
    delete m_thread;
    m_thread = nullptr;
    m_running = false;
    // A later start() is a new panel: a new connection name and no items yet.
    m_connectionName = QStringLiteral("fake-watcher-%1").arg(connectionCounter.fetch_add(1));
    QMutexLocker lock(&m_mutex);
    m_items.clear();
}

bool FakeStatusNotifierWatcher::isRunning() const
{
    return m_running;
}

QStringList FakeStatusNotifierWatcher::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

// `skip` is the index of the wanted item: 1 returns the second registration. A service that
// registers twice counts twice.
QString FakeStatusNotifierWatcher::waitForItem(int skip, int timeoutMs) const
{
    if (!QTest::qWaitFor([&] { return items().size() > skip; }, timeoutMs))
        return {};
    return items().at(skip);
}

// Runs on the bus thread. The queued call has this object as its context, so the signal is emitted
// on the owner's thread.
void FakeStatusNotifierWatcher::record(const QString &service)
{
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(service);
    }
    QMetaObject::invokeMethod(
        this, [this, service] { emit itemRegistered(service); }, Qt::QueuedConnection);
}

#include "FakeStatusNotifierWatcher.moc"
