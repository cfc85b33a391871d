#pragma once

#include "Platform/AppError.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

// A transport failure: the connection could not be opened, the upgrade was refused, the
// peer closed or the link broke. The detail text is diagnostic and may carry addresses.
class TransportError : public AppError {
public:
    enum class Code { ConnectionFailed = 1, UpgradeRefused, Closed, ProtocolError, Cancelled, SendFailed };
    explicit TransportError(Code code, QString detail = {})
        : AppError(QStringLiteral("Wendelbrook.TransportError"), int(code), std::move(detail))
        , m_code(code)
    {
    }
    Code transportCode() const { return m_code; }

private:
    Code m_code;
};

// The realtime client's view of its one WebSocket. The client compares transports by
// identity and never reuses one; all callbacks arrive on the main thread.
class WebSocketTransport {
public:
    enum class State { Running, Suspended, Canceling, Completed };

    struct UpgradeResponse {
        int statusCode = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    struct Message {
        enum class Kind { Text, Binary };
        Kind kind = Kind::Text;
        QByteArray data;
        // Larger than the transport takes: read past, its data not kept (empty here). The
        // connection goes on, and so do the messages behind it.
        bool tooLarge = false;
    };

    using ReceiveResult = std::variant<Message, TransportError>;

    virtual ~WebSocketTransport() = default;

    // The HTTP response to the upgrade request, once one arrived (a refusal included).
    virtual std::optional<UpgradeResponse> response() const = 0;
    virtual State state() const = 0;
    virtual void cancel() = 0;
    // Hands over the next message (messages that arrived earlier are queued), or the
    // error that ended the connection. The handler is called exactly once.
    virtual void receive(std::function<void(ReceiveResult)> handler) = 0;
    // Starts opening the connection.
    virtual void resume() = 0;
    // Completes when the frame has been written; throws TransportError otherwise.
    virtual QCoro::Task<> send(QString text) = 0;
    // The handler is called once: no error when the pong arrives, else the error that
    // ended the wait (including a refused or failed upgrade).
    virtual void sendPing(std::function<void(std::optional<TransportError>)> pongHandler) = 0;
};
