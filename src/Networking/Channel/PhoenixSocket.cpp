#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"
#include "Networking/Channel/ReachabilityPathMonitor.h"
#include "Platform/Desktop/LogindSleepWakeSource.h"
#include "Networking/Transport/SocketTransport.h"
#include "Platform/CancelledError.h"
#include "Platform/MemoryRelease.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"

#include <QMetaObject>
#include <QPointer>

namespace {

const QString kSocketComponent = QStringLiteral("websocket");

} // namespace

PhoenixSocket::PhoenixSocket(QObject *parent)
    : PhoenixSocket(Dependencies{}, parent)
{
}

PhoenixSocket::PhoenixSocket(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_connectInterval(Signposts::websocket(), QStringLiteral("socket-connect"))
    , m_makeTransport(std::move(dependencies.makeTransport))
    , m_scheduler(std::move(dependencies.scheduler))
    , m_now(std::move(dependencies.now))
    , m_timings(dependencies.timings)
    , m_sleepWake(std::move(dependencies.sleepWake))
    , m_processActivity(dependencies.processActivity)
    , m_repeatingScheduler(std::move(dependencies.repeatingScheduler))
    , m_makePathMonitor(std::move(dependencies.makePathMonitor))
    , m_observeActivation(std::move(dependencies.observeActivation))
{
    if (!m_makeTransport)
        m_makeTransport = &PhoenixSocket::makeSocketTransport;
    if (!m_scheduler)
        m_scheduler = Scheduling::continuous();
    if (!m_now)
        m_now = &ContinuousClock::now;
    if (!m_repeatingScheduler)
        m_repeatingScheduler = Scheduling::continuousRepeating();
    if (!m_makePathMonitor)
        m_makePathMonitor = &ReachabilityPathMonitor::make;
    if (!m_observeActivation)
        m_observeActivation = ApplicationActivation::system();
    if (!m_sleepWake)
        m_sleepWake = LogindSleepWakeSource::system();
    if (!m_processActivity)
        m_processActivity = &ProcessActivity::shared();
    m_supervision.healthyAt = m_now();
    QObject::connect(&m_frameReader, &FrameReadingThread::frameRead, this, &PhoenixSocket::frameWasRead);
    observeWake();
    observeActivation();
}

PhoenixSocket::~PhoenixSocket()
{
    // Sleeping loops wake with CancelledError and find the socket gone; waiting pushes
    // learn that the connection is over instead of waiting forever.
    m_lifetime.cancel();
    if (m_activeObservation)
        m_activeObservation();
    if (m_wakeObservation)
        m_wakeObservation();
    cancelScheduledRejoins();
    if (const Cancel memoryReturn = std::exchange(m_memoryReturn, nullptr))
        memoryReturn();
    if (const Cancel timer = std::exchange(m_supervision.timer, nullptr))
        timer();
    stopHeartbeat();
    endAppNapActivity();
    stopSnapshotSync();
    cancelPendingReplies();
    m_connectInterval.end();
    if (m_webSocketTask)
        m_webSocketTask->cancel();
    m_webSocketTask.reset();
    m_retiredTransports.clear();
}

std::shared_ptr<WebSocketTransport> PhoenixSocket::makeSocketTransport(const UpgradeRequest &request)
{
    // deleteLater: a transport may be let go from inside one of its own callbacks.
    return std::shared_ptr<SocketTransport>(new SocketTransport(request),
                                            [](SocketTransport *transport) { transport->deleteLater(); });
}

void PhoenixSocket::setMakeTransport(MakeTransport makeTransport)
{
    m_makeTransport = makeTransport ? std::move(makeTransport) : MakeTransport(&PhoenixSocket::makeSocketTransport);
}

bool PhoenixSocket::isReconnecting() const
{
    return m_reconnectGeneration && *m_reconnectGeneration == m_connectionGeneration && !m_closedDeliberately;
}

QCoro::Task<> PhoenixSocket::connect(QUrl url, std::optional<QString> token)
{
    const QPointer<PhoenixSocket> guard(this);
    if (m_webSocketTask) {
        Logger::shared().info(kSocketComponent, "Disconnecting before reconnect");
        co_await disconnect();
        if (!guard)
            throw CancelledError(QStringLiteral("socket destroyed"));
    }

    m_closedDeliberately = false;
    m_lastURL = url;
    m_lastToken = token;

    // Built before the state says "connecting": a request that cannot be built is a
    // failure the caller (or the reconnect loop) sees at once, never an attempt that
    // shows as progress with no transport behind it.
    std::optional<UpgradeRequest> request;
    try {
        request = connectRequest(url, token);
    } catch (...) {
        failConnectBeforeTransport(true);
        throw;
    }
    setConnectionState(ConnectionState::connecting());
    Logger::shared().info(kSocketComponent, {"Connecting to: ", priv(loggableURL(request->url))});

    std::shared_ptr<WebSocketTransport> transport = m_makeTransport(*request);
    if (!transport) {
        failConnectBeforeTransport(false);
        throw PhoenixError::connectionFailed(QStringLiteral("no transport for the request"));
    }
    m_webSocketTask = transport;
    ++m_connectionGeneration;
    transport->resume();
    beginConnectInterval();
    noteConnectAttemptStarted();
    startSupervising();

    co_await performHandshake(transport);
    if (!guard)
        throw CancelledError(QStringLiteral("socket destroyed"));
    if (m_webSocketTask != transport)
        throw PhoenixError::superseded();

    armReceive(transport, m_connectionGeneration);
    startHeartbeat();
    startSnapshotSync();
    setConnectionState(ConnectionState::connected());
    m_connectedAt = m_now();
    Logger::shared().info(kSocketComponent, "WebSocket connected successfully");
}

QCoro::Task<> PhoenixSocket::disconnect()
{
    endConnectInterval();
    m_closedDeliberately = true;
    // Nothing is retried after a deliberate close: the next connect() starts afresh.
    m_reconnectionAttempt = 0;
    m_connectedAt.reset();

    stopHeartbeat();
    stopSnapshotSync();
    cancelPendingReplies();
    cancelScheduledRejoins();
    stopSupervising();

    if (m_webSocketTask)
        m_webSocketTask->cancel();
    releaseTransport();

    setConnectionState(ConnectionState::disconnected());
    m_joinedChannels.clear();
    m_channelJoinRefs.clear();
    m_pendingJoinRefs.clear();
    // Nothing reconnects after a deliberate close, so the credentials have no further use;
    // kept, they would outlive a sign-out.
    m_lastURL.reset();
    m_lastToken.reset();
    awaitSnapshot();
    co_return;
}

void PhoenixSocket::failConnectBeforeTransport(bool requestUnbuildable)
{
    setConnectionState(ConnectionState::disconnected());
    // No retry can build this request either; the supervisor would only repeat the same
    // failure every half minute. The next connect() starts it again.
    if (requestUnbuildable)
        stopSupervising();
}

void PhoenixSocket::connectionLost(const PhoenixError &error)
{
    // From here on, whatever the abandoned transport still reports is stale.
    const std::uint64_t generation = ++m_connectionGeneration;
    if (m_webSocketTask)
        m_webSocketTask->cancel();
    QMetaObject::invokeMethod(
        this, [this, generation, failure = std::make_exception_ptr(error)] { handleFailure(generation, failure); },
        Qt::QueuedConnection);
}

void PhoenixSocket::armReceive(const std::shared_ptr<WebSocketTransport> &transport, std::uint64_t generation)
{
    transport->receive([self = QPointer<PhoenixSocket>(this), generation](WebSocketTransport::ReceiveResult result) {
        if (!self)
            return;
        // Each result is handled in a main-thread step of its own, in arrival order.
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, result = std::move(result)]() mutable {
                if (self)
                    self->handleReceiveResult(generation, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void PhoenixSocket::handleReceiveResult(std::uint64_t generation, WebSocketTransport::ReceiveResult result)
{
    if (generation != m_connectionGeneration)
        return;
    if (auto *error = std::get_if<TransportError>(&result)) {
        handleFailure(generation, std::make_exception_ptr(*error));
        return;
    }

    const auto &message = std::get<WebSocketTransport::Message>(result);
    noteFrameReceived();
    if (message.tooLarge) {
        // Whatever it was (a lobby's picture, a sync's reply), what it answered is left to
        // that answer's time-out; the replies behind it still come.
        Logger::shared().error(kSocketComponent, "Dropped frame over the size limit");
        if (m_webSocketTask)
            armReceive(m_webSocketTask, generation);
        return;
    }
    if (message.data.size() >= kLargeFrameBytes) {
        // Read off the main thread; handled, and the transport read further, in frameWasRead().
        m_frameBeingRead = FrameBeingRead{m_frameReader.read(message.data), generation, MemoryRelease::heapInUse()};
        return;
    }
    handleFrame(message.data);
    // Only the transport this frame came from is read further: when handling the frame
    // abandoned it (a declared loss, a disconnect), its later results must not arrive
    // under the new generation.
    if (m_webSocketTask && generation == m_connectionGeneration)
        armReceive(m_webSocketTask, generation);
}

void PhoenixSocket::handleFailure(std::uint64_t generation, std::exception_ptr error)
{
    if (generation != m_connectionGeneration)
        return;
    spawn(QStringLiteral("connection failure"), handleConnectionFailure(std::move(error), generation));
}

QCoro::Task<> PhoenixSocket::handleConnectionFailure(std::exception_ptr error, std::uint64_t generation)
{
    // The transport a deliberate disconnect cancelled reports that as a failure too; it is
    // no error, and an error line here would become an error report on every sign-out.
    const LogMessage line{"Connection error: ", priv(PhoenixError::describe(error))};
    if (m_closedDeliberately)
        Logger::shared().debug(kSocketComponent, line);
    else
        Logger::shared().error(kSocketComponent, line);

    endConnectInterval();
    cancelScheduledRejoins();
    cancelPendingReplies();
    stopHeartbeat();
    stopSnapshotSync();

    // Released, not cancelled: the connection is already gone.
    releaseTransport();

    if (generation == m_connectionGeneration) {
        if (m_connectedAt && m_now() - *m_connectedAt >= m_timings.heldAfter)
            noteConnectionHeld();
        m_connectedAt.reset();
    }

    if (!m_closedDeliberately && generation == m_connectionGeneration && m_lastURL)
        setConnectionState(ConnectionState::reconnecting(m_reconnectionAttempt + 1));
    else
        setConnectionState(ConnectionState::disconnected());

    m_joinedChannels.clear();
    m_channelJoinRefs.clear();
    m_pendingJoinRefs.clear();
    awaitSnapshot();

    co_await attemptReconnect(generation);
}

void PhoenixSocket::releaseTransport()
{
    if (!m_webSocketTask)
        return;
    // Dropped on a later turn, never inside one of the transport's own callbacks. The
    // queued call holds nothing: Qt may destroy unrun queued calls while it holds its
    // event-queue lock, and a transport let go there could not post its own clean-up.
    const bool scheduled = !m_retiredTransports.empty();
    m_retiredTransports.push_back(std::exchange(m_webSocketTask, nullptr));
    if (!scheduled)
        QMetaObject::invokeMethod(
            this, [this] { m_retiredTransports.clear(); }, Qt::QueuedConnection);
}

bool PhoenixSocket::isTransportRunning() const
{
    return m_webSocketTask && m_webSocketTask->state() == WebSocketTransport::State::Running;
}

void PhoenixSocket::setConnectionState(ConnectionState state)
{
    const ConnectionState old = m_connectionState;
    m_connectionState = state;
    updateAppNapActivity();
    logTransition(old);
    if (old != state)
        emit connectionStateChanged(state);
}

void PhoenixSocket::logTransition(ConnectionState from) const
{
    if (from == m_connectionState)
        return;
    Logger::shared().warning(kSocketComponent,
                             {"State ", pub(from.description()), " -> ", pub(m_connectionState.description())});
}
