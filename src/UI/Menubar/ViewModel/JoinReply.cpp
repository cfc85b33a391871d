/*
 * Builds a JoinReply from the service's answer, throwing before anything is parsed when the pomo
 * is missing or is not an object.
 */
#include "UI/Menubar/ViewModel/JoinReply.h"

#include "Networking/Presence/PresenceParser.h"
#include "UI/Menubar/ViewModel/SessionError.h"

namespace {

std::optional<QString> nonEmpty(std::optional<QString> id)
{
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

} // namespace

JoinReply JoinReply::read(const AnyCodable::Object &response)
{
    const auto pomo = response.find(QStringLiteral("pomo"));
    if (pomo == response.end() || !pomo->second.isObject())
        throw SessionError::joinRefused(SessionError::kInvalidReply);
    JoinReply reply;
    reply.row = PresenceParser::parsePomo(pomo->second, QStringLiteral("focusing"));
    reply.row.pomoId = nonEmpty(reply.row.pomoId);
    reply.row.masterPomoId = nonEmpty(reply.row.masterPomoId);
    // The pod host is looked up in the whole response, not in the pomo object, so the map is
    // wrapped again first.
    reply.podHostId = nonEmpty(PresenceParser::parsePodHostId(AnyCodable(response)));
    return reply;
}
