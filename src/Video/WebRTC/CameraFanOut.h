#pragma once

#include "Video/WebRTC/KeyFramePacing.h"

#include <atomic>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

// The one camera feeding every link. The capture encodes each frame once, whatever the number
// of links, and every encoded frame goes to the frame source of every link that sends: a
// link that starts (or starts again) sending takes nothing before a key frame, which it asks
// the encoder for, since its peer could decode nothing before one. The requests of all links
// are paced together (KeyFramePacing): the key frames are every link's to carry. Frames
// arrive on the capture's streaming thread while links come and go on the main thread, and
// key frames are asked for on links' streaming threads too, hence the lock; it guards only
// the list, the encoder and the pacing.
class CameraFanOut {
public:
    CameraFanOut() = default;
    CameraFanOut(const CameraFanOut &) = delete;
    CameraFanOut &operator=(const CameraFanOut &) = delete;
    ~CameraFanOut();

    // `appSource` is an application source element taking encoded frames; the fan-out keeps
    // a reference until remove(). Adding one twice counts once. A source added sends nothing
    // until setSending().
    void add(GstElement *appSource);
    void remove(GstElement *appSource);
    std::size_t size() const;
    void setSending(GstElement *appSource, bool sending);
    // Whether any link sends: while none does, the capture encodes nothing. Any thread.
    bool anySending() const { return m_sending.load() > 0; }

    // The running capture's encoder (a reference is kept), or none while no capture runs.
    void setEncoder(GstElement *encoder);
    // Asks the encoder for a key frame, at once or once the pacing allows; any thread.
    void requestKeyFrame();

    // Hands the encoded frame to every sending source, stamped afresh by each source's own
    // clock.
    void push(GstSample *sample);

    // Frames the capture encoded so far, whatever the number of links; any thread.
    int framesEncoded() const { return m_framesEncoded.load(); }

private:
    struct Source {
        GstElement *element;
        bool sending;
        bool awaitsKeyFrame;
    };

    // The encoder (a reference for the caller), when a request is to go to it now; under the
    // lock.
    GstElement *encoderToAsk(bool ask);

    mutable std::mutex m_mutex;
    std::vector<Source> m_sources;
    GstElement *m_encoder = nullptr;
    KeyFramePacing m_keyFrames;
    std::atomic<int> m_sending = 0;
    std::atomic<int> m_framesEncoded = 0;
};
