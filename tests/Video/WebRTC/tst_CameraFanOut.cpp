// The key frames the camera's one encoder makes when links ask for them, on a real VP8
// encoder: a flood of requests from one link gives at most one key frame a second, the last
// request still answered after the flood, and one request after a quiet second gives a key
// frame at once. The picture is small and still, and the encoder makes no key frame of its
// own after the first, so every other key frame is one that was asked for.

#include "Video/WebRTC/CameraFanOut.h"
#include "Video/WebRTC/GStreamerRuntime.h"
#include "support/WaitUntil.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QTest>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The most a flood may make the encoder give: one key frame a second.
constexpr auto kInterval = 1000ms;

struct Encoded {
    Clock::time_point at; // when the frame reached the fan-out
    bool keyFrame;
};

// A live capture encoded by the encoder of the fan-out, each frame handed to it as the
// engine hands it, and noted.
class Capture {
public:
    explicit Capture(CameraFanOut &fanOut)
        : m_fanOut(fanOut)
    {
        m_pipeline = gst_parse_launch("videotestsrc is-live=true pattern=solid-color"
                                      " ! video/x-raw,format=I420,width=64,height=48,framerate=15/1"
                                      " ! vp8enc name=encoder deadline=1 cpu-used=16 keyframe-max-dist=100000"
                                      " ! appsink name=encoded sync=false",
                                      nullptr);
        GstElement *encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "encoder");
        fanOut.setEncoder(encoder);
        gst_object_unref(encoder);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "encoded");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink *appSink, gpointer data) {
            static_cast<Capture *>(data)->take(appSink);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~Capture()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
        m_fanOut.setEncoder(nullptr);
    }

    std::vector<Encoded> frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    void take(GstAppSink *appSink)
    {
        GstSample *sample = gst_app_sink_pull_sample(appSink);
        if (!sample)
            return;
        // Noted before the fan-out sees it: a key frame asked for after the previous one
        // reached the fan-out is then noted at least an interval after that one.
        const GstBuffer *buffer = gst_sample_get_buffer(sample);
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back({Clock::now(), !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)});
        }
        m_fanOut.push(sample);
        gst_sample_unref(sample);
    }

    CameraFanOut &m_fanOut;
    GstElement *m_pipeline = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Encoded> m_frames;
};

std::vector<Clock::time_point> keyFramesFrom(const std::vector<Encoded> &frames, Clock::time_point since)
{
    std::vector<Clock::time_point> keyFrames;
    for (const Encoded &frame : frames) {
        if (frame.keyFrame && frame.at >= since)
            keyFrames.push_back(frame.at);
    }
    return keyFrames;
}

} // namespace

class CameraFanOutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(GStreamerRuntime::ensureInitialized()); }

    void keyFrameRequestsArePacedForTheSharedEncoder()
    {
        CameraFanOut fanOut;
        Capture capture(fanOut);
        QVERIFY(waitUntil([&] { return !capture.frames().empty(); }));

        // A link's peer asks 200 times in two seconds, as a peer that misbehaves may.
        const Clock::time_point floodStart = Clock::now();
        Clock::time_point lastRequest;
        int requests = 0;
        QTimer flood;
        QObject::connect(&flood, &QTimer::timeout, &flood, [&] {
            fanOut.requestKeyFrame();
            lastRequest = Clock::now();
            if (++requests == 200)
                flood.stop();
        });
        flood.start(10);
        QVERIFY(waitUntil([&] { return requests == 200; }));
        // The last request is answered, by the first key frame the pacing allows.
        QVERIFY(waitUntil([&] { return !keyFramesFrom(capture.frames(), lastRequest).empty(); }));

        const std::vector<Clock::time_point> keyFrames = keyFramesFrom(capture.frames(), floodStart);
        QVERIFY(keyFrames.size() >= 2);
        for (std::size_t i = 1; i < keyFrames.size(); ++i) {
            const auto apart = std::chrono::duration_cast<std::chrono::milliseconds>(keyFrames[i] - keyFrames[i - 1]);
            QVERIFY2(apart >= kInterval,
                     qPrintable(QStringLiteral("key frames %1 and %2 of %3 only %4 ms apart")
                                    .arg(i)
                                    .arg(i + 1)
                                    .arg(keyFrames.size())
                                    .arg(apart.count())));
        }

        // After a quiet interval, one request gives one key frame, on one of the next frames.
        // The fan-out has taken the last key frame once the frame after it is noted.
        const std::vector<Encoded> flooded = capture.frames();
        std::size_t lastKeyFrame = flooded.size() - 1;
        while (!flooded[lastKeyFrame].keyFrame)
            --lastKeyFrame;
        QVERIFY(waitUntil([&] { return capture.frames().size() > lastKeyFrame + 1; }));
        const Clock::time_point quietFrom = capture.frames().at(lastKeyFrame + 1).at;
        QVERIFY(waitUntil([&] { return Clock::now() >= quietFrom + kInterval; }));
        const std::size_t before = capture.frames().size();
        fanOut.requestKeyFrame();
        QVERIFY(waitUntil([&] { return capture.frames().size() >= before + 6; }));
        const std::vector<Encoded> frames = capture.frames();
        const std::vector<Encoded> after(frames.begin() + std::ptrdiff_t(before), frames.end());
        std::vector<std::size_t> keyed;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i].keyFrame)
                keyed.push_back(i);
        }
        QCOMPARE(keyed.size(), std::size_t(1));
        QVERIFY2(keyed.front() < 3, qPrintable(QStringLiteral("the key frame came %1 frames late").arg(keyed.front())));
    }
};

QTEST_MAIN(CameraFanOutTest)
#include "tst_CameraFanOut.moc"
