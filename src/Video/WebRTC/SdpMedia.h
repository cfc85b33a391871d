#pragma once

#include <QString>

#include <optional>

// Reading a session description's media sections.
namespace SdpMedia {

// The media id ("a=mid:") of the m-line at `mLineIndex` (counted from 0). Nothing when the
// description has no such m-line or the section names no id.
std::optional<QString> midOfLine(const QString &sdp, qint64 mLineIndex);

// The payload type that the first video m-line maps to `encoding` ("VP8"; compared
// without regard to case) in its "a=rtpmap:" lines. Nothing without a video m-line or
// without that encoding in it.
std::optional<int> videoPayloadType(const QString &sdp, const QString &encoding);

} // namespace SdpMedia
