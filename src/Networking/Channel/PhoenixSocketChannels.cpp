// Message references, joins, pushes with and without reply, and the dispatch of every
// frame the service sends.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"
#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Presence/PresenceParser.h"
#include "Platform/CancelledError.h"
#include "Platform/Captured.h"
#include "Platform/MemoryRelease.h"
#include "Platform/Spawn.h"

#include <QPointer>
#include <QStringDecoder>

namespace {

const QString kChannelsComponent = QStringLiteral("websocket");

const QString kStatus = QStringLiteral("status");
const QString kResponse = QStringLiteral("response");
const QString kReason = QStringLiteral("reason");
const QString kOk = QStringLiteral("ok");

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

QString PhoenixSocket::nextRef()
{
    return QString::number(++m_messageRef);
}

QCoro::Task<> PhoenixSocket::sendMessage(PhoenixMessage message)
{
    if (!m_webSocketTask)
        throw PhoenixError::notConnected();
    const QByteArray bytes = message.encode();
    noteSent();
    if (!isValidUtf8(bytes))
        throw PhoenixError::invalidResponse();
    // Held here so the transport outlives the send even if the socket lets it go.
    const std::shared_ptr<WebSocketTransport> transport = m_webSocketTask;
    co_await transport->send(QString::fromUtf8(bytes));
}

QCoro::Task<> PhoenixSocket::joinChannel(QString topic)
{
    m_desiredChannels.insert(topic);
    if (!isTransportRunning())
        throw PhoenixError::notConnected();

    const QString joinRef = nextRef();
    const QString ref = nextRef();
    PhoenixMessage message(joinRef, ref, topic, QStringLiteral("phx_join"));
    // A sync still out for the earlier join would answer for a join that is gone, and
    // while it is out the new join could not ask for its own.
    if (topic == kLobbyTopic)
        cancelSnapshotRequest();
    m_pendingJoinRefs[ref] = topic;
    m_joinedChannels.insert(topic);
    // Frames of an earlier join of this topic are stale from now on.
    m_channelJoinRefs[topic] = joinRef;

    const QPointer<PhoenixSocket> guard(this);
    const auto sent = co_await captured(sendMessage(std::move(message)));
    if (!sent.failed())
        co_return;
    if (guard) {
        m_pendingJoinRefs.erase(ref);
        if (const auto it = m_channelJoinRefs.find(topic); it != m_channelJoinRefs.end() && it->second == joinRef) {
            m_channelJoinRefs.erase(it);
            m_joinedChannels.erase(topic);
        }
    }
    sent.rethrowFailure();
}

QCoro::Task<> PhoenixSocket::leaveChannel(QString topic)
{
    m_desiredChannels.erase(topic);
    const auto joinRef = m_channelJoinRefs.find(topic);
    if (!isTransportRunning() || joinRef == m_channelJoinRefs.end())
        co_return;

    PhoenixMessage message(joinRef->second, nextRef(), topic, QStringLiteral("phx_leave"));
    m_joinedChannels.erase(topic);
    m_channelJoinRefs.erase(joinRef);
    cancelScheduledRejoin(topic);

    const QPointer<PhoenixSocket> guard(this);
    const auto sent = co_await captured(sendMessage(std::move(message)));
    if (sent.failed() && guard)
        logSendFailure(QStringLiteral("Channel leave"), sent.error());
}

QCoro::Task<> PhoenixSocket::push(QString topic, QString event, AnyCodable::Object payload)
{
    if (!isTransportRunning())
        throw PhoenixError::notConnected();
    const auto joinRef = m_channelJoinRefs.find(topic);
    if (joinRef == m_channelJoinRefs.end())
        throw PhoenixError::channelNotJoined();
    co_await sendMessage(PhoenixMessage(joinRef->second, nextRef(), topic, std::move(event), std::move(payload)));
}

QCoro::Task<PhoenixSocket::Response> PhoenixSocket::pushWithReply(QString topic, QString event,
                                                                  AnyCodable::Object payload)
{
    if (!isTransportRunning())
        throw PhoenixError::notConnected();
    const auto joinRef = m_channelJoinRefs.find(topic);
    if (joinRef == m_channelJoinRefs.end())
        throw PhoenixError::channelNotJoined();

    const QString ref = nextRef();
    PhoenixMessage message(joinRef->second, ref, std::move(topic), std::move(event), std::move(payload));
    co_return co_await sendAwaitingReply(std::move(message), ref, kReplyTimeout,
                                         [this](PhoenixMessage frame) { return sendMessage(std::move(frame)); });
}

QCoro::Task<PhoenixSocket::Response> PhoenixSocket::sendAwaitingReply(PhoenixMessage message, QString ref,
                                                                      std::chrono::milliseconds timeout,
                                                                      std::function<QCoro::Task<>(PhoenixMessage)> send)
{
    // Whoever completes the waiter first removes its entry: the reply, the time-out, the
    // send's failure or the end of the connection. Later ones find nothing.
    Completion<Response> waiter;
    const std::uint64_t serial = ++m_replySerial;
    if (const auto displaced = m_pendingReplies.find(ref); displaced != m_pendingReplies.end())
        displaced->second.waiter.fail(PhoenixError::superseded());
    m_pendingReplies.insert_or_assign(ref, PendingReply{message.topic(), waiter, serial});

    const QPointer<PhoenixSocket> guard(this);
    // Fails the waiter unless somebody else completed it first.
    const auto failWaiter = [guard, ref, serial](std::exception_ptr error) {
        if (!guard)
            return;
        const auto it = guard->m_pendingReplies.find(ref);
        if (it == guard->m_pendingReplies.end() || it->second.serial != serial)
            return;
        const Completion<Response> waiting = it->second.waiter;
        guard->m_pendingReplies.erase(it);
        waiting.fail(std::move(error));
    };
    m_scheduler(timeout, [failWaiter] { failWaiter(std::make_exception_ptr(PhoenixError::timeout())); });

    spawn(QStringLiteral("push send"),
          [failWaiter, message = std::move(message), send = std::move(send)]() -> QCoro::Task<> {
              const auto sent = co_await captured(send(message));
              if (sent.failed())
                  failWaiter(sent.error());
          });

    co_return co_await waiter.wait();
}

void PhoenixSocket::cancelPendingReplies()
{
    auto pending = std::exchange(m_pendingReplies, {});
    for (auto &[ref, reply] : pending)
        reply.waiter.fail(PhoenixError::notConnected());
}

QCoro::Task<AnyCodable::Object> PhoenixSocket::push(QString event, AnyCodable::Object payload,
                                                    std::optional<QUuid> pomoId)
{
    Q_UNUSED(pomoId)
    if (!isTransportRunning())
        throw PhoenixError::notConnected();
    // AnyCodable is both box and plain value here: the response goes out as it came.
    co_return co_await pushWithReply(kLobbyTopic, std::move(event), std::move(payload));
}

void PhoenixSocket::handleFrame(const QByteArray &bytes)
{
    m_tookLargePicture = false;
    std::optional<PhoenixMessage> message;
    std::exception_ptr error;
    try {
        message = PhoenixMessage::decode(bytes);
    } catch (...) {
        error = std::current_exception();
    }
    handleMessage(message, error);
}

void PhoenixSocket::frameWasRead(const FrameReadingThread::Reading &reading)
{
    if (!m_frameBeingRead || reading.ticket != m_frameBeingRead->ticket)
        return;
    const FrameBeingRead frame = *std::exchange(m_frameBeingRead, std::nullopt);
    // A connection given up while its frame was being read has nothing more to say.
    if (frame.generation != m_connectionGeneration)
        return;
    m_tookLargePicture = false;
    handleMessage(reading.message, reading.error);
    // What the heap holds more after a frame that brought a large picture is that picture's
    // records and views (the one it replaced is freed later): the pool the next one needs.
    if (std::exchange(m_tookLargePicture, false)) {
        const std::size_t heapAfter = MemoryRelease::heapInUse();
        m_pictureBytes = heapAfter > frame.heapBefore ? heapAfter - frame.heapBefore : 0;
    }
    // Whatever it brought, reading it left its parse freed behind.
    scheduleMemoryReturn();
    if (m_webSocketTask && frame.generation == m_connectionGeneration)
        armReceive(m_webSocketTask, frame.generation);
}

void PhoenixSocket::handleMessage(const std::optional<PhoenixMessage> &message, const std::exception_ptr &error)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const JsonCodingError &failure) {
            Logger::shared().error(kChannelsComponent, {"Dropped undecodable frame: ", priv(failure.description())});
        } catch (const std::exception &failure) {
            Logger::shared().error(kChannelsComponent,
                                   {"Dropped undecodable frame: ", priv(PhoenixError::describe(failure))});
        }
        return;
    }
    if (message)
        dispatch(*message);
}

