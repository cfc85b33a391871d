#pragma once

#include "Video/VideoCandidate.h"
#include "Video/VideoDescription.h"
#include "Video/VideoIceServer.h"
#include "Platform/AppError.h"
#include "Platform/Completion.h"
#include "Video/VideoLinkEvents.h"
#include "Video/VideoPeerLink.h"
#include "Video/WebRTC/SilenceWatch.h"
#include "Video/WebRTC/WebRTCLinkOptions.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class CameraFanOut;
class QTimer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// A video-only peer connection on GStreamer's webrtcbin: one send-and-receive VP8
// transceiver fed from the engine's camera, the peer's video handed out as a new track.
//
// The connection lives in a pipeline of its own. Every webrtcbin signal and promise reply
// arrives on a GStreamer thread, copies its arguments and hops to the main thread; there a
// closed link stays silent.
class WebRTCPeerLink final : public VideoPeerLink {
public:
    // A description request's outcome as the transport reported it.
    enum class ReplyKind { Offer, ProvisionalAnswer, Answer, Rollback };
    struct Reply {
        std::optional<ReplyKind> kind;
        QString sdp;
        std::optional<AppError> error;
    };

    // Null when the framework cannot make the connection.
    static std::shared_ptr<WebRTCPeerLink> make(const std::vector<VideoIceServer> &iceServers, VideoLinkEvents events,
                                                std::shared_ptr<CameraFanOut> camera, WebRTCLinkOptions options = {});
    ~WebRTCPeerLink() override;

    bool hasRemoteDescription() const override;
    void addVideoTransceiver() override;
    void adoptVideoTransceiver() override;
    QCoro::Task<VideoDescription> createOffer() override;
    QCoro::Task<VideoDescription> createAnswer() override;
    QCoro::Task<> setRemote(VideoDescription description) override;
    void add(const VideoCandidate &candidate) override;
    void sendCamera(bool allowed) override;
    void close() override;

    // An offer or answer request's reply as a description, or the failure to throw:
    // the transport's error as a negotiation failure, no usable description as "failed".
    static std::variant<VideoDescription, std::exception_ptr> describe(const Reply &reply);

    // For tests: whether the camera's encoded frames pass to the peer.
    bool isSendingCamera() const;
    bool hasSender() const { return m_sendSource != nullptr; }
    // For tests: the bytes of video this end has sent so far, by the connection's own
    // statistics (its outbound RTP streams).
    QCoro::Task<quint64> sentVideoBytes();
    // For tests: whether the connection's ICE agent would look for a router to map ports
    // through (UPnP discovery on the local network); nothing when it has no such agent.
    std::optional<bool> joinsUpnpDiscovery() const;

    // Whether a connection state (webrtcbin's GstWebRTCPeerConnectionState) ends the link:
    // failed or closed. A disconnected connection may still heal, so it is no end.
    static bool endsLink(int connectionState);

    struct Shared;

private:
    WebRTCPeerLink() = default;

    QCoro::Task<VideoDescription> createDescription(bool offer);
    QCoro::Task<> apply(VideoDescription description, bool remote);
    void attachSender(GstPad *sinkPad, int payloadType);
    template <typename T>
    Completion<T> pending();
    // Reports an interruption once nothing came from the peer for the options' silence
    // limit, and its end at the next packet; then waits for the next look.
    void checkSilence();
    void reportInterruption(bool interrupted);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<CameraFanOut> m_camera;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    GstElement *m_sendSource = nullptr;
    GstElement *m_valve = nullptr;
    bool m_closed = false;
    std::vector<std::function<void()>> m_failPending;
    std::vector<unsigned long> m_handlers;
    std::optional<SilenceWatch> m_silence;
    std::unique_ptr<QTimer> m_silenceTimer;
};
