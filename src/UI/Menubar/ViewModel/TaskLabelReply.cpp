/*
 * Accepts a reply only when its pomo carries the expected id, and returns the parsed row.
 */
#include "UI/Menubar/ViewModel/TaskLabelReply.h"

#include "Networking/Channel/PhoenixError.h"
#include "Networking/Presence/PresenceParser.h"

PresenceState TaskLabelReply::read(const AnyCodable::Object &response, const QString &pomoId)
{
    const auto pomo = response.find(QStringLiteral("pomo"));
    if (pomo == response.end() || !pomo->second.isObject())
        throw PhoenixError::invalidResponse();
    PresenceState row = PresenceParser::parsePomo(pomo->second, QStringLiteral("focusing"));
    // A row parsed without an id is refused just like one with another id.
    if (!row.pomoId || *row.pomoId != pomoId)
        throw PhoenixError::invalidResponse();
    return row;
}