bool PhoenixSocket::isStale(const PhoenixMessage &message) const
{
    if (!message.joinRef())
        return false;
    const auto current = m_channelJoinRefs.find(message.topic());
    return current == m_channelJoinRefs.end() || current->second != *message.joinRef();
}

void PhoenixSocket::dispatch(const PhoenixMessage &message)
{
    const QString &event = message.event();
    const auto dropStale = [&] {
        if (!isStale(message))
            return false;
        Logger::shared().debug(kChannelsComponent, {"Dropped stale ", pub(event), " on ", priv(message.topic())});
        return true;
    };
    // The presence store and the own pomo are the lobby's: the people of any other topic
    // are not the user's friends, and a pomo reported there is not the user's own.
    const auto dropForeignToLobby = [&] {
        if (message.topic() == kLobbyTopic)
            return false;
        Logger::shared().debug(kChannelsComponent, {"Dropped ", pub(event), " on ", priv(message.topic())});
        return true;
    };

    if (event == u"phx_reply") {
        handleReply(message);
    } else if (event == u"phx_error" || event == u"phx_close") {
        handleChannelFailure(message);
    } else if (event == u"presence_state") {
        if (dropForeignToLobby())
            return;
        if (!m_channelJoinRefs.contains(message.topic())) {
            Logger::shared().debug(kChannelsComponent, {"Dropped presence_state for unjoined ", pub(message.topic())});
            return;
        }
        if (!dropStale())
            handlePresenceState(message);
    } else if (event == u"presence_diff") {
        if (dropForeignToLobby() || dropStale())
            return;
        if (auto diff = message.takePresenceDiff()) {
            handlePresenceDiff(*std::move(diff), message.presenceCuts());
        } else {
            PresenceCuts cuts;
            PresenceDiff read = PresenceParser::parseDiff(message.payloadValue(), &cuts);
            handlePresenceDiff(std::move(read), cuts);
        }
    } else if (event == u"own_pomo") {
        if (!dropForeignToLobby() && !dropStale())
            handleOwnPomoPush(message.payloadValue());
    } else if (event == u"pomo_started" || event == u"pomo_completed" || event == u"pomo_ended_by_master") {
        if (!dropStale())
            requestSnapshot();
    } else if (event == u"video_state" || event == u"video_signal" || event == u"video_elsewhere") {
        handleVideoPush(message);
    } else {
        Logger::shared().debug(kChannelsComponent, {"Ignored event ", priv(event), " on ", priv(message.topic())});
    }
}

