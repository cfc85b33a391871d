#pragma once

#include <chrono>
#include <optional>

// Paces the key frames asked of the one encoder every link sends from. A key frame costs
// several ordinary frames' worth of the capped bitrate, and every link carries each one, so
// one peer that asks without end (lost packets, or a peer that misbehaves) would make every
// member's picture coarse and every encoding dear. At most one request an interval reaches
// the encoder; one that comes sooner waits, with any others, for the first frame after the
// interval instead of being lost, and a key frame the encoder makes anyway answers every
// request waiting. So whoever asked has a key frame within about the interval, and one who
// asks after a quiet spell has it at once.
class KeyFramePacing {
public:
    using Clock = std::chrono::steady_clock;

    // Well under the encoder's own distance between key frames (two seconds), so asking still
    // heals a picture sooner than waiting would. At 320x240 and 15 frames a second the
    // rate control absorbs a key frame a second (the bitrate stays at its cap, the encoding's
    // CPU as it was), where a key frame every frame more than doubles both, cap or no cap.
    static constexpr std::chrono::milliseconds kInterval{1000};

    explicit KeyFramePacing(std::chrono::milliseconds interval = kInterval);

    // A request at `now`: whether to ask the encoder now; if not, it waits.
    bool request(Clock::time_point now);
    // The encoder gave a frame at `now`: whether a waiting request is to be asked now.
    bool encoded(Clock::time_point now, bool keyFrame);

private:
    bool due(Clock::time_point now) const;

    std::chrono::milliseconds m_interval;
    // The last key frame asked for or made.
    std::optional<Clock::time_point> m_last;
    bool m_waiting = false;
};
