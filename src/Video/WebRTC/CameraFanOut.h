#pragma once

#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

// The one camera feeding every link: each captured frame goes to the frame source of every
// link that may send it. Frames arrive on the capture's streaming thread while links come
// and go on the main thread, hence the lock; it guards only the list.
class CameraFanOut {
public:
    CameraFanOut() = default;
    CameraFanOut(const CameraFanOut &) = delete;
    CameraFanOut &operator=(const CameraFanOut &) = delete;
    ~CameraFanOut();

    // `appSource` is an application source element; the fan-out keeps a reference until
    // remove(). Adding one twice counts once.
    void add(GstElement *appSource);
    void remove(GstElement *appSource);
    std::size_t size() const;

    // Hands the frame to every source, stamped afresh by each source's own clock.
    void push(GstSample *sample);

private:
    mutable std::mutex m_mutex;
    std::vector<GstElement *> m_sources;
};
