/*
 * Scans a session description line by line while tracking the media section the current line
 * belongs to; an "m=" line ends one section and starts the next. Both look-ups give up once the
 * section they want has ended. They work on views into the caller's text and return values of
 * their own.
 */
#include "Video/WebRTC/SdpMedia.h"

#include <QList>
#include <QStringView>

namespace {

// Lines without their ending, whether the description ends them with "\r\n" or "\n".
QList<QStringView> linesOf(const QString &sdp)
{
    // The views point into `sdp`, so the list is good only while that string lives unchanged.
    QList<QStringView> lines = QStringView(sdp).split(u'\n');
    for (QStringView &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

namespace SdpMedia {

std::optional<QString> midOfLine(const QString &sdp, qint64 mLineIndex)
{
    if (mLineIndex < 0)
        return std::nullopt;
    // Stands for the session-level lines before the first m-line; an "a=mid:" there matches no
    // index.
    qint64 section = -1;
    for (QStringView line : linesOf(sdp)) {
        if (line.startsWith(u"m=")) {
            if (section == mLineIndex)
                return std::nullopt;
            ++section;
            continue;
        }
        if (section == mLineIndex && line.startsWith(u"a=mid:")) {
            const QStringView mid = line.mid(6).trimmed();
            return mid.isEmpty() ? std::nullopt : std::optional<QString>(mid.toString());
        }
    }
    return std::nullopt;
}

std::optional<int> videoPayloadType(const QString &sdp, const QString &encoding)
{
    bool inVideo = false;
    bool seenVideo = false;
    for (QStringView line : linesOf(sdp)) {
        if (line.startsWith(u"m=")) {
            // Only the first video section counts. Sections before it, such as audio, leave
            // seenVideo false and the search goes on.
            if (seenVideo)
                return std::nullopt;
            inVideo = line.startsWith(u"m=video ");
            seenVideo = inVideo;
            continue;
        }
        if (!inVideo || !line.startsWith(u"a=rtpmap:"))
            continue;
        // a=rtpmap:<payload type> <encoding>/<clock rate>[/<parameters>]
        const QStringView map = line.mid(9);
        // For "96 VP8/90000" the space is at 2, which gives payload type 96 and, cut at the slash,
        // the name "VP8".
        const qsizetype space = map.indexOf(u' ');
        if (space <= 0)
            continue;
        bool ok = false;
        const int payloadType = map.left(space).toInt(&ok);
        QStringView name = map.mid(space + 1);
        if (const qsizetype slash = name.indexOf(u'/'); slash >= 0)
            name = name.left(slash);
        name = name.trimmed();
        // RTP carries the payload type in 7 bits, hence the upper bound of 127.
        if (ok && payloadType >= 0 && payloadType <= 127 && name.compare(encoding, Qt::CaseInsensitive) == 0)
            return payloadType;
    }
    return std::nullopt;
}

} // namespace SdpMedia
