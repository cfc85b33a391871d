// Video traffic on the lobby: the join's video section and the service's video pushes go to
// the one video observer. Nothing is answered and nothing unreadable is reported: a
// malformed push is dropped, and the peer that sent it times out on its own.

#include "Networking/Channel/PhoenixSocket.h"

VideoChannelObserver *PhoenixSocket::videoObserver() const
{
    return m_videoObserver.object ? m_videoObserver.value : nullptr;
}

void PhoenixSocket::notifyVideoJoin(const PhoenixMessage &reply)
{
    VideoChannelObserver *observer = videoObserver();
    if (!observer)
        return;
    observer->videoChannelDidJoin(VideoConfig::read(reply.payloadHead()[QStringLiteral("response")]));
}

void PhoenixSocket::handleVideoPush(const PhoenixMessage &message)
{
    // Signals name members of the lobby's current join; those of another topic or of an
    // earlier join would steer a negotiation that no longer exists.
    if (message.topic() != kLobbyTopic || isStale(message))
        return;
    const AnyCodable &payload = message.payloadValue();
    const QString &event = message.event();
    if (event == u"video_elsewhere") {
        if (VideoChannelObserver *observer = videoObserver())
            observer->videoDidMoveElsewhere(videoElsewhereFromPayload(payload));
    } else if (event == u"video_state") {
        const std::optional<VideoPeerAnnouncement> announcement = VideoPeerAnnouncement::read(payload);
        if (!announcement)
            return;
        if (VideoChannelObserver *observer = videoObserver())
            observer->videoStateDidArrive(*announcement);
    } else if (event == u"video_signal") {
        const std::optional<VideoIncomingSignal> signal = VideoIncomingSignal::read(payload);
        if (!signal)
            return;
        if (VideoChannelObserver *observer = videoObserver())
            observer->videoSignalDidArrive(*signal);
    }
}

// The presence was declared stale: the video observer starts over.
void PhoenixSocket::notifyVideoChannelReset()
{
    if (VideoChannelObserver *observer = videoObserver())
        observer->videoChannelDidReset();
}
