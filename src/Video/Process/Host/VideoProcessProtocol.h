#pragma once

#include "Video/VideoCandidate.h"
#include "Video/VideoDescription.h"
#include "Video/VideoIceServer.h"
#include "Platform/AppError.h"
#include "Platform/PipeFraming.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QImage>
#include <QSize>

#include <exception>
#include <optional>
#include <vector>

// What the application (VideoProcessClient) and the video program (VideoEngineHost) say to
// each other over the program's standard input and output, framed as PipeFraming frames
// messages: each a CBOR map, its "k" naming it. Frames travel as byte strings, so a message
// can be as large as one picture.
namespace VideoProcessProtocol {

// To the program. Calls carry an "id" that their reply repeats.
inline constexpr const char *kStart = "start"; // id
inline constexpr const char *kStop = "stop";
inline constexpr const char *kLink = "link";               // link, ice (array of servers)
inline constexpr const char *kTransceiver = "transceiver"; // link
inline constexpr const char *kAdopt = "adopt";             // link
inline constexpr const char *kOffer = "offer";             // id, link
inline constexpr const char *kAnswer = "answer";           // id, link
inline constexpr const char *kRemote = "remote";           // id, link, description
inline constexpr const char *kAddCandidate = "add";        // link, candidate
inline constexpr const char *kSend = "send";               // link, on
inline constexpr const char *kClose = "close";             // link
// track, on: frames of that track wanted or not; width, height: the size the views draw
// them at, which the frames are scaled down to cover (absent: as they come)
inline constexpr const char *kWatch = "watch";
inline constexpr const char *kTaken = "taken";   // track: its last frame was shown, send the next
inline constexpr const char *kForget = "forget"; // track: nobody here holds it any more
inline constexpr const char *kPing = "ping";     // id: answered at once, to show the program is alive
// To the application.
inline constexpr const char *kReply = "reply";             // id, and error, granted or description
inline constexpr const char *kCandidate = "candidate";     // link, candidate
inline constexpr const char *kTrack = "track";             // link, track: the peer's video arrived
inline constexpr const char *kEnded = "ended";             // link
inline constexpr const char *kInterrupted = "interrupted"; // link, on
inline constexpr const char *kFrame = "frame";             // track, width, height, pixels (RGB32 rows)

// The camera's own track; the peers' tracks are numbered from 1 by the program.
inline constexpr qint64 kCameraTrack = 0;
// Beyond any message either side sends (a frame is at most kMaxFrameSide squared, four
// bytes a pixel): a length above it means the stream is not ours, and it is dropped.
inline constexpr qsizetype kMaxFrameSide = 2048;
inline constexpr quint32 kMaxMessageSize = 4 * kMaxFrameSide * kMaxFrameSide + 4096;
inline constexpr const char *kProtocolName = "video";
// One side's framing of the stream; `build` is what it says it is and expects of the other.
PipeFraming framing(QByteArray build = PipeFraming::thisBuild());

// A field's name as a map key.
inline QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

// A message's body, to be framed.
QByteArray encode(const char *kind, QCborMap fields = {});
// A message's body read back; nothing for one that is not a map with a kind, after which
// nothing more is read from the stream.
std::optional<QCborMap> decode(const QByteArray &body);
QString kind(const QCborMap &message);
qint64 integer(const QCborMap &message, const char *key);

QCborMap candidate(const VideoCandidate &candidate);
std::optional<VideoCandidate> readCandidate(const QCborValue &value);
QCborMap description(const VideoDescription &description);
std::optional<VideoDescription> readDescription(const QCborValue &value);
QCborArray iceServers(const std::vector<VideoIceServer> &servers);
std::vector<VideoIceServer> readIceServers(const QCborValue &value);

// A "watch" message's fields, and the size it asks for (empty: as they come, or a size no
// frame could have).
QCborMap watch(qint64 track, bool on, QSize size = {});
QSize watchedSize(const QCborMap &message);

// A frame as it travels, and back; nothing for a size or a length that do not agree.
QCborMap frame(qint64 track, const QImage &image);
std::optional<QImage> readFrame(const QCborMap &message);
// A "frame" message's track and picture read straight from its body, the picture keeping the
// body's pixels; nothing for any other message, or a frame whose size and length do not agree.
struct Frame {
    qint64 track;
    QImage image;
};
std::optional<Frame> frameOf(const QByteArray &body);
// The body of a "frame" message as encode(kFrame, frame(track, image)) gives it, written
// straight from the image's pixels: the map's way copies them several times.
QByteArray encodedFrame(qint64 track, const QImage &image);

// What a failed call threw, as it travels: a VideoCameraError keeps its case and the
// error it wraps, an AppError its domain, code and detail; anything else becomes an
// AppError of this protocol's domain.
QCborMap error(std::exception_ptr error);
std::exception_ptr readError(const QCborValue &value);

inline constexpr const char *kDomain = "Wendelbrook.VideoProcess";
// The program ended, or could not start, before it answered.
inline constexpr int kProgramEnded = 1;
// It answered with what this side could not read.
inline constexpr int kUnreadableAnswer = 2;
// It failed in a way of its own that has no domain here.
inline constexpr int kProgramFailure = 3;
// An error of this protocol's domain with one of the codes above.
AppError failure(int code, QString detail = {});

} // namespace VideoProcessProtocol
