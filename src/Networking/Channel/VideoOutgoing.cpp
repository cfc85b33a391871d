#include "Networking/Channel/VideoOutgoing.h"

#include "Networking/Channel/DecimalInteger.h"

namespace {

// The service keys members by number; an id that is no decimal number is passed on as it
// is, for the service to refuse.
AnyCodable wireId(const QString &id)
{
    if (const std::optional<qint64> number = DecimalInteger::parse(id))
        return AnyCodable(*number);
    return AnyCodable(id);
}

} // namespace

QString VideoOutgoing::event() const
{
    return std::holds_alternative<Signal>(value) ? QStringLiteral("video_signal") : QStringLiteral("video_state");
}

AnyCodable::Object VideoOutgoing::payload() const
{
    if (const auto *state = std::get_if<State>(&value))
        return {{QStringLiteral("on"), AnyCodable(state->on)}, {QStringLiteral("public"), AnyCodable(state->isPublic)}};
    const Signal &signal = std::get<Signal>(value);
    return {{QStringLiteral("to"), wireId(signal.to)},
            {QStringLiteral("kind"), AnyCodable(videoSignalKindText(signal.body.kind()))},
            {QStringLiteral("data"), AnyCodable(signal.body.data())}};
}
