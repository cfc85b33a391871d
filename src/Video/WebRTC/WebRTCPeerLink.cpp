#define GST_USE_UNSTABLE_API
#include "Video/WebRTC/WebRTCPeerLink.h"

#include "Logging/Logger.h"
#include "Video/WebRTC/CameraFanOut.h"
#include "Video/WebRTC/GStreamerRuntime.h"
#include "Video/WebRTC/SdpMedia.h"
#include "Video/VideoCameraError.h"
#include "Video/WebRTC/WebRTCIceConfig.h"
#include "Video/WebRTC/WebRTCTrack.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QTimer>

#include <atomic>
#include <limits>

namespace {

constexpr int kVp8PayloadType = 96;
constexpr const char *kComponent = "video";

// What the camera delivers to every link (the engine scales capture to it and encodes it).
constexpr const char *kCameraCaps = "video/x-vp8,width=320,height=240,framerate=15/1";

QString rtpCaps(int payloadType)
{
    return QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=%1,clock-rate=90000")
        .arg(payloadType);
}

} // namespace

// What the framework's threads may reach: the owner's callbacks, the connection element for
// reading the local description, and whether the link was closed (main thread only).
struct WebRTCPeerLink::Shared {
    VideoLinkEvents events;
    GstElement *webrtc = nullptr;
    bool closed = false;
    QSize remoteFrameLimit = RemoteFrameGate::kDefaultLimit;
    // When the last packet came in from the peer (media and reports alike), on the steady
    // clock in nanoseconds since its epoch, 0 before any; written on the transport's thread.
    // The probe that writes it sits inside the connection and keeps only this: were it to
    // keep the whole of this state, it would keep the connection element above, which keeps
    // the probe, and no closed link would ever be freed.
    std::shared_ptr<std::atomic<qint64>> heard = std::make_shared<std::atomic<qint64>>(0);

    ~Shared()
    {
        if (webrtc)
            gst_object_unref(webrtc);
    }
};

namespace {

using SharedPtr = std::shared_ptr<WebRTCPeerLink::Shared>;

SharedPtr &sharedOf(gpointer data)
{
    return *static_cast<SharedPtr *>(data);
}

void forgetShared(gpointer data, GClosure *)
{
    delete static_cast<SharedPtr *>(data);
}

void onIceCandidate(GstElement *, guint mLineIndex, gchar *candidate, gpointer data)
{
    if (!candidate || !*candidate)
        return; // the end of gathering; the peer needs no word of it
    GStreamerRuntime::toMainThread([shared = sharedOf(data), text = QString::fromUtf8(candidate), mLineIndex] {
        if (shared->closed || !shared->events.candidate)
            return;
        std::optional<QString> mid;
        GstWebRTCSessionDescription *local = nullptr;
        g_object_get(shared->webrtc, "local-description", &local, nullptr);
        if (local) {
            gchar *sdp = gst_sdp_message_as_text(local->sdp);
            mid = SdpMedia::midOfLine(QString::fromUtf8(sdp), mLineIndex);
            g_free(sdp);
            gst_webrtc_session_description_free(local);
        }
        shared->events.candidate(VideoCandidate{text, mid, qint64(mLineIndex)});
    });
}

using HeardPtr = std::shared_ptr<std::atomic<qint64>>;

GstPadProbeReturn noteHeard(GstPad *, GstPadProbeInfo *, gpointer data)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    (*static_cast<HeardPtr *>(data))->store(std::chrono::nanoseconds(now).count(), std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

void forgetHeard(gpointer data)
{
    delete static_cast<HeardPtr *>(data);
}

// The transport's receiving element, made inside the connection once it has a description:
// everything the peer sends passes its source pad.
void onElementAdded(GstBin *, GstBin *, GstElement *element, gpointer data)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") != 0)
        return;
    if (GstPad *pad = gst_element_get_static_pad(element, "src")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), noteHeard,
                          new HeardPtr(sharedOf(data)->heard), forgetHeard);
        gst_object_unref(pad);
    }
}

void onConnectionState(GObject *webrtc, GParamSpec *, gpointer data)
{
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    // Only the connection's end is news.
    if (!WebRTCPeerLink::endsLink(state))
        return;
    GStreamerRuntime::toMainThread([shared = sharedOf(data)] {
        if (!shared->closed && shared->events.ended)
            shared->events.ended();
    });
}

