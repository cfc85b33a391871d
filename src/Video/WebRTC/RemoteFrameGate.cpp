#include "Video/WebRTC/RemoteFrameGate.h"

#include <algorithm>

RemoteFrameGate::RemoteFrameGate(QSize limit)
    : m_limit(limit)
{
}

std::optional<QSize> RemoteFrameGate::keyFrameSize(const std::uint8_t *frame, std::size_t size)
{
    // A key frame: a 3-byte tag whose lowest bit is 0, the start code 9d 01 2a, then width
    // and height as 14 bits each, little-endian, under 2 bits of scaling (a display hint:
    // the decoded picture has the stated size).
    if (!frame || size < 10 || (frame[0] & 1) != 0)
        return std::nullopt;
    if (frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a)
        return std::nullopt;
    const int width = (frame[6] | (frame[7] << 8)) & 0x3fff;
    const int height = (frame[8] | (frame[9] << 8)) & 0x3fff;
    return QSize(width, height);
}

bool RemoteFrameGate::fits(QSize size) const
{
    const int longer = std::max(m_limit.width(), m_limit.height());
    const int shorter = std::min(m_limit.width(), m_limit.height());
    return std::max(size.width(), size.height()) <= longer && std::min(size.width(), size.height()) <= shorter;
}

bool RemoteFrameGate::pass(const std::uint8_t *frame, std::size_t size)
{
    if (const std::optional<QSize> stated = keyFrameSize(frame, size)) {
        if (fits(*stated))
            m_refused.reset();
        else
            m_refused = stated;
    }
    return !m_refused;
}
