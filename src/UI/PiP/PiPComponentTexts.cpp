/*
 * Hands QML the wording held in PiPTileTexts, so both share the same constants.
 */
#include "UI/PiP/PiPComponentTexts.h"

#include "UI/PiP/PiPTileTexts.h"

QString PiPComponentTexts::publicSpace() const
{
    return PiPTileTexts::kPublicSpace;
}
QString PiPComponentTexts::sendVideo() const
{
    return PiPTileTexts::kSendVideo;
}
QString PiPComponentTexts::notNow() const
{
    return PiPTileTexts::kNotNow;
}
