/*
 * Builds a tile's card message and spoken label from its name, ask state and public flag.
 */
#include "UI/PiP/PiPTileTexts.h"

namespace PiPTileTexts {

QString consentMessage(const VideoSession::Tile &tile)
{
    if (tile.ask == VideoSession::Ask::Paused)
        return QStringLiteral("Your video is paused\nfor ") + tile.name;
    // Ask::None would land here too; the tile model filters it out first.
    return tile.name + QStringLiteral(" is in a public space. Send your video anyway?");
}

QString spokenLabel(const VideoSession::Tile &tile)
{
    if (!tile.isPublic)
        return tile.name;
    return tile.name + QStringLiteral(", ") + kPublicSpace.toLower();
}

} // namespace PiPTileTexts