bool isVideo(GstPad *pad)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    bool video = false;
    if (caps && !gst_caps_is_empty(caps))
        video = g_strcmp0(gst_structure_get_string(gst_caps_get_structure(caps, 0), "media"), "video") == 0;
    if (caps)
        gst_caps_unref(caps);
    return video;
}

// Runs on the peer video's streaming thread, before its decoder: frames beyond the limit
// are dropped there, with one line the first time.
GstPadProbeReturn gateFrame(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *gate = static_cast<RemoteFrameGate *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_DROP;
    const bool wasRefusing = gate->refusedSize().has_value();
    const bool passes = gate->pass(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    if (!passes && !wasRefusing) {
        const QSize size = *gate->refusedSize();
        GStreamerRuntime::toMainThread([size] {
            Logger::shared().warning(kComponent,
                                     {"Peer video of ", pub(size.width()), "x", pub(size.height()),
                                      " not shown: larger than a video tile can use"});
        });
    }
    return passes ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void forgetGate(gpointer data)
{
    delete static_cast<RemoteFrameGate *>(data);
}

GstPadProbeReturn forwardKeyFrameRequest(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !gst_video_event_is_force_key_unit(event))
        return GST_PAD_PROBE_OK;
    if (const auto camera = static_cast<std::weak_ptr<CameraFanOut> *>(data)->lock())
        camera->requestKeyFrame();
    return GST_PAD_PROBE_OK;
}

void forgetCamera(gpointer data)
{
    delete static_cast<std::weak_ptr<CameraFanOut> *>(data);
}

// The peer's media arrives as a new source pad of the connection, on a streaming thread.
void onPadAdded(GstElement *webrtc, GstPad *pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (!pipeline)
        return;
    const bool video = isVideo(pad);
    GError *error = nullptr;
    GstElement *branch = gst_parse_bin_from_description(
        video ? "rtpvp8depay ! vp8dec name=decoder ! videoconvert ! video/x-raw,format=I420 "
                "! appsink name=view sync=false max-buffers=2 drop=true"
              : "fakesink sync=false",
        TRUE, &error);
    if (!branch) {
        g_clear_error(&error);
        gst_object_unref(pipeline);
        return;
    }
    std::shared_ptr<WebRTCTrack> track;
    if (video) {
        track = WebRTCTrack::make();
        GstElement *view = gst_bin_get_by_name(GST_BIN(branch), "view");
        track->feedFrom(view);
        gst_object_unref(view);
        GstElement *decoder = gst_bin_get_by_name(GST_BIN(branch), "decoder");
        GstPad *encoded = gst_element_get_static_pad(decoder, "sink");
        gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, gateFrame,
                          new RemoteFrameGate(sharedOf(data)->remoteFrameLimit), forgetGate);
        gst_object_unref(encoded);
        gst_object_unref(decoder);
    }
    gst_bin_add(GST_BIN(pipeline), branch);
    gst_element_sync_state_with_parent(branch);
    GstPad *sink = gst_element_get_static_pad(branch, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (!track)
        return;
    GStreamerRuntime::toMainThread([shared = sharedOf(data), track] {
        if (!shared->closed && shared->events.remoteVideo)
            shared->events.remoteVideo(track);
    });
}

// The bus is only read for failures worth a log line; nothing queues on it meanwhile.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString summary = Logger::summary(GStreamerRuntime::errorFrom(error));
        g_clear_error(&error);
        GStreamerRuntime::toMainThread([summary] {
            Logger::shared().warning(kComponent, {"Video link error: ", priv(summary)});
        });
    }
    GStreamerRuntime::discard(message);
    return GST_BUS_DROP;
}

std::optional<WebRTCPeerLink::ReplyKind> kindOf(GstWebRTCSDPType type)
{
    switch (type) {
    case GST_WEBRTC_SDP_TYPE_OFFER:
        return WebRTCPeerLink::ReplyKind::Offer;
    case GST_WEBRTC_SDP_TYPE_PRANSWER:
        return WebRTCPeerLink::ReplyKind::ProvisionalAnswer;
    case GST_WEBRTC_SDP_TYPE_ANSWER:
        return WebRTCPeerLink::ReplyKind::Answer;
    case GST_WEBRTC_SDP_TYPE_ROLLBACK:
        return WebRTCPeerLink::ReplyKind::Rollback;
    }
    return std::nullopt;
}

