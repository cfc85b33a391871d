#include "Video/WebRTC/WebRTCVideoEngine.h"

#include "Logging/Logger.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"
#include "Platform/Scheduling.h"
#include "Video/WebRTC/CameraFanOut.h"
#include "Video/WebRTC/GStreamerRuntime.h"
#include "Video/WebRTC/SystemCamera.h"
#include "Video/VideoCameraError.h"
#include "Video/WebRTC/VideoSenderTuning.h"
#include "Video/WebRTC/WebRTCPeerLink.h"
#include "Video/WebRTC/WebRTCTrack.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

// One capture run, as the capture's threads see it: where frames go, and how the waiting
// start learns of the first frame or of a failure.
struct WebRTCVideoEngine::Run {
    std::shared_ptr<CameraFanOut> fanOut;
    std::weak_ptr<WebRTCTrack> camera;
    Completion<> firstFrame;
    std::atomic<bool> sawFrame = false;
    std::mutex errorMutex;
    std::optional<AppError> firstError;
};

namespace {

using RunPtr = std::shared_ptr<WebRTCVideoEngine::Run>;

GstFlowReturn onCameraSample(GstAppSink *appSink, gpointer data)
{
    const RunPtr &run = *static_cast<RunPtr *>(data);
    GstSample *sample = gst_app_sink_pull_sample(appSink);
    if (!sample)
        return GST_FLOW_OK;
    if (const auto camera = run->camera.lock())
        camera->deliver(sample);
    gst_sample_unref(sample);
    if (!run->sawFrame.exchange(true))
        GStreamerRuntime::toMainThread([run] { run->firstFrame.complete(); });
    return GST_FLOW_OK;
}

GstFlowReturn onEncodedSample(GstAppSink *appSink, gpointer data)
{
    GstSample *sample = gst_app_sink_pull_sample(appSink);
    if (!sample)
        return GST_FLOW_OK;
    (*static_cast<RunPtr *>(data))->fanOut->push(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Runs on the capture's thread, before the encoder's queue: with no link sending, no frame is
// encoded.
GstPadProbeReturn encodeOnlyForLinks(GstPad *, GstPadProbeInfo *, gpointer data)
{
    return (*static_cast<RunPtr *>(data))->fanOut->anySending() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void captureFailed(GstMessage *message, const RunPtr &run)
{
    GError *gerror = nullptr;
    gst_message_parse_error(message, &gerror, nullptr);
    const AppError error = GStreamerRuntime::errorFrom(gerror);
    g_clear_error(&gerror);
    {
        std::lock_guard lock(run->errorMutex);
        if (!run->firstError)
            run->firstError = error;
    }
    GStreamerRuntime::toMainThread([run, error] {
        // Before the first frame this is the start's failure; afterwards the camera went
        // away under us (unplugged, taken), which only the log hears of.
        if (!run->firstFrame.fail(VideoCameraError::startFailed(error)))
            Logger::shared().warning("video", {"Camera capture failed: ", priv(Logger::summary(error))});
    });
}

GstBusSyncReply onCaptureMessage(GstBus *, GstMessage *message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        captureFailed(message, *static_cast<RunPtr *>(data));
    GStreamerRuntime::discard(message);
    return GST_BUS_DROP;
}

void forgetRun(gpointer data)
{
    delete static_cast<RunPtr *>(data);
}

// Scaling, then the own preview (on the capture's thread) and the one encoder every link
// sends from (on a thread of its own). The encoded frames' sink takes no part in the pipeline's
// preroll: while no link sends, no frame reaches it.
constexpr const char *kBehindSource =
    " ! videoconvert ! videoscale ! videorate drop-only=true"
    " ! video/x-raw,format=I420,width=320,height=240,framerate=15/1,pixel-aspect-ratio=1/1"
    " ! tee name=split"
    " ! appsink name=camera sync=false max-buffers=1 drop=true"
    " split. ! queue name=encoding leaky=downstream max-size-buffers=2 max-size-time=0 max-size-bytes=0"
    // The fastest real-time speed: at 320x240 and 200 kbit/s it costs the picture little,
    // and encoding is the largest part of a call's work. Blocks that hardly changed are left
    // as they were.
    " ! vp8enc name=encoder deadline=1 cpu-used=16 static-threshold=100 threads=1 keyframe-max-dist=30"
    " ! appsink name=encoded sync=false async=false max-buffers=2 drop=false";

} // namespace

WebRTCVideoEngine::WebRTCVideoEngine()
    : WebRTCVideoEngine(Options{})
{
}

WebRTCVideoEngine::WebRTCVideoEngine(Options options)
    : m_options(std::move(options))
    , m_fanOut(std::make_shared<CameraFanOut>())
    , m_camera(WebRTCTrack::make())
{
    // The application shows the own picture at half the camera's rate (every 4th tick of its
    // 30 Hz pacer, 7.5 frames a second): converting the other half would be work for nobody.
    // At 15 frames a second this keeps every second frame; a slower camera keeps up to 10.
    m_camera->setMinimumGap(kOwnPreviewGap);
    if (!m_options.source)
        m_options.source = [] { return SystemCamera::open(); };
    if (!m_options.scheduler)
        m_options.scheduler = Scheduling::continuous();
    GStreamerRuntime::ensureInitialized();
}

WebRTCVideoEngine::~WebRTCVideoEngine()
{
    for (const std::weak_ptr<WebRTCPeerLink> &made : m_links) {
        if (const std::shared_ptr<WebRTCPeerLink> link = made.lock())
            link->close();
    }
    tearDown();
}

int WebRTCVideoEngine::framesEncoded() const
{
    return m_fanOut->framesEncoded();
}

std::shared_ptr<VideoTrackHandle> WebRTCVideoEngine::cameraTrack()
{
    return m_camera;
}

QCoro::Task<bool> WebRTCVideoEngine::requestAccess()
{
    if (!m_options.access)
        co_return true;
    co_return co_await m_options.access();
}

QCoro::Task<> WebRTCVideoEngine::startCamera()
{
    std::optional<CaptureSource> source = m_options.source();
    if (!source)
        throw VideoCameraError::noCamera();
    GstElement *capture = makeCapture(*source);

    tearDown();
    auto run = std::make_shared<Run>();
    run->fanOut = m_fanOut;
    run->camera = m_camera;
    m_run = run;
    m_capture = capture;

    GstElement *sink = gst_bin_get_by_name(GST_BIN(capture), "camera");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onCameraSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new RunPtr(run), forgetRun);
    gst_object_unref(sink);
    GstElement *encoded = gst_bin_get_by_name(GST_BIN(capture), "encoded");
    GstAppSinkCallbacks encodedCallbacks{};
    encodedCallbacks.new_sample = onEncodedSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(encoded), &encodedCallbacks, new RunPtr(run), forgetRun);
    gst_object_unref(encoded);
    GstElement *queue = gst_bin_get_by_name(GST_BIN(capture), "encoding");
    GstPad *queueInput = gst_element_get_static_pad(queue, "sink");
    gst_pad_add_probe(queueInput, GST_PAD_PROBE_TYPE_BUFFER, encodeOnlyForLinks, new RunPtr(run), forgetRun);
    gst_object_unref(queueInput);
    gst_object_unref(queue);
    GstElement *encoder = gst_bin_get_by_name(GST_BIN(capture), "encoder");
    VideoSenderTuning::apply(encoder);
    m_fanOut->setEncoder(encoder);
    gst_object_unref(encoder);
    GstBus *bus = gst_element_get_bus(capture);
    gst_bus_set_sync_handler(bus, onCaptureMessage, new RunPtr(run), forgetRun);
    gst_object_unref(bus);

    if (gst_element_set_state(capture, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::optional<AppError> error;
        {
            std::lock_guard lock(run->errorMutex);
            error = run->firstError;
        }
        tearDown();
        throw VideoCameraError::startFailed(
            error.value_or(GStreamerRuntime::failure(3, QStringLiteral("capture refused to start"))));
    }

    try {
        co_await run->firstFrame.wait(m_options.startTimeout,
                                      std::make_exception_ptr(VideoCameraError::startFailed(
                                          GStreamerRuntime::failure(4, QStringLiteral("no frame from the camera")))),
                                      m_options.scheduler);
    } catch (...) {
        // A stop meanwhile ended this run already; otherwise the run ends here.
        if (m_run == run) {
            tearDown();
            throw;
        }
        co_return;
    }
    if (m_run == run)
        m_capturing = true;
}

// The capture pipeline: the source, then scaling into the application sink "camera" and the
// encoder into the application sink "encoded".
GstElement *WebRTCVideoEngine::makeCapture(CaptureSource &source)
{
    const QByteArray description = (source.description + QLatin1String(kBehindSource)).toUtf8();
    GError *gerror = nullptr;
    // Behind a device's own element the rest is a bin that takes its caps through a ghost pad.
    GstElement *capture = source.element ? gst_parse_bin_from_description(description.constData(), TRUE, &gerror)
                                         : gst_parse_launch(description.constData(), &gerror);
    if (!capture || gerror) {
        const AppError error = GStreamerRuntime::errorFrom(gerror);
        g_clear_error(&gerror);
        if (capture)
            gst_object_unref(capture);
        throw VideoCameraError::startFailed(error);
    }
    if (!source.element)
        return capture;
    GstElement *pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source.element.get(), capture, nullptr);
    if (!gst_element_link(source.element.get(), capture)) {
        gst_object_unref(pipeline);
        throw VideoCameraError::startFailed(
            GStreamerRuntime::failure(6, QStringLiteral("the camera's source does not fit its mode")));
    }
    return pipeline;
}

void WebRTCVideoEngine::stopCamera()
{
    if (!m_capture)
        return;
    if (m_run)
        m_run->firstFrame.fail(CancelledError(QStringLiteral("camera stopped")));
    tearDown();
}

void WebRTCVideoEngine::tearDown()
{
    m_capturing = false;
    m_run.reset();
    m_fanOut->setEncoder(nullptr);
    if (!m_capture)
        return;
    gst_element_set_state(m_capture, GST_STATE_NULL);
    gst_object_unref(m_capture);
    m_capture = nullptr;
}

std::shared_ptr<VideoPeerLink> WebRTCVideoEngine::makeLink(std::vector<VideoIceServer> iceServers,
                                                           VideoLinkEvents events)
{
    std::erase_if(m_links, [](const std::weak_ptr<WebRTCPeerLink> &made) { return made.expired(); });
    std::shared_ptr<WebRTCPeerLink> link =
        WebRTCPeerLink::make(iceServers, std::move(events), m_fanOut, m_options.links);
    if (link)
        m_links.push_back(link);
    return link;
}
