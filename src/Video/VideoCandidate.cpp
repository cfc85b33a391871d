/*
 * Converts a candidate from and to signal data, using the same three keys both ways.
 */
#include "Video/VideoCandidate.h"

namespace {

const QString kCandidate = QStringLiteral("candidate");
const QString kSdpMid = QStringLiteral("sdpMid");
const QString kSdpMLineIndex = QStringLiteral("sdpMLineIndex");

} // namespace

std::optional<VideoCandidate> VideoCandidate::read(const AnyCodable *data)
{
    if (!data || !data->isObject())
        return std::nullopt;
    std::optional<QString> candidate = (*data)[kCandidate].toString();
    // Length is in UTF-16 units: 2048 passes, 2049 does not.
    if (!candidate || candidate->isEmpty() || candidate->size() > kMaxCandidateLength)
        return std::nullopt;
    VideoCandidate read{*std::move(candidate), (*data)[kSdpMid].toString(), (*data)[kSdpMLineIndex].toInt64()};
    // Tests presence, not value, so an index of 0 without an sdpMid is enough.
    if (!read.sdpMid && !read.sdpMLineIndex)
        return std::nullopt;
    return read;
}

AnyCodable::Object VideoCandidate::payload() const
{
    AnyCodable::Object object{{kCandidate, AnyCodable(candidate)}};
    // An absent field is left out altogether, so reading the object back finds it absent again.
    if (sdpMid)
        object.emplace(kSdpMid, AnyCodable(*sdpMid));
    if (sdpMLineIndex)
        object.emplace(kSdpMLineIndex, AnyCodable(*sdpMLineIndex));
    return object;
}
