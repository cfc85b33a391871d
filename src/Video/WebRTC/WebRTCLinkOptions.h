#pragma once

#include "Video/WebRTC/RemoteFrameGate.h"

#include <QSize>

#include <chrono>

// How a link's connection finds its addresses and what it takes from the peer. The
// application uses the defaults; tests keep both ends on the loopback interface so they
// need no network.
struct WebRTCLinkOptions {
    // Gather host candidates on 127.0.0.1 only, over UDP.
    bool loopbackOnly = false;
    // The largest picture the peer's video may decode to (either way up); larger frames
    // never reach the decoder.
    QSize remoteFrameLimit = RemoteFrameGate::kDefaultLimit;
    // Nothing heard from the peer for this long (no media, no reports), counted from its
    // last packet, is reported as an interruption of the connection as soon as it is that
    // long; the owner decides when it ends the link.
    std::chrono::milliseconds silenceLimit{3000};
};
