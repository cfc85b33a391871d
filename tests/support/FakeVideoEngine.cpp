/*
 * Plays the camera engine and its peer links for tests: calls are written to string lists in the
 * order they come, and the outcome is read from fields the test sets. An operation first records
 * itself, then waits if it is held, then fails if a failure is set, and only then succeeds. The
 * engine keeps the links it makes, so the test can inspect them and raise their events.
 */
#include "support/FakeVideoEngine.h"

namespace {

QString describe(const VideoDescription &description)
{
    return VideoDescription::kindText(description.type) + u' ' + description.sdp;
}

} // namespace

void FakeVideoTrack::attach(VideoFrameSink *sink)
{
    m_sinks.attach(sink);
}

void FakeVideoTrack::detach(VideoFrameSink *sink)
{
    m_sinks.detach(sink);
}

void FakeVideoTrack::show(const QImage &frame)
{
    m_sinks.show(frame);
}

QCoro::Task<VideoDescription> FakePeerLink::createOffer()
{
    calls << QStringLiteral("createOffer");
    if (holdOffer)
        co_await holdOffer->wait();
    // Looked at after the wait, so a test can hold the offer first and choose its failure later.
    if (offerFailure)
        std::rethrow_exception(offerFailure);
    co_return VideoDescription{VideoDescription::Kind::Offer, QStringLiteral("offer-sdp")};
}

QCoro::Task<VideoDescription> FakePeerLink::createAnswer()
{
    calls << QStringLiteral("createAnswer");
    if (holdAnswer)
        co_await holdAnswer->wait();
    if (answerFailure)
        std::rethrow_exception(answerFailure);
    co_return VideoDescription{VideoDescription::Kind::Answer, QStringLiteral("answer-sdp")};
}

QCoro::Task<> FakePeerLink::setRemote(VideoDescription description)
{
    calls << QStringLiteral("setRemote ") + describe(description);
    if (holdRemote)
        co_await holdRemote->wait();
    if (remoteFailure)
        std::rethrow_exception(remoteFailure);
    // Reached only on success: a held or failed setRemote leaves hasRemoteDescription() false.
    remoteApplied = true;
}

std::optional<bool> FakePeerLink::sending() const
{
    // Newest call first: after "sendCamera true", "sendCamera false" and "close" the answer is
    // false.
    for (auto call = calls.crbegin(); call != calls.crend(); ++call) {
        if (call->startsWith(QStringLiteral("sendCamera ")))
            return call->endsWith(QStringLiteral("true"));
    }
    return std::nullopt;
}

std::shared_ptr<VideoTrackHandle> FakePeerLink::deliverVideo()
{
    auto track = std::make_shared<FakeVideoTrack>();
    events.remoteVideo(track);
    return track;
}

QCoro::Task<bool> FakeVideoEngine::requestAccess()
{
    calls << QStringLiteral("requestAccess");
    // A held request takes its answer from the completion; accessGranted is then not read.
    if (holdAccess)
        co_return co_await holdAccess->wait();
    co_return accessGranted;
}

QCoro::Task<> FakeVideoEngine::startCamera()
{
    calls << QStringLiteral("startCamera");
    if (holdStart)
        co_await holdStart->wait();
    if (startFailure)
        std::rethrow_exception(startFailure);
}

std::shared_ptr<VideoPeerLink> FakeVideoEngine::makeLink(std::vector<VideoIceServer> iceServers, VideoLinkEvents events)
{
    calls << QStringLiteral("makeLink");
    // A refused link is recorded as a call but enters neither list, so links[i] and linkServers[i]
    // belong together.
    if (refuseLinks)
        return nullptr;
    auto link = std::make_shared<FakePeerLink>(std::move(events));
    links.push_back(link);
    linkServers.push_back(std::move(iceServers));
    return link;
}

void FakeVideoEngine::loseCamera(const std::exception_ptr &why)
{
    if (m_cameraLost)
        m_cameraLost(why);
}

std::vector<std::shared_ptr<FakePeerLink>> FakeVideoEngine::openLinks() const
{
    std::vector<std::shared_ptr<FakePeerLink>> open;
    for (const auto &link : links) {
        if (!link->calls.contains(QStringLiteral("close")))
            open.push_back(link);
    }
    return open;
}
