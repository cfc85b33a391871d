#pragma once

// One member's end of a real link, made by whichever engine (the one in this process, or the
// video program's), with the session's bookkeeping: candidates held back until the remote
// description is applied, the peer's video shown in a sink of our own.

#include "Video/VideoEngine.h"
#include "Video/VideoFrameSink.h"
#include "support/AwaitBlocking.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

struct VideoLinkEnd {
    // Only kept here: `engine` may be a member of a derived end, not made yet.
    explicit VideoLinkEnd(VideoEngine &engine)
        : m_engine(engine)
    {
        QObject::connect(&sink, &VideoFrameSink::frameChanged, &sink, [this](const QImage &frame) {
            ++frames;
            frameSize = frame.size();
        });
    }

    std::shared_ptr<VideoPeerLink> link;
    VideoLinkEnd *peer = nullptr;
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
        link = m_engine.makeLink({},
                                 VideoLinkEvents{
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

private:
    VideoEngine &m_engine;
};

// Links `offering` and `answering` in the order the video session follows for an offering
// and an answering member; each side's camera is already running.
inline void negotiate(VideoLinkEnd &offering, VideoLinkEnd &answering,
                      std::chrono::milliseconds wait = std::chrono::seconds(10))
{
    offering.peer = &answering;
    answering.peer = &offering;
    offering.makeLink();
    answering.makeLink();
    QVERIFY(offering.link && answering.link);
    offering.link->addVideoTransceiver();
    offering.link->sendCamera(true);
    const VideoDescription offer = awaitBlocking(offering.link->createOffer(), wait);
    QCOMPARE(offer.type, VideoDescription::Kind::Offer);

    awaitBlocking(answering.link->setRemote(offer), wait);
    QVERIFY(answering.link->hasRemoteDescription());
    answering.addHeldBack();
    answering.link->adoptVideoTransceiver();
    answering.link->sendCamera(true);
    const VideoDescription answer = awaitBlocking(answering.link->createAnswer(), wait);
    QCOMPARE(answer.type, VideoDescription::Kind::Answer);

    QVERIFY(!offering.link->hasRemoteDescription());
    awaitBlocking(offering.link->setRemote(answer), wait);
    offering.addHeldBack();
}
