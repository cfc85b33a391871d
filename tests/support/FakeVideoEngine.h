#pragma once

#include "Platform/Completion.h"
#include "Video/VideoEngine.h"
#include "Video/VideoFrameSinks.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

// A track that shows what the test hands it in the sinks attached to it.
class FakeVideoTrack final : public VideoTrackHandle {
public:
    void attach(VideoFrameSink *sink) override;
    void detach(VideoFrameSink *sink) override;
    void show(const QImage &frame);
    std::size_t sinkCount() const { return m_sinks.size(); }
    QSize wantedSize() const { return m_sinks.wantedSize(); }

private:
    VideoFrameSinks m_sinks;
};

// A peer link that records every call ("addVideoTransceiver", "setRemote offer <sdp>",
// "add <candidate>", "sendCamera true", "close", ...) and answers at once unless the test
// holds an operation back or makes it fail. The events it was made with are kept so the
// test can play the transport.
class FakePeerLink final : public VideoPeerLink {
public:
    explicit FakePeerLink(VideoLinkEvents events)
        : events(std::move(events))
    {
    }

    VideoLinkEvents events;
    QStringList calls;
    bool remoteApplied = false;

    // Set: the operation fails with this. Held: it waits until the test completes or
    // fails the completion.
    std::exception_ptr offerFailure, answerFailure, remoteFailure;
    std::optional<Completion<>> holdOffer, holdAnswer, holdRemote;

    bool hasRemoteDescription() const override { return remoteApplied; }
    void addVideoTransceiver() override { calls << QStringLiteral("addVideoTransceiver"); }
    void adoptVideoTransceiver() override { calls << QStringLiteral("adoptVideoTransceiver"); }
    QCoro::Task<VideoDescription> createOffer() override;
    QCoro::Task<VideoDescription> createAnswer() override;
    QCoro::Task<> setRemote(VideoDescription description) override;
    void add(const VideoCandidate &candidate) override { calls << QStringLiteral("add ") + candidate.candidate; }
    void sendCamera(bool allowed) override
    {
        calls << QStringLiteral("sendCamera ") + (allowed ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void close() override { calls << QStringLiteral("close"); }

    // The last "sendCamera" answer, or nothing.
    std::optional<bool> sending() const;
    // Plays the transport: the remote video arrives (a new track each time).
    std::shared_ptr<VideoTrackHandle> deliverVideo();
};

// A camera engine over fake links. Access and the start answer at once (granted, started)
// unless the test changes or holds them.
class FakeVideoEngine final : public VideoEngine {
public:
    QStringList calls;
    bool accessGranted = true;
    std::optional<Completion<bool>> holdAccess;
    std::exception_ptr startFailure;
    std::optional<Completion<>> holdStart;
    bool refuseLinks = false;
    std::vector<std::shared_ptr<FakePeerLink>> links;
    std::vector<std::vector<VideoIceServer>> linkServers;

    std::shared_ptr<VideoTrackHandle> cameraTrack() override { return m_track; }
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<> startCamera() override;
    void stopCamera() override { calls << QStringLiteral("stopCamera"); }
    void onCameraLost(std::function<void(const std::exception_ptr &)> lost) override { m_cameraLost = std::move(lost); }
    std::shared_ptr<VideoPeerLink> makeLink(std::vector<VideoIceServer> iceServers, VideoLinkEvents events) override;

    // Plays a camera that stopped for good, as the engine reports it to its owner.
    void loseCamera(const std::exception_ptr &why);

    // The links made so far that were not closed.
    std::vector<std::shared_ptr<FakePeerLink>> openLinks() const;

private:
    std::shared_ptr<VideoTrackHandle> m_track = std::make_shared<FakeVideoTrack>();
    std::function<void(const std::exception_ptr &)> m_cameraLost;
};
