// The camera engine on real capture pipelines: the preview track's frames and size, the
// track kept across stop and start, the failures of a start, the access seam, and the
// machine's own camera as the media framework lists it (the test plugin's stand-ins).

#include "TestCameras.h"
#include "Video/VideoCameraError.h"
#include "Video/VideoFrameSink.h"
#include "Video/WebRTC/WebRTCTrack.h"
#include "Video/WebRTC/GStreamerRuntime.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"
#include "support/AwaitBlocking.h"
#include "support/WaitUntil.h"

#include <QTest>

#include <gst/gst.h>

using namespace std::chrono_literals;

namespace {

// Generous: real video encoded, sent and decoded under the sanitizers on a busy two-core
// machine takes tens of seconds to start and link; a passing test never waits it out.
constexpr auto kWait = 60s;

WebRTCVideoEngine::Options capturing(QString source)
{
    WebRTCVideoEngine::Options options;
    options.source = [source] { return std::optional(CaptureSource::described(source)); };
    options.startTimeout = 8s; // sanitized builds on a busy machine are slow to the first frame
    return options;
}

struct Preview {
    VideoFrameSink sink;
    int frames = 0;
    QSize size;
    QImage last;

    Preview()
    {
        QObject::connect(&sink, &VideoFrameSink::frameChanged, &sink, [this](const QImage &frame) {
            ++frames;
            size = frame.size();
            last = frame;
        });
    }
};

// A grey I420 frame of `size` stamped `stamp` into its stream, as an application sink hands it.
GstSample *sampleAt(std::chrono::milliseconds stamp, QSize size = QSize(320, 240))
{
    const gsize bytes = gsize(size.width() * size.height() * 3 / 2);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_memset(buffer, 0, 0x80, bytes);
    GST_BUFFER_PTS(buffer) = GstClockTime(std::chrono::nanoseconds(stamp).count());
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        size.width(), "height", G_TYPE_INT, size.height(), nullptr);
    GstSample *sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return sample;
}

VideoCameraError::Code codeOfStart(WebRTCVideoEngine &engine)
{
    try {
        awaitBlocking(engine.startCamera(), kWait);
    } catch (const VideoCameraError &error) {
        return error.cameraCode();
    }
    return VideoCameraError::Code(0);
}

} // namespace

class WebRTCVideoEngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestCameras::useOnlyThem(); }

    void thePreviewShowsCaptureScaledTo320By240()
    {
        // A wide, fast source still reaches the views at the size links send, and at half
        // their rate, the rate the application shows the own picture at: two seconds of it
        // at 30 frames a second are 30 frames at 15, of which 15 are converted for the view.
        // The source runs as fast as it can instead of in real time: the frames it stamps
        // decide the rate, not how quickly this machine handles them, and the count is exact.
        WebRTCVideoEngine engine(
            capturing(QStringLiteral("videotestsrc num-buffers=60 ! video/x-raw,width=640,height=360,framerate=30/1")));
        const auto track = engine.cameraTrack();
        QCOMPARE(engine.cameraTrack(), track);
        Preview preview;
        track->attach(&preview.sink);
        track->attach(&preview.sink); // counts once

        awaitBlocking(engine.startCamera(), kWait);
        QVERIFY(engine.isCapturing());
        QVERIFY(waitUntil([&] { return preview.frames >= 15; }, kWait));
        QCOMPARE(preview.size, QSize(320, 240));
        // Stopped, the capture has handed over everything it took: no frame beyond those.
        engine.stopCamera();
        QCoreApplication::sendPostedEvents();
        const auto *camera = static_cast<const WebRTCTrack *>(track.get());
        QCOMPARE(camera->framesDelivered(), 15);
        QCOMPARE(preview.frames, 15);
    }

    // Views are handed RGB frames converted on the capture's thread, which paint as they
    // are: the test source's colour bars (75% white, yellow, cyan, green, magenta, red and
    // blue) come out in their places and colours.
    // Which frames a track with a minimum gap converts, by their stamps in milliseconds.
    void aTrackConvertsNoFrameStampedTooSoonAfterTheLast_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<QList<int>>("stamps");
        QTest::addColumn<int>("converted");
        QTest::newRow("no gap: every frame") << 0 << QList<int>{0, 67, 133, 200} << 4;
        QTest::newRow("15 a second become 7.5") << 100 << QList<int>{0, 67, 133, 200, 267, 333, 400} << 4;
        QTest::newRow("a late frame puts the next one off") << 100 << QList<int>{0, 150, 200, 300} << 3;
        QTest::newRow("stamps that go back start afresh") << 100 << QList<int>{0, 67, 133, 0, 67, 133} << 4;
    }
    void aTrackConvertsNoFrameStampedTooSoonAfterTheLast()
    {
        QFETCH(int, gap);
        QFETCH(QList<int>, stamps);
        QFETCH(int, converted);
        QVERIFY(GStreamerRuntime::ensureInitialized());
        const auto track = WebRTCTrack::make();
        track->setMinimumGap(std::chrono::milliseconds(gap));
        Preview preview;
        track->attach(&preview.sink);
        for (const int stamp : stamps) {
            GstSample *sample = sampleAt(std::chrono::milliseconds(stamp));
            track->deliver(sample);
            gst_sample_unref(sample);
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(track->framesDelivered(), converted);
        QCOMPARE(preview.frames, converted);
        track->detach(&preview.sink);
    }

    // A peer's stream may change its size between frames (new caps): each frame is read by
    // its own stream's caps, not by those of the frames before it.
    void aTrackFollowsItsFramesCapsAsTheyChange()
    {
        QVERIFY(GStreamerRuntime::ensureInitialized());
        const auto track = WebRTCTrack::make();
        Preview preview;
        track->attach(&preview.sink);
        QList<QSize> sizes;
        QObject::connect(&preview.sink, &VideoFrameSink::frameChanged, &preview.sink,
                         [&sizes](const QImage &frame) { sizes.append(frame.size()); });
        int stamp = 0;
        for (const QSize size : {QSize(320, 240), QSize(320, 240), QSize(176, 144), QSize(320, 240)}) {
            GstSample *sample = sampleAt(std::chrono::milliseconds(stamp += 100), size);
            track->deliver(sample);
            gst_sample_unref(sample);
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(sizes, (QList<QSize>{QSize(320, 240), QSize(320, 240), QSize(176, 144), QSize(320, 240)}));
        track->detach(&preview.sink);
    }

    void thePreviewShowsTheSourcesColoursInRgb()
    {
        WebRTCVideoEngine engine(capturing(QStringLiteral("videotestsrc is-live=true pattern=smpte75")));
        const auto track = engine.cameraTrack();
        Preview preview;
        track->attach(&preview.sink);
        awaitBlocking(engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return preview.frames >= 1; }, kWait));
        engine.stopCamera();

        const QImage frame = preview.last;
        QCOMPARE(frame.format(), QImage::Format_RGB32);
        const auto pixel = [&](int x, int y) { return QColor::fromRgb(frame.pixel(x, y)); };
        const QList<QColor> bars{{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
        for (int bar = 0; bar < bars.size(); ++bar) {
            const int x = (2 * bar + 1) * frame.width() / 14;
            const QColor shown = pixel(x, frame.height() / 3);
            const QColor expected = bars.at(bar);
            QVERIFY2(std::abs(shown.red() - expected.red()) <= 6 && std::abs(shown.green() - expected.green()) <= 6
                         && std::abs(shown.blue() - expected.blue()) <= 6,
                     qPrintable(QStringLiteral("bar %1 shows %2").arg(bar).arg(shown.name())));
        }
    }

    void aDetachedSinkGetsNoMoreFrames()
    {
        WebRTCVideoEngine engine(capturing(QStringLiteral("videotestsrc is-live=true")));
        const auto track = engine.cameraTrack();
        Preview preview;
        Preview other;
        track->attach(&preview.sink);
        track->attach(&other.sink);
        awaitBlocking(engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return preview.frames >= 3; }, kWait));

        track->detach(&preview.sink);
        const int detachedAt = preview.frames;
        // Every frame goes to all the sinks attached when it is shown: three more in the
        // other sink would have reached a sink still attached too.
        const int otherAt = other.frames;
        QVERIFY(waitUntil([&] { return other.frames >= otherAt + 3; }, kWait));
        QCOMPARE(preview.frames, detachedAt);
        engine.stopCamera();
    }

    // A view taking a frame may let other views go: one detached there gets not even that
    // frame, one destroyed there is not touched, and the rest still take it.
    void sinksLetGoWhileAFrameIsShown()
    {
        WebRTCVideoEngine engine(capturing(QStringLiteral("videotestsrc is-live=true")));
        const auto track = engine.cameraTrack();
        Preview first;
        Preview detached;
        auto destroyed = std::make_unique<Preview>();
        Preview last;
        QObject::connect(&first.sink, &VideoFrameSink::frameChanged, &first.sink, [&] {
            track->detach(&detached.sink);
            destroyed.reset();
        });
        for (Preview *preview : {&first, &detached, destroyed.get(), &last})
            track->attach(&preview->sink);
        awaitBlocking(engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return first.frames >= 3; }, kWait));
        engine.stopCamera();
        QCOMPARE(detached.frames, 0);
        QVERIFY(!destroyed);
        QCOMPARE(last.frames, first.frames);
    }

    void theTrackOutlivesStopAndCarriesTheNextRun()
    {
        WebRTCVideoEngine engine(capturing(QStringLiteral("videotestsrc is-live=true")));
        const auto track = engine.cameraTrack();
        Preview preview;
        track->attach(&preview.sink);
        awaitBlocking(engine.startCamera(), kWait);
        engine.stopCamera();
        QVERIFY(!engine.isCapturing());
        // The stop has ended the capture's threads: the frames they took are all on their way
        // to the views, and shown once the posted work is done; none comes after.
        const auto *camera = static_cast<const WebRTCTrack *>(track.get());
        const int stoppedAt = camera->framesDelivered();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(preview.frames, stoppedAt);
        QCoreApplication::processEvents();
        QCOMPARE(camera->framesDelivered(), stoppedAt);
        QCOMPARE(preview.frames, stoppedAt);

        awaitBlocking(engine.startCamera(), kWait);
        QCOMPARE(engine.cameraTrack(), track);
        QVERIFY(waitUntil([&] { return preview.frames >= stoppedAt + 3; }, kWait));
        engine.stopCamera();
        engine.stopCamera(); // a second stop does nothing
    }

    // A camera left on while no view shows it (the window closed) costs no conversions:
    // nothing reaches the main thread until a view is attached again.
    void anUnwatchedTrackConvertsNothing()
    {
        WebRTCVideoEngine engine(capturing(QStringLiteral("videotestsrc is-live=true")));
        const auto track = engine.cameraTrack();
        const auto *camera = static_cast<const WebRTCTrack *>(track.get());
        awaitBlocking(engine.startCamera(), kWait);
        engine.stopCamera();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(camera->framesDelivered(), 0);

        Preview preview;
        track->attach(&preview.sink);
        awaitBlocking(engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return preview.frames >= 3; }, kWait));
        track->detach(&preview.sink);
        QCoreApplication::sendPostedEvents();
        const int detachedAt = camera->framesDelivered();
        // Frames keep being captured (the camera is on, some ten in this time) but none is
        // converted any more, but for one that may have been under way as the view went.
        const int shownAt = preview.frames;
        QTest::qWait(300);
        QVERIFY(camera->framesDelivered() <= detachedAt + 1);
        QCOMPARE(preview.frames, shownAt);
        engine.stopCamera();
    }

    // The media framework is torn down after the engine; a link someone still holds then
    // (a call that awaits it) would keep its streaming threads running, and the teardown
    // would wait for them for good.
    void linksStillHeldStopWithTheEngine()
    {
        auto engine = std::make_unique<WebRTCVideoEngine>(capturing(QStringLiteral("videotestsrc is-live=true")));
        const std::shared_ptr<VideoPeerLink> held = engine->makeLink({}, VideoLinkEvents{});
        QVERIFY(held);
        held->addVideoTransceiver();
        QCOMPARE(awaitBlocking(held->createOffer(), kWait).type, VideoDescription::Kind::Offer);
        engine.reset();
        QVERIFY_THROWS_EXCEPTION(AppError, awaitBlocking(held->createOffer(), kWait));
    }

    void failedStarts_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        using Code = VideoCameraError::Code;

        QTest::newRow("no camera") << QString() << int(Code::NoCamera);
        QTest::newRow("capture element missing") << "nosuchcapturesource" << int(Code::StartFailed);
        QTest::newRow("device cannot be opened") << "v4l2src device=/nonexistent/video0" << int(Code::StartFailed);
        QTest::newRow("device gives no frames") << "videotestsrc is-live=true num-buffers=0" << int(Code::StartFailed);
    }
    void failedStarts()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        WebRTCVideoEngine::Options options = capturing(source);
        if (source.isEmpty())
            options.source = [] { return std::optional<CaptureSource>(); };
        options.startTimeout = 300ms;
        WebRTCVideoEngine engine(std::move(options));
        QCOMPARE(int(codeOfStart(engine)), code);
        QVERIFY(!engine.isCapturing());
        engine.stopCamera(); // nothing ran: nothing to stop
        QVERIFY(!engine.isCapturing());
    }

    void aStartFailureCarriesTheCapturersError()
    {
        WebRTCVideoEngine engine(capturing(QStringLiteral("v4l2src device=/nonexistent/video0")));
        try {
            awaitBlocking(engine.startCamera(), kWait);
            QFAIL("started");
        } catch (const VideoCameraError &error) {
            QVERIFY(error.underlying().has_value());
            QVERIFY2(error.underlying()->domain().startsWith(u"GStreamer."), qPrintable(error.underlying()->domain()));
        }
    }

    void accessIsGrantedUnlessTheCheckRefuses()
    {
        WebRTCVideoEngine granted(capturing(QStringLiteral("videotestsrc")));
        QVERIFY(awaitBlocking(granted.requestAccess()));

        WebRTCVideoEngine::Options options = capturing(QStringLiteral("videotestsrc"));
        options.access = []() -> QCoro::Task<bool> { co_return false; };
        WebRTCVideoEngine refused(std::move(options));
        QVERIFY(!awaitBlocking(refused.requestAccess()));
    }

    // The engine's own source: the camera the framework lists, opened through its device.
    void theMachinesCameraIsChosenAndStarted()
    {
        TestCameras::listTheDefault();
        WebRTCVideoEngine engine;
        Preview preview;
        engine.cameraTrack()->attach(&preview.sink);
        awaitBlocking(engine.startCamera(), kWait);
        QVERIFY(engine.isCapturing());
        QVERIFY(waitUntil([&] { return preview.frames >= 3; }, kWait));
        QCOMPARE(preview.size, QSize(320, 240));
        engine.stopCamera();
    }

    void theMachinesCameraFailures_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<int>("code");
        using Code = VideoCameraError::Code;

        QTest::newRow("no camera listed") << QByteArray() << int(Code::NoCamera);
        QTest::newRow("no usable mode") << QByteArray("Encoder|videotestsrc|video/x-h264,width=640,height=480")
                                        << int(Code::NoCamera);
        QTest::newRow("a device node that cannot be opened")
            << QByteArray("Webcam||video/x-raw,format=YUY2,width=640,height=480"
                          "|properties,device.api=v4l2,device.path=/nonexistent/video2")
            << int(Code::StartFailed);
        QTest::newRow("a mode the source cannot give")
            << QByteArray("Liar|videotestsrc is-live=true|video/x-bayer,format=rggb,width=640,height=480;"
                          "image/jpeg,width=640,height=480")
            << int(Code::StartFailed);
    }
    void theMachinesCameraFailures()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(int, code);
        TestCameras::list(cameras);
        WebRTCVideoEngine::Options options;
        options.startTimeout = 2s;
        WebRTCVideoEngine engine(std::move(options));
        const VideoCameraError::Code started = codeOfStart(engine);
        TestCameras::listTheDefault();
        QCOMPARE(int(started), code);
        QVERIFY(!engine.isCapturing());
    }
};

QTEST_MAIN(WebRTCVideoEngineTest)
#include "tst_WebRTCVideoEngine.moc"