// Runs on the connection's thread: copies the reply out before the promise goes.
WebRTCPeerLink::Reply readReply(GstPromise *promise)
{
    WebRTCPeerLink::Reply reply;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return reply;
    const GstStructure *structure = gst_promise_get_reply(promise);
    if (!structure)
        return reply;
    GError *error = nullptr;
    if (gst_structure_has_field(structure, "error")
        && gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr)) {
        reply.error = GStreamerRuntime::errorFrom(error);
        g_clear_error(&error);
        return reply;
    }
    for (const char *field : {"offer", "answer"}) {
        GstWebRTCSessionDescription *description = nullptr;
        if (!gst_structure_has_field_typed(structure, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION)
            || !gst_structure_get(structure, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr)
            || !description)
            continue;
        reply.kind = kindOf(description->type);
        gchar *sdp = gst_sdp_message_as_text(description->sdp);
        reply.sdp = QString::fromUtf8(sdp);
        g_free(sdp);
        gst_webrtc_session_description_free(description);
        break;
    }
    return reply;
}

void onReply(GstPromise *promise, gpointer data)
{
    GStreamerRuntime::toMainThread([done = *static_cast<Completion<WebRTCPeerLink::Reply> *>(data),
                                    reply = readReply(promise)] { done.complete(reply); });
}

void forgetReply(gpointer data)
{
    delete static_cast<Completion<WebRTCPeerLink::Reply> *>(data);
}

GstPromise *promiseFor(const Completion<WebRTCPeerLink::Reply> &done)
{
    return gst_promise_new_with_change_func(onReply, new Completion<WebRTCPeerLink::Reply>(done), forgetReply);
}

// Runs on the connection's thread: the bytes of every outbound RTP stream in a statistics
// reply.
quint64 outboundBytes(GstPromise *promise)
{
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return 0;
    const GstStructure *stats = gst_promise_get_reply(promise);
    if (!stats)
        return 0;
    quint64 total = 0;
    gst_structure_foreach(
        stats,
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure *entry = gst_value_get_structure(value);
            gint type = 0;
            guint64 bytes = 0;
            if (gst_structure_get_enum(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type)
                && type == GST_WEBRTC_STATS_OUTBOUND_RTP && gst_structure_get_uint64(entry, "bytes-sent", &bytes))
                *static_cast<quint64 *>(data) += bytes;
            return TRUE;
        },
        &total);
    return total;
}

void onStats(GstPromise *promise, gpointer data)
{
    GStreamerRuntime::toMainThread(
        [done = *static_cast<Completion<quint64> *>(data), bytes = outboundBytes(promise)] { done.complete(bytes); });
}

void forgetStats(gpointer data)
{
    delete static_cast<Completion<quint64> *>(data);
}

// The libnice agent inside webrtcbin's ICE object (a new reference), or none where the
// ICE implementation is not libnice's.
GObject *niceAgentOf(GstElement *webrtc)
{
    GObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return nullptr;
    GObject *agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    return agent;
}

} // namespace

