#pragma once

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <optional>

// Decides, frame by frame, whether a peer's VP8 video may reach the decoder: a decoder
// allocates for whatever size a key frame states (up to 16383 x 16383, gigabytes of
// pictures), so the size is read from the key frame's header before anything is decoded.
// A key frame that fits the limit opens the gate, one beyond it closes it, and the frames
// between key frames (which only update the last one) follow it. Until the first key
// frame the gate is open: a decoder cannot start without one.
//
// One streaming thread at a time.
class RemoteFrameGate {
public:
    // Every camera this application meets sends far less; a picture of full HD fits,
    // landscape or portrait.
    static constexpr QSize kDefaultLimit{1920, 1080};

    explicit RemoteFrameGate(QSize limit = kDefaultLimit);

    // The picture size a VP8 key frame states; nothing for an inter frame or a frame too
    // short or malformed to tell.
    static std::optional<QSize> keyFrameSize(const std::uint8_t *frame, std::size_t size);
    // Whether `size` fits the limit either way up.
    bool fits(QSize size) const;

    // Whether this frame passes; remembers a key frame's verdict for the frames after it.
    bool pass(const std::uint8_t *frame, std::size_t size);
    // The last key frame that closed the gate, if the gate is closed.
    const std::optional<QSize> &refusedSize() const { return m_refused; }

private:
    QSize m_limit;
    std::optional<QSize> m_refused;
};
