// The user's own status, pushed on the lobby as "presence_update" with whole-second UTC
// dates and no reply awaited.

#include "Networking/Wire/InternetDateTime.h"
#include "Networking/Channel/PhoenixSocket.h"

namespace {

AnyCodable dateOrNull(const std::optional<QDateTime> &date)
{
    return date ? AnyCodable(InternetDateTime::formatWholeSeconds(*date)) : AnyCodable(nullptr);
}

AnyCodable::Object presencePayload(const PresenceState &state)
{
    return {{QStringLiteral("status"), AnyCodable(state.status)},
            {QStringLiteral("pomo_started_at"), dateOrNull(state.pomoStartedAt)},
            {QStringLiteral("pomo_ends_at"), dateOrNull(state.pomoEndsAt)}};
}

const QString kEvent = QStringLiteral("presence_update");
const QString kWhat = QStringLiteral("Presence update");

} // namespace

QCoro::Task<> PhoenixSocket::updatePresence(PresenceState state)
{
    try {
        co_await push(kLobbyTopic, kEvent, presencePayload(state));
    } catch (...) {
        logSendFailure(kWhat, std::current_exception());
    }
}
