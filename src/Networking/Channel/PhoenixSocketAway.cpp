// The away state on the lobby: the app's wish and what the service was told on the current
// join. One flight at a time pushes "set_away" until the two agree; a lobby join makes the
// service forget, so a wish to be away goes out again after every join, and the minute
// timer retries a push that failed.

#include "Networking/Channel/PhoenixSocket.h"

#include "Platform/CancelledError.h"

#include <QPointer>

QCoro::Task<> PhoenixSocket::setAway(bool away)
{
    m_away.wanted = away;
    const std::optional<JoinableTask<>> flight = startAwayFlight();
    if (!flight)
        co_return;
    try {
        co_await flight->join();
    } catch (...) {
        // Callers only wait; a failed push was logged by the flight.
    }
}

std::optional<JoinableTask<>> PhoenixSocket::startAwayFlight()
{
    if (m_away.flight.isRunning())
        return m_away.flight;
    if (m_away.wanted == m_away.sent || !lobbyJoinRef())
        return std::nullopt;

    const QPointer<PhoenixSocket> guard(this);
    const CancelToken cancel;
    m_away.flightCancel = cancel;
    m_away.flight = JoinableTask<>::start([guard, cancel]() -> QCoro::Task<> {
        if (!guard)
            co_return;
        co_await guard->pushAwayUntilSettled(cancel);
        // A cancelled flight leaves the field to the flight that may already replace it.
        if (guard && !cancel.isCancelled())
            guard->m_away.flight = {};
    });
    return m_away.flight;
}

void PhoenixSocket::cancelAwayFlight()
{
    m_away.flightCancel.cancel();
    m_away.flightCancel = CancelToken();
    m_away.flight = {};
}

QCoro::Task<> PhoenixSocket::pushAwayUntilSettled(CancelToken cancel)
{
    const QPointer<PhoenixSocket> guard(this);
    while (!cancel.isCancelled() && m_away.wanted != m_away.sent) {
        const std::optional<QString> joinRef = lobbyJoinRef();
        if (!joinRef)
            co_return;
        const bool away = m_away.wanted;
        try {
            co_await sendAway(away);
        } catch (...) {
            if (guard)
                logSendFailure(QStringLiteral("Away"), std::current_exception());
            co_return;
        }
        if (!guard || cancel.isCancelled())
            co_return;
        // The value counts only for the join it was sent on.
        if (lobbyJoinRef() == joinRef)
            m_away.sent = away;
    }
}

QCoro::Task<> PhoenixSocket::sendAway(bool away)
{
    AnyCodable::Object payload{{QStringLiteral("away"), AnyCodable(away)}};
    co_await push(QStringLiteral("set_away"), std::move(payload), std::nullopt);
}

void PhoenixSocket::restoreAwayState()
{
    cancelAwayFlight();
    m_away.sent = false;
    if (m_away.wanted)
        startAwayFlight();
}

std::optional<QString> PhoenixSocket::lobbyJoinRef() const
{
    const auto joinRef = m_channelJoinRefs.find(kLobbyTopic);
    if (joinRef == m_channelJoinRefs.end())
        return std::nullopt;
    return joinRef->second;
}
