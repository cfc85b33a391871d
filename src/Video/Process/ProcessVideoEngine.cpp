/*
 * Offers the camera and peer links of a video engine while the work itself runs in the video
 * program. The engine, its camera track and its links share one client, which therefore outlives
 * the engine while a link or a starting camera still holds it. Starting the camera waits for a
 * reply; stopping it does not.
 */
#include "Video/Process/ProcessVideoEngine.h"

#include "Video/Process/ProcessPeerLink.h"
#include "Video/Process/ProcessVideoTrack.h"
#include "Video/Process/Host/VideoProcessProtocol.h"

namespace Protocol = VideoProcessProtocol;

ProcessVideoEngine::ProcessVideoEngine(VideoProcessClient::Options options)
    : m_client(std::make_shared<VideoProcessClient>(std::move(options)))
    , m_camera(std::make_shared<ProcessVideoTrack>(m_client, Protocol::kCameraTrack))
{
    m_client->setCameraTrack(m_camera);
}

ProcessVideoEngine::~ProcessVideoEngine()
{
    stopCamera();
}

std::shared_ptr<VideoTrackHandle> ProcessVideoEngine::cameraTrack()
{
    return m_camera;
}

QCoro::Task<bool> ProcessVideoEngine::requestAccess()
{
    // Linux asks nobody: the device's own permissions decide, and the start reports them.
    co_return true;
}

QCoro::Task<> ProcessVideoEngine::startCamera()
{
    // Kept past the engine: the session may drop it while the camera starts.
    const std::shared_ptr<VideoProcessClient> client = m_client;
    // The wish is recorded before the call, and its number kept so that a failed start can be
    // reported for this very wish.
    const quint64 wish = client->setCameraWanted(true);
    const Completion<QCborMap> reply = client->call(Protocol::kStart, {}, VideoProcessClient::programEndedForCamera());
    try {
        co_await reply.wait();
    } catch (...) {
        // The client hears of the failure before the caller does, since the rethrow ends this
        // coroutine.
        client->cameraStartFailed(wish);
        throw;
    }
}

void ProcessVideoEngine::stopCamera()
{
    m_client->setCameraWanted(false);
    m_client->tell(Protocol::kStop);
}

void ProcessVideoEngine::onCameraLost(std::function<void(const std::exception_ptr &)> lost)
{
    m_client->setCameraLost(std::move(lost));
}

std::shared_ptr<VideoPeerLink> ProcessVideoEngine::makeLink(std::vector<VideoIceServer> iceServers,
                                                            VideoLinkEvents events)
{
    // Without its program there is no transport to make a connection.
    if (!m_client->isInstalled())
        return nullptr;
    // This comes first because the message needs the id, and because the client then holds the
    // events before the program hears of the link.
    const qint64 id = m_client->openLink(std::move(events));
    m_client->send(Protocol::kLink,
                   QCborMap{{Protocol::key("link"), id}, {Protocol::key("ice"), Protocol::iceServers(iceServers)}});
    return std::make_shared<ProcessPeerLink>(m_client, id);
}
