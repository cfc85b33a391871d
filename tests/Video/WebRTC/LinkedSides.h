#pragma once

// Two members' ends of real links in one process, each with an engine of its own on a live
// test picture and the loopback interface, and a relay standing in for the lobby.

#include "Video/VideoFrameSink.h"
#include "Video/WebRTC/RemoteFrameGate.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"
#include "support/AwaitBlocking.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

namespace LinkedSides {

inline constexpr std::chrono::seconds kWait{10};
// Shorter than the peer's reports are apart (about 5 s), longer than its frames.
inline constexpr std::chrono::milliseconds kSilence{1500};

// An engine on a live test picture, or with `pattern` null on the machine's camera (the
// test plugin's stand-in, TestCameras.h), whose links stay on the loopback interface.
inline WebRTCVideoEngine::Options testPicture(const char *pattern, QSize remoteFrameLimit)
{
    WebRTCVideoEngine::Options options;
    if (pattern) {
        options.source = [pattern] {
            return std::optional(
                CaptureSource::described(QStringLiteral("videotestsrc is-live=true pattern=%1").arg(pattern)));
        };
    }
    options.links.loopbackOnly = true;
    options.links.remoteFrameLimit = remoteFrameLimit;
    options.links.silenceLimit = kSilence;
    return options;
}

} // namespace LinkedSides

// One member's end of a link, with the session's bookkeeping: candidates held back until
// the remote description is applied, the peer's video shown in a sink of our own.
struct Side {
    explicit Side(const char *pattern, QSize remoteFrameLimit = RemoteFrameGate::kDefaultLimit)
        : engine(LinkedSides::testPicture(pattern, remoteFrameLimit))
    {
        QObject::connect(&sink, &VideoFrameSink::frameChanged, &sink, [this](const QImage &frame) {
            ++frames;
            frameSize = frame.size();
        });
    }

    WebRTCVideoEngine engine;
    std::shared_ptr<VideoPeerLink> link;
    Side *peer = nullptr;
    std::vector<VideoCandidate> gathered;
    std::vector<VideoCandidate> heldBack;
    std::shared_ptr<VideoTrackHandle> remote;
    int remoteTracks = 0;
    int ended = 0;
    std::vector<bool> interruptions;
    VideoFrameSink sink;
    int frames = 0;
    QSize frameSize;

    void makeLink()
    {
        link = engine.makeLink({}, VideoLinkEvents{
            [this](const VideoCandidate &candidate) {
                gathered.push_back(candidate);
                if (peer)
                    peer->receive(candidate);
            },
            [this](std::shared_ptr<VideoTrackHandle> track) {
                ++remoteTracks;
                remote = std::move(track);
                remote->attach(&sink);
            },
            [this] { ++ended; },
            [this](bool interrupted) { interruptions.push_back(interrupted); },
        });
    }

    void receive(const VideoCandidate &candidate)
    {
        if (link && link->hasRemoteDescription())
            link->add(candidate);
        else
            heldBack.push_back(candidate);
    }

    void addHeldBack()
    {
        for (const VideoCandidate &candidate : std::exchange(heldBack, {}))
            link->add(candidate);
    }

    // Closes and lets go of the link as the session does, and of everything it brought.
    void dropLink()
    {
        if (link)
            link->close();
        link.reset();
        if (remote)
            remote->detach(&sink);
        remote.reset();
        gathered.clear();
        heldBack.clear();
        frames = 0;
    }
};

// Links `offering` and `answering` in the order the video session follows for an offering
// and an answering member; each side's camera is already running.
inline void negotiate(Side &offering, Side &answering)
{
    using LinkedSides::kWait;
    offering.peer = &answering;
    answering.peer = &offering;
    offering.makeLink();
    answering.makeLink();
    QVERIFY(offering.link && answering.link);
    offering.link->addVideoTransceiver();
    offering.link->sendCamera(true);
    const VideoDescription offer = awaitBlocking(offering.link->createOffer(), kWait);
    QCOMPARE(offer.type, VideoDescription::Kind::Offer);

    awaitBlocking(answering.link->setRemote(offer), kWait);
    QVERIFY(answering.link->hasRemoteDescription());
    answering.addHeldBack();
    answering.link->adoptVideoTransceiver();
    answering.link->sendCamera(true);
    const VideoDescription answer = awaitBlocking(answering.link->createAnswer(), kWait);
    QCOMPARE(answer.type, VideoDescription::Kind::Answer);

    QVERIFY(!offering.link->hasRemoteDescription());
    awaitBlocking(offering.link->setRemote(answer), kWait);
    offering.addHeldBack();
}