std::shared_ptr<WebRTCPeerLink> WebRTCPeerLink::make(const std::vector<VideoIceServer> &iceServers,
                                                     VideoLinkEvents events, std::shared_ptr<CameraFanOut> camera,
                                                     WebRTCLinkOptions options)
{
    if (!GStreamerRuntime::ensureInitialized())
        return nullptr;
    GstElement *webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc)
        return nullptr;

    std::shared_ptr<WebRTCPeerLink> link(new WebRTCPeerLink());
    link->m_camera = std::move(camera);
    link->m_pipeline = gst_pipeline_new(nullptr);
    link->m_webrtc = webrtc;
    gst_bin_add(GST_BIN(link->m_pipeline), webrtc);
    GstBus *bus = gst_element_get_bus(link->m_pipeline);
    gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
    gst_object_unref(bus);

    const WebRTCIceConfig ice = WebRTCIceConfig::from(iceServers);
    if (ice.stunServer)
        g_object_set(webrtc, "stun-server", ice.stunServer->toUtf8().constData(), nullptr);
    for (const QString &relay : ice.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", relay.toUtf8().constData(), &added);
        if (!added) // the URI carries the credential: never write it out
            Logger::shared().warning(kComponent, {"A relay server was refused"});
    }
    // Nothing here asks a router for port mappings, yet the agent would join UPnP discovery
    // on the local network for every call; it reads the setting when it gathers.
    if (GObject *agent = niceAgentOf(webrtc)) {
        g_object_set(agent, "upnp", FALSE, nullptr);
        g_object_unref(agent);
    }
    if (options.loopbackOnly) {
        GObject *ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
            g_object_unref(ice);
        }
    }

    link->m_shared = std::make_shared<Shared>();
    link->m_shared->events = std::move(events);
    link->m_shared->remoteFrameLimit = options.remoteFrameLimit;
    link->m_shared->webrtc = GST_ELEMENT(gst_object_ref(webrtc));
    const auto connect = [&](const char *signal, GCallback callback) {
        link->m_handlers.push_back(g_signal_connect_data(webrtc, signal, callback, new SharedPtr(link->m_shared),
                                                         forgetShared, GConnectFlags(0)));
    };
    connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
    connect("notify::connection-state", G_CALLBACK(onConnectionState));
    connect("pad-added", G_CALLBACK(onPadAdded));
    connect("deep-element-added", G_CALLBACK(onElementAdded));

    // A peer that vanishes without a word leaves the connection up: its silence is the only
    // sign. A live peer sends reports every few seconds even while its video is held back.
    link->m_silence.emplace(options.silenceLimit, std::chrono::steady_clock::now());
    link->m_silenceTimer = std::make_unique<QTimer>();
    link->m_silenceTimer->setSingleShot(true);
    // The owner counts its wait from the report: a late report makes a late end.
    link->m_silenceTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(link->m_silenceTimer.get(), &QTimer::timeout, [raw = link.get()] { raw->checkSilence(); });
    link->checkSilence();

    if (gst_element_set_state(link->m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        link->close();
        return nullptr;
    }
    return link;
}

WebRTCPeerLink::~WebRTCPeerLink()
{
    close();
}

bool WebRTCPeerLink::hasRemoteDescription() const
{
    if (m_closed)
        return false;
    GstWebRTCSessionDescription *remote = nullptr;
    g_object_get(m_webrtc, "remote-description", &remote, nullptr);
    if (!remote)
        return false;
    gst_webrtc_session_description_free(remote);
    return true;
}

void WebRTCPeerLink::addVideoTransceiver()
{
    if (m_closed || m_sendSource)
        return;
    if (GstPad *pad = gst_element_request_pad_simple(m_webrtc, "sink_%u")) {
        attachSender(pad, kVp8PayloadType);
        gst_object_unref(pad);
    }
}

void WebRTCPeerLink::adoptVideoTransceiver()
{
    if (m_closed || m_sendSource)
        return;
    GstWebRTCSessionDescription *remote = nullptr;
    g_object_get(m_webrtc, "remote-description", &remote, nullptr);
    if (!remote)
        return;
    gchar *sdp = gst_sdp_message_as_text(remote->sdp);
    // Sending in the offer's own numbering lets the answer match its video line.
    const auto payloadType = SdpMedia::videoPayloadType(QString::fromUtf8(sdp), QStringLiteral("VP8"));
    g_free(sdp);
    gst_webrtc_session_description_free(remote);
    if (!payloadType)
        return; // the offer holds no video we can send
    if (GstPad *pad = gst_element_request_pad_simple(m_webrtc, "sink_%u")) {
        attachSender(pad, *payloadType);
        gst_object_unref(pad);
    }
}

