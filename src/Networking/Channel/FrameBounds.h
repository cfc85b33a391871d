#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// How large a received frame may be, by its event, decided from its text before it is read.
// The transport refuses messages above 16 MiB; under that cap only presence can be large (a
// lobby of ten thousand people is megabytes, held to PresenceBounds as it is read). Every
// other frame is a few hundred bytes to a few kilobytes: a reply, a pomo, a video
// description. Read whole, a frame of megabytes of small keys cost seconds and hundreds of
// megabytes before anything could look at it; refused from its head it costs a scan.
//
// | event | bound |
// |---|---|
// | "presence_state", "presence_diff" | the frame cap (PresenceBounds apply while reading) |
// | "phx_reply" | its response's "state" object (a sync reply's picture) the frame cap; the rest of the frame kMaxEventBytes |
// | every other event | kMaxEventBytes |
namespace FrameBounds {

inline constexpr qsizetype kMaxEventBytes = 256 * 1024;

// Why the frame is refused unread, or nothing when it may be read. A frame within
// `maxEventBytes` is always let through (its reader decides); a larger one must show its
// event in a head that reads as JSON (join_ref, ref, topic, event), and a reply its picture,
// or it is refused. Reads the text once, without allocating, and stops at the first
// refusal. (Another bound than kMaxEventBytes is for tests and the fuzzer.)
std::optional<QString> refusal(QByteArrayView frame, qsizetype maxEventBytes = kMaxEventBytes);

} // namespace FrameBounds
