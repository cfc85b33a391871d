#pragma once

// How a link's connection finds its addresses. The application uses the defaults; tests
// keep both ends on the loopback interface so they need no network.
struct WebRTCLinkOptions {
    // Gather host candidates on 127.0.0.1 only, over UDP.
    bool loopbackOnly = false;
};