void WebRTCPeerLink::attachSender(GstPad *sinkPad, int payloadType)
{
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        GstCaps *preferences = gst_caps_from_string(rtpCaps(payloadType).toUtf8().constData());
        g_object_set(transceiver, "codec-preferences", preferences, "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
        gst_caps_unref(preferences);
        gst_object_unref(transceiver);
    }

    // Encoded frames from the camera's one encoder (CameraFanOut). A link that falls behind
    // loses its oldest frames, not its memory.
    const QString description =
        QStringLiteral("appsrc name=camera is-live=true format=time do-timestamp=true caps=\"%1\" "
                       "max-buffers=30 leaky-type=downstream "
                       "! valve name=gate drop=true "
                       "! rtpvp8pay picture-id-mode=15-bit ! capsfilter caps=\"%2\"")
            .arg(QString::fromLatin1(kCameraCaps), rtpCaps(payloadType));
    GError *error = nullptr;
    GstElement *branch = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!branch) {
        Logger::shared().error(kComponent,
                               {"Video sender failed: ", priv(Logger::summary(GStreamerRuntime::errorFrom(error)))});
        g_clear_error(&error);
        return;
    }
    m_sendSource = gst_bin_get_by_name(GST_BIN(branch), "camera");
    m_valve = gst_bin_get_by_name(GST_BIN(branch), "gate");

    gst_bin_add(GST_BIN(m_pipeline), branch);
    GstPad *source = gst_element_get_static_pad(branch, "src");
    gst_pad_link(source, sinkPad);
    gst_object_unref(source);
    gst_element_sync_state_with_parent(branch);
    if (m_camera) {
        m_camera->add(m_sendSource);
        // The peer's requests for a key frame end at the source: they go on to the encoder.
        if (GstPad *pad = gst_element_get_static_pad(m_sendSource, "src")) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, forwardKeyFrameRequest,
                              new std::weak_ptr<CameraFanOut>(m_camera), forgetCamera);
            gst_object_unref(pad);
        }
    }
}

void WebRTCPeerLink::sendCamera(bool allowed)
{
    if (m_closed || !m_valve)
        return;
    const bool wasSending = isSendingCamera();
    g_object_set(m_valve, "drop", allowed ? FALSE : TRUE, nullptr);
    // The peer's decoder can only pick the picture up again at a key frame: the camera holds
    // this link's frames back until one, and asks for it.
    if (m_camera && allowed != wasSending)
        m_camera->setSending(m_sendSource, allowed);
}

bool WebRTCPeerLink::isSendingCamera() const
{
    if (!m_valve)
        return false;
    gboolean drop = TRUE;
    g_object_get(m_valve, "drop", &drop, nullptr);
    return !drop;
}

QCoro::Task<quint64> WebRTCPeerLink::sentVideoBytes()
{
    if (m_closed)
        throw GStreamerRuntime::failure(1, QStringLiteral("link closed"));
    const Completion<quint64> done = pending<quint64>();
    GstPromise *promise = gst_promise_new_with_change_func(onStats, new Completion<quint64>(done), forgetStats);
    g_signal_emit_by_name(m_webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
    co_return co_await done.wait();
}

std::optional<bool> WebRTCPeerLink::joinsUpnpDiscovery() const
{
    GObject *agent = m_closed ? nullptr : niceAgentOf(m_webrtc);
    if (!agent)
        return std::nullopt;
    gboolean upnp = FALSE;
    g_object_get(agent, "upnp", &upnp, nullptr);
    g_object_unref(agent);
    return bool(upnp);
}

bool WebRTCPeerLink::endsLink(int connectionState)
{
    return connectionState == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED
        || connectionState == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED;
}

void WebRTCPeerLink::add(const VideoCandidate &candidate)
{
    if (m_closed)
        return;
    const qint64 line = candidate.sdpMLineIndex.value_or(0);
    if (line < 0 || line > std::numeric_limits<qint32>::max()) {
        Logger::shared().error(kComponent, {"ICE add failed: ", priv(QStringLiteral("line index out of range"))});
        return;
    }
    // The connection places a candidate by its line alone; the media id is not needed.
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(line), candidate.candidate.toUtf8().constData());
}

template <typename T>
Completion<T> WebRTCPeerLink::pending()
{
    Completion<T> done;
    m_failPending.push_back([done] { done.fail(GStreamerRuntime::failure(1, QStringLiteral("link closed"))); });
    return done;
}

QCoro::Task<VideoDescription> WebRTCPeerLink::createOffer()
{
    return createDescription(true);
}

QCoro::Task<VideoDescription> WebRTCPeerLink::createAnswer()
{
    return createDescription(false);
}

