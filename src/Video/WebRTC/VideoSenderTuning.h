#pragma once

typedef struct _GstElement GstElement;

// What a link's video encoder may send: at most 200,000 bit/s, and when the network gives
// less, frames are dropped rather than the picture shrunk.
struct VideoSenderTuning {
    static constexpr int kMaxBitrate = 200'000;

    // Sets the encoder's (a VP8 encoder's) limits; other element kinds are left alone.
    static void apply(GstElement *encoder);
};
