/*
 * Converts a session description from and to signal data; reading and writing both take the type's
 * words from kindText, so they cannot drift apart.
 */
#include "Video/VideoDescription.h"

namespace {

const QString kType = QStringLiteral("type");
const QString kSdp = QStringLiteral("sdp");

} // namespace

QString VideoDescription::kindText(Kind kind)
{
    return kind == Kind::Answer ? QStringLiteral("answer") : QStringLiteral("offer");
}

std::optional<VideoDescription::Kind> VideoDescription::kindFromText(const QString &text)
{
    // A further Kind must be added to this list as well as to kindText, which answers "offer" for
    // whatever is not Answer.
    for (const Kind kind : {Kind::Answer, Kind::Offer}) {
        if (text == kindText(kind))
            return kind;
    }
    return std::nullopt;
}

std::optional<VideoDescription> VideoDescription::read(const AnyCodable *data)
{
    if (!data || !data->isObject())
        return std::nullopt;
    const std::optional<QString> typeText = (*data)[kType].toString();
    const std::optional<Kind> type = typeText ? kindFromText(*typeText) : std::nullopt;
    std::optional<QString> sdp = (*data)[kSdp].toString();
    // The order matters: `sdp` is dereferenced only once it is known to hold a text.
    if (!type || !sdp || !isUsableSdp(*sdp))
        return std::nullopt;
    return VideoDescription{*type, *std::move(sdp)};
}

bool VideoDescription::isUsableSdp(const QString &sdp)
{
    // The limit is inclusive: 65536 UTF-16 units pass, 65537 do not.
    return !sdp.isEmpty() && sdp.size() <= kMaxSdpLength;
}

AnyCodable::Object VideoDescription::payload() const
{
    return {{kType, AnyCodable(kindText(type))}, {kSdp, AnyCodable(sdp)}};
}