QCoro::Task<VideoDescription> WebRTCPeerLink::createDescription(bool offer)
{
    if (m_closed)
        throw GStreamerRuntime::failure(1, QStringLiteral("link closed"));
    const Completion<Reply> done = pending<Reply>();
    GstPromise *promise = promiseFor(done);
    g_signal_emit_by_name(m_webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
    gst_promise_unref(promise);
    const Reply reply = co_await done.wait();

    auto described = describe(reply);
    if (auto *error = std::get_if<std::exception_ptr>(&described))
        std::rethrow_exception(*error);
    const VideoDescription description = std::get<VideoDescription>(described);
    co_await apply(description, false);
    co_return description;
}

QCoro::Task<> WebRTCPeerLink::setRemote(VideoDescription description)
{
    return apply(std::move(description), true);
}

QCoro::Task<> WebRTCPeerLink::apply(VideoDescription description, bool remote)
{
    if (m_closed)
        throw GStreamerRuntime::failure(1, QStringLiteral("link closed"));
    // The parser asserts on empty text and takes its time over megabytes.
    if (!VideoDescription::isUsableSdp(description.sdp))
        throw GStreamerRuntime::failure(2, QStringLiteral("unusable session description"));
    GstSDPMessage *sdp = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp) != GST_SDP_OK) {
        if (sdp)
            gst_sdp_message_free(sdp);
        throw GStreamerRuntime::failure(2, QStringLiteral("unreadable session description"));
    }
    GstWebRTCSessionDescription *native = gst_webrtc_session_description_new(
        description.type == VideoDescription::Kind::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
        sdp);

    const Completion<Reply> done = pending<Reply>();
    GstPromise *promise = promiseFor(done);
    g_signal_emit_by_name(m_webrtc, remote ? "set-remote-description" : "set-local-description", native, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(native);
    const Reply reply = co_await done.wait();
    if (reply.error)
        throw *reply.error;
}

std::variant<VideoDescription, std::exception_ptr> WebRTCPeerLink::describe(const Reply &reply)
{
    if (reply.error)
        return std::make_exception_ptr(VideoCameraError::negotiationFailed(*reply.error));
    if (reply.kind == ReplyKind::Answer)
        return VideoDescription{VideoDescription::Kind::Answer, reply.sdp};
    if (reply.kind == ReplyKind::Offer)
        return VideoDescription{VideoDescription::Kind::Offer, reply.sdp};
    return std::make_exception_ptr(VideoCameraError::failed());
}

void WebRTCPeerLink::checkSilence()
{
    if (m_closed || !m_silence)
        return;
    const qint64 heard = m_shared->heard->load(std::memory_order_relaxed);
    std::optional<std::chrono::steady_clock::time_point> lastHeard;
    if (heard)
        lastHeard = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(heard));
    const SilenceWatch::Look look = m_silence->look(std::chrono::steady_clock::now(), lastHeard);
    if (look.change)
        reportInterruption(*look.change);
    m_silenceTimer->start(look.next);
}

void WebRTCPeerLink::reportInterruption(bool interrupted)
{
    GStreamerRuntime::toMainThread([shared = m_shared, interrupted] {
        if (!shared->closed && shared->events.interrupted)
            shared->events.interrupted(interrupted);
    });
}

void WebRTCPeerLink::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_silenceTimer)
        m_silenceTimer->stop();
    if (m_shared)
        m_shared->closed = true;
    for (unsigned long handler : m_handlers)
        g_signal_handler_disconnect(m_webrtc, handler);
    m_handlers.clear();
    if (m_camera && m_sendSource)
        m_camera->remove(m_sendSource);
    for (const auto &fail : std::exchange(m_failPending, {}))
        fail();
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    // Whatever still holds the state the framework's threads reach (a reply or an event on
    // its way to this thread, a task that awaits this link) must not hold the connection
    // too: its sockets, threads and pipes go now, before a replacement is made, however
    // quickly a peer makes the owner replace its links.
    if (m_shared && m_shared->webrtc) {
        gst_object_unref(m_shared->webrtc);
        m_shared->webrtc = nullptr;
    }
    for (GstElement **element : {&m_sendSource, &m_valve}) {
        if (*element)
            gst_object_unref(*element);
        *element = nullptr;
    }
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    m_webrtc = nullptr;
}
