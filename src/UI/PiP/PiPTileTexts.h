#pragma once

#include "Video/Session/VideoSession.h"

#include <QString>

// What a remote video tile and its consent card say.
namespace PiPTileTexts {

inline const QString kPublicSpace = QStringLiteral("Public space");
inline const QString kSendVideo = QStringLiteral("Send my video");
inline const QString kNotNow = QStringLiteral("Not now");

// The consent card's message: the question for a member in a public space, or that the
// user's video is paused for them.
QString consentMessage(const VideoSession::Tile &tile);
// The tile's spoken label; it does not depend on whether the name tag shows.
QString spokenLabel(const VideoSession::Tile &tile);

} // namespace PiPTileTexts
