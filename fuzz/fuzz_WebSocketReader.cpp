// libFuzzer target for what the WebSocket client reads from the network: the answer to its
// upgrade request and the frames behind it, as a client and (for masked frames) as a
// server reads them; and, for the HTTP transport, the same bytes as the answer to a request.
//
// The first input byte says how the rest is cut into reads (and whether the HTTP answer is
// to HEAD). However it is cut, the reading must be the same as in one piece: the same
// answer, the same bytes left for the frame reader, the same frames up to the same
// failure, the same HTTP answer or failure. Every frame that reads must write and read back
// unchanged, and a close frame's payload must write back as it came. An HTTP body never
// passes its cap.

#include "Networking/Transport/HttpResponseReader.h"
#include "Networking/Transport/HttpTransportError.h"
#include "Networking/Transport/UpgradeResponseReader.h"
#include "Networking/Transport/WebSocketFrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Role = WebSocketFrameCodec::Role;
using OverLimit = WebSocketFrameCodec::OverLimit;

// Kept small so the fuzzer reaches "too large" with short inputs.
constexpr qsizetype kMaxPayload = 4096;
constexpr WebSocketFrameCodec::MaskKey kMask{0x37, 0xfa, 0x21, 0x3d};

struct AnswerReading {
    bool failed = false;
    std::optional<int> status;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray rest;

    bool operator==(const AnswerReading &) const = default;
};

AnswerReading readAnswer(QByteArrayView bytes, qsizetype chunk)
{
    UpgradeResponseReader reader;
    AnswerReading reading;
    try {
        qsizetype at = 0;
        while (at < bytes.size() && !reading.status) {
            const qsizetype piece = std::min({chunk, bytes.size() - at, reader.room()});
            if (piece <= 0)
                std::abort(); // a reader without room must have refused the head already
            reader.append(bytes.sliced(at, piece));
            at += piece;
            if (const auto response = reader.take()) {
                reading.status = response->statusCode;
                reading.headers = response->headers;
                reading.rest = reader.takeRest() + bytes.sliced(at).toByteArray();
            }
        }
    } catch (const TransportError &) {
        reading.failed = true;
    }
    return reading;
}

struct FrameReading {
    std::vector<WebSocketFrameCodec::Frame> frames;
    bool failed = false;

    bool operator==(const FrameReading &) const = default;
};

FrameReading readFrames(Role role, QByteArrayView bytes, qsizetype chunk, OverLimit overLimit)
{
    // Payloads from 16 bytes on that arrive in pieces are assembled in place.
    WebSocketFrameCodec codec(role, kMaxPayload, 16, overLimit);
    FrameReading reading;
    try {
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype piece = std::min(chunk, bytes.size() - at);
            codec.append(bytes.sliced(at, piece));
            at += piece;
            while (auto frame = codec.takeFrame())
                reading.frames.push_back(std::move(*frame));
        }
    } catch (const TransportError &) {
        reading.failed = true;
    }
    return reading;
}

void checkRoundTrip(Role role, const WebSocketFrameCodec::Frame &frame)
{
    if (frame.payload.size() > kMaxPayload)
        std::abort();
    const std::optional<WebSocketFrameCodec::MaskKey> mask = role == Role::Server ? std::optional(kMask) : std::nullopt;
    WebSocketFrameCodec again(role, kMaxPayload);
    again.append(WebSocketFrameCodec::encodeFrame(frame.opcode, frame.payload, frame.final, mask));
    const auto read = again.takeFrame();
    if (!read || !(*read == frame) || again.bufferedSize() != 0)
        std::abort();

    if (frame.opcode == WebSocketFrameCodec::Opcode::Close && frame.payload.size() >= 2) {
        const WebSocketFrameCodec::Close close = WebSocketFrameCodec::parseClose(frame.payload);
        if (!close.code || WebSocketFrameCodec::closePayload(*close.code, close.reason) != frame.payload)
            std::abort();
    }
}

void checkFrames(Role role, QByteArrayView bytes, qsizetype chunk, OverLimit overLimit)
{
    const FrameReading whole = readFrames(role, bytes, std::max<qsizetype>(bytes.size(), 1), overLimit);
    if (!(readFrames(role, bytes, chunk, overLimit) == whole))
        std::abort();
    for (const auto &frame : whole.frames) {
        // A frame passed over keeps nothing of its payload.
        if (frame.dropped) {
            if (overLimit != OverLimit::PassOver || !frame.payload.isEmpty())
                std::abort();
            continue;
        }
        checkRoundTrip(role, frame);
    }
}

struct HttpReading {
    std::optional<HttpResponse> response;
    std::optional<std::pair<int, int>> failure; // transport code, Qt's network error

    bool operator==(const HttpReading &) const = default;
};

// The connection's end follows the bytes.
HttpReading readHttpAnswer(QByteArrayView bytes, qsizetype chunk, bool answersHead)
{
    HttpResponseReader reader(answersHead, kMaxPayload);
    HttpReading reading;
    try {
        for (qsizetype at = 0; at < bytes.size() && !reader.isComplete(); at += chunk)
            reader.append(bytes.sliced(at, std::min(chunk, bytes.size() - at)));
        reader.endOfStream();
    } catch (const HttpTransportError &error) {
        reading.failure = std::pair(int(error.transportCode()), error.networkError());
        return reading;
    }
    reading.response = reader.take();
    if (reading.response->body.size() > kMaxPayload)
        std::abort();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = 1 + data[0] % 32;
    const bool answersHead = data[0] & 0x40;
    // As the application's transport reads: frames over the limit passed over, not refused.
    const OverLimit overLimit = data[0] & 0x80 ? OverLimit::PassOver : OverLimit::Fail;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    const AnswerReading answer = readAnswer(bytes, UpgradeResponseReader::kMaxHeadSize + 4);
    if (!(readAnswer(bytes, chunk) == answer))
        std::abort();
    if (answer.status)
        checkFrames(Role::Client, answer.rest, chunk, overLimit);

    if (!(readHttpAnswer(bytes, chunk, answersHead)
          == readHttpAnswer(bytes, std::max<qsizetype>(bytes.size(), 1), answersHead)))
        std::abort();

    // The frames alone, without an answer in front, as either end reads them.
    checkFrames(Role::Client, bytes, chunk, overLimit);
    checkFrames(Role::Server, bytes, chunk, overLimit);
    return 0;
}
