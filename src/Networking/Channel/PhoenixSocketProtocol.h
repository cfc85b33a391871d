#pragma once

#include "Networking/Wire/AnyCodable.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

// What the rest of the application needs of the realtime channel. Other subsystems reach
// the socket only through this.
class PhoenixSocketProtocol {
public:
    virtual ~PhoenixSocketProtocol() = default;

    // Pushes `event` on the lobby and returns the reply's "response" object. Throws
    // PhoenixError: notConnected without a running connection (or when it closes while
    // waiting), channelNotJoined before the lobby join went out, timeout after 10 s,
    // serverError with the refusal reason; or the send's own error. `pomoId` is accepted
    // for the callers' convenience and not sent.
    virtual QCoro::Task<AnyCodable::Object> push(QString event, AnyCodable::Object payload,
                                                 std::optional<QUuid> pomoId) = 0;

    // Tells the service whether the user is away. Never fails.
    virtual QCoro::Task<> setAway(bool away) = 0;
};
