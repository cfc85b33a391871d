/*
 * Holds the wire words of the signal kinds in one switch, which the reverse lookup searches too,
 * so both directions agree.
 */
#include "Networking/Channel/VideoSignalKind.h"

QString videoSignalKindText(VideoSignalKind kind)
{
    switch (kind) {
    case VideoSignalKind::Answer:
        return QStringLiteral("answer");
    case VideoSignalKind::Bye:
        return QStringLiteral("bye");
    case VideoSignalKind::Ice:
        return QStringLiteral("ice");
    case VideoSignalKind::Offer:
        return QStringLiteral("offer");
    }
    return QStringLiteral("bye");
}

std::optional<VideoSignalKind> videoSignalKindFromText(const QString &text)
{
    // A new kind must be added to this list as well, or its text is not recognised. "ice" fails
    // against "answer" and "bye", then matches third.
    for (const VideoSignalKind kind :
         {VideoSignalKind::Answer, VideoSignalKind::Bye, VideoSignalKind::Ice, VideoSignalKind::Offer}) {
        if (text == videoSignalKindText(kind))
            return kind;
    }
    return std::nullopt;
}