void PhoenixSocket::handleReply(const PhoenixMessage &message)
{
    const QString &topic = message.topic();
    if (topic == u"phoenix") {
        if (message.ref() == m_pendingHeartbeatRef)
            m_pendingHeartbeatRef.reset();
        return;
    }

    // A sync reply read as presence has its head ready; its whole payload is read again
    // only if somebody asks for it.
    const AnyCodable &head = message.payloadHead();
    const std::optional<QString> status = head[kStatus].toString();
    const bool ok = status == kOk;
    if (ok)
        clearRejoinAttempts(topic);

    if (!message.ref())
        return;
    const QString &ref = *message.ref();

    if (const auto join = m_pendingJoinRefs.find(ref); join != m_pendingJoinRefs.end()) {
        // A reference answered on another topic is not this join's reply.
        if (join->second != topic) {
            Logger::shared().warning(kChannelsComponent, {"Dropped join reply for ", pub(ref), " on another topic"});
            return;
        }
        m_pendingJoinRefs.erase(join);
        if (topic == kLobbyTopic)
            endConnectInterval();
        if (!ok) {
            handleJoinRefusal(message);
            return;
        }
        handleJoinReply(message);
        if (topic == kLobbyTopic) {
            m_presenceBoundsLogged = 0;
            notifyLobbyDidJoin();
            notifyVideoJoin(message);
            restoreAwayState();
        }
        requestSnapshot();
        return;
    }

    if (const std::optional<QString> &syncRef = pendingSyncRef(); syncRef && *syncRef == ref) {
        handleSnapshotReply(message);
        return;
    }

    const auto pending = m_pendingReplies.find(ref);
    if (pending == m_pendingReplies.end()) {
        Logger::shared().debug(kChannelsComponent, {"Dropped reply ", priv(ref), ": nobody is waiting"});
        return;
    }
    if (pending->second.topic != topic) {
        Logger::shared().warning(kChannelsComponent, {"Dropped reply ", pub(ref), " on another topic"});
        return;
    }
    const Completion<Response> waiter = pending->second.waiter;
    m_pendingReplies.erase(pending);

    // Only a sync reply carries a picture; another reply read as one (it came with a "state"
    // object) hands its waiter everything but that state, which no push asks for.
    const AnyCodable &response = message.payloadHead()[kResponse];
    if (ok) {
        const AnyCodable::Object *object = response.asObject();
        waiter.complete(object ? *object : Response{});
        return;
    }
    QString reason;
    if (const auto text = response[kReason].toString())
        reason = *text;
    else if (status)
        reason = *status;
    waiter.fail(PhoenixError::serverError(reason));
}

void PhoenixSocket::handleJoinReply(const PhoenixMessage &message)
{
    const AnyCodable &userId = message.payloadHead()[kResponse][QStringLiteral("user_id")];
    QString id;
    if (const auto number = userId.toInt64())
        id = QString::number(*number);
    else if (const auto text = userId.toString())
        id = *text;
    else
        return;
    setCurrentUserId(id);
    notifyObservers();
}

void PhoenixSocket::logSendFailure(const QString &what, const std::exception_ptr &error) const
{
    Logger::shared().warning(QStringLiteral("socket"), {priv(what), " not sent: ", priv(Logger::summary(error))});
}
